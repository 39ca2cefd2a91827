#include "ImageIO.h"

#include "Exception.h"

// Placeholder until the bridge is written.
std::unique_ptr<TBitmap> ImageToBitmap(const QImage&) { throw Exception("not implemented yet"); }
QImage BitmapToImage(const TBitmap&, bool) { return {}; }
std::unique_ptr<TBitmap> LoadPicture(const QString&) { throw Exception("not implemented yet"); }
void SavePicture(const TBitmap&, const QString&) { throw Exception("not implemented yet"); }
