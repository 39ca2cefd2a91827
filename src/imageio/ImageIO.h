#pragma once

// The bridge between our bitmaps and Qt's images and image files (Qt Gui only, no widgets).

#include <QImage>
#include <memory>
#include <string>

#include "platform/Bitmap.h"

// A pf32bit copy of Image; the fourth byte is the alpha (255 where the image has none).
std::unique_ptr<TBitmap> ImageToBitmap(const QImage& Image);
// An image of Bitmap's blue, green and red; with KeepFourthByte the fourth byte becomes alpha.
QImage BitmapToImage(const TBitmap& Bitmap, bool KeepFourthByte = false);

// Paths are bytes, used and reported as given (a name need not be valid UTF-8); a name from a
// QString is converted with QFile::encodeName.

// Reads any picture Qt's image readers read, from a regular file only (a FIFO, device, socket
// or folder is refused at once, never opened for reading). Before decoding it checks the size
// (at most 250 megapixels), that the file is not truncated where its format lets one tell (BMP,
// binary PBM/PGM/PPM, PNG, JPEG, GIF), and that the memory it needs is available: the decoded image,
// the 32-bit bitmap and FurtherCopies more 32-bit pictures of its size that the caller will hold
// (a result at factor 1 is one, a shown copy another). Raises Exception with a message that
// names the file and says what is wrong; what the image libraries said is folded into it.
std::unique_ptr<TBitmap> LoadPicture(const std::string& Path, double FurtherCopies = 0);

// Checks, before any work, that a picture can be saved to Path: its extension names a format
// this program can write, and the file writer could write there (see CheckSaveTarget). Raises
// Exception "Cannot save the picture "<Path>": <reason>".
void CheckPictureOutput(const std::string& Path);
// Encodes by the extension of Path (PNG keeps the fourth byte as alpha, other formats drop it)
// and saves the bytes through the program's file writer, so a failed save leaves an existing
// file as it was. Raises Exception (EInOutError for the writing) naming the file and the reason.
void SavePicture(const TBitmap& Bitmap, const std::string& Path);
