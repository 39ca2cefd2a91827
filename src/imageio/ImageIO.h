#pragma once

// The bridge between our bitmaps and Qt's images and image files (Qt Gui only, no widgets).

#include <QImage>
#include <QString>
#include <memory>

#include "Bitmap.h"

// A pf32bit copy of Image; the fourth byte is the alpha (255 where the image has none).
std::unique_ptr<TBitmap> ImageToBitmap(const QImage& Image);
// An image of Bitmap's blue, green and red; with KeepFourthByte the fourth byte becomes alpha.
QImage BitmapToImage(const TBitmap& Bitmap, bool KeepFourthByte = false);

// Reads any picture Qt's image readers read. Raises Exception with a message that names the file
// and says what is wrong (unreadable, unknown format, damaged, too large and how large).
std::unique_ptr<TBitmap> LoadPicture(const QString& Path);
// Writes by the extension of Path: PNG keeps the fourth byte as alpha, other formats drop it.
void SavePicture(const TBitmap& Bitmap, const QString& Path);
