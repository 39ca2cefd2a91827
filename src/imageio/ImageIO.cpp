#include "ImageIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QtGlobal>
#include <cstdint>
#include <cstring>
#include <string>

#include "Exception.h"

// The row copies below rely on Format_ARGB32 lying in memory as B, G, R, A, which is our pf32bit
// pixel; that holds only on little-endian machines.
static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "the pixel bridge assumes little-endian ARGB32");

namespace {

// 250 million pixels is 1 GB as a pf32bit bitmap, well under TBitmap::kMaxPixelBytes, and
// leaves room for the decoded image that exists next to it while it is copied.
constexpr std::int64_t kMaxPicturePixels = 250'000'000;
constexpr int kMaxPictureMegapixels = int(kMaxPicturePixels / 1'000'000);
// Qt refuses to decode images above its allocation limit (128 MB by default) with the same
// text as a truncated file. Raised to what our largest picture can need while decoding: 8 bytes
// per pixel for a 16-bit-per-channel PNG.
constexpr int kReaderAllocationLimitMB = int(kMaxPicturePixels * 8 / (1024 * 1024)) + 1;

std::string Quoted(const QString& Path)
{
    return "\"" + QDir::toNativeSeparators(Path).toStdString() + "\"";
}

[[noreturn]] void FailLoad(const QString& Path, const std::string& Reason)
{
    throw Exception("Cannot load the picture " + Quoted(Path) + ": " + Reason);
}

[[noreturn]] void FailSave(const QString& Path, const std::string& Reason)
{
    throw Exception("Cannot save the picture " + Quoted(Path) + ": " + Reason);
}

std::string SizeText(QSize Size)
{
    return std::to_string(Size.width()) + " x " + std::to_string(Size.height()) + " pixels";
}

bool IsTooLarge(QSize Size)
{
    return std::int64_t(Size.width()) * std::int64_t(Size.height()) > kMaxPicturePixels;
}

[[noreturn]] void FailTooLarge(const QString& Path, QSize Size)
{
    FailLoad(Path, "it is " + SizeText(Size) + "; pictures of more than " + std::to_string(kMaxPictureMegapixels) +
                       " megapixels cannot be loaded");
}

}  // namespace

std::unique_ptr<TBitmap> ImageToBitmap(const QImage& Image)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    if (Image.isNull())
        return bitmap;
    // ARGB32 un-premultiplies where needed and gives 255 as alpha to pictures that have none.
    const QImage argb = Image.format() == QImage::Format_ARGB32 ? Image : Image.convertToFormat(QImage::Format_ARGB32);
    if (argb.isNull())
        throw EOutOfMemory("Out of memory: could not convert a picture of " + SizeText(Image.size()));
    bitmap->SetSize(argb.width(), argb.height());
    const std::size_t rowBytes = bitmap->RowBytes();
    for (int row = 0; row < argb.height(); ++row) std::memcpy(bitmap->ScanLine(row), argb.constScanLine(row), rowBytes);
    return bitmap;
}

QImage BitmapToImage(const TBitmap& Bitmap, bool KeepFourthByte)
{
    const int width = Bitmap.Width();
    const int height = Bitmap.Height();
    if (width == 0 || height == 0)
        return {};
    // RGB32 for display: its fourth byte must be FF, and some implementations clear it, which
    // would otherwise make the picture transparent wherever it is drawn or converted.
    QImage image(width, height, KeepFourthByte ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (image.isNull())
        throw EOutOfMemory("Out of memory: could not create an image of " + SizeText(QSize(width, height)));
    const int srcBpp = Bitmap.BytesPerPixel();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* srcRow = Bitmap.ScanLine(row);
        std::uint8_t* dstRow = image.scanLine(row);
        if (srcBpp == 4 && KeepFourthByte) {
            std::memcpy(dstRow, srcRow, std::size_t(width) * 4);
            continue;
        }
        for (int col = 0; col < width; ++col) {
            const std::uint8_t* srcPixel = srcRow + std::size_t(col) * srcBpp;
            std::uint8_t* dstPixel = dstRow + std::size_t(col) * 4;
            dstPixel[0] = srcPixel[0];
            dstPixel[1] = srcPixel[1];
            dstPixel[2] = srcPixel[2];
            dstPixel[3] = srcBpp == 4 && KeepFourthByte ? srcPixel[3] : 0xFF;
        }
    }
    return image;
}

std::unique_ptr<TBitmap> LoadPicture(const QString& Path)
{
    const QFileInfo info(Path);
    if (!info.exists())
        FailLoad(Path, "there is no such file");
    if (info.isDir())
        FailLoad(Path, "it is a folder, not a file");
    {
        QFile file(Path);
        if (!file.open(QIODevice::ReadOnly))
            FailLoad(Path, "the file cannot be opened (" + file.errorString().toStdString() + ")");
    }
    if (info.size() == 0)
        FailLoad(Path, "the file is empty");

    QImageReader::setAllocationLimit(kReaderAllocationLimitMB);
    QImageReader reader(Path);
    reader.setAutoTransform(true);
    if (!reader.canRead()) {
        if (reader.error() == QImageReader::UnsupportedFormatError)
            FailLoad(Path, "the file is not a picture in a format this program can read");
        FailLoad(Path, "the picture cannot be read (" + reader.errorString().toStdString() + ")");
    }
    // Checked before decoding: the reader would refuse a huge picture with the text it gives
    // for a damaged one, or try to allocate gigabytes.
    const QSize announced = reader.size();
    if (announced.isValid() && IsTooLarge(announced))
        FailTooLarge(Path, announced);

    QImage image = reader.read();
    if (image.isNull()) {
        if (reader.error() == QImageReader::InvalidDataError)
            FailLoad(Path, "the picture data is damaged or incomplete (" + reader.errorString().toStdString() + ")");
        FailLoad(Path, "the picture cannot be read (" + reader.errorString().toStdString() + ")");
    }
    if (IsTooLarge(image.size()))
        FailTooLarge(Path, image.size());
    try {
        return ImageToBitmap(image);
    } catch (const EOutOfMemory&) {
        FailLoad(Path, "there is not enough memory for a picture of " + SizeText(image.size()));
    }
}

void SavePicture(const TBitmap& Bitmap, const QString& Path)
{
    const QByteArray format = QFileInfo(Path).suffix().toLower().toLatin1();
    if (format.isEmpty())
        FailSave(Path, "the file name has no extension to choose the picture format by");
    if (!QImageWriter::supportedImageFormats().contains(format))
        FailSave(Path, "\"" + format.toStdString() + "\" is not a picture format this program can write");
    if (Bitmap.Width() == 0 || Bitmap.Height() == 0)
        FailSave(Path, "the bitmap is empty (" + std::to_string(Bitmap.Width()) + " x " +
                           std::to_string(Bitmap.Height()) + " pixels)");

    // Only PNG carries the fourth byte (as alpha); JPEG, BMP and PPM get an opaque picture, so a
    // cleared fourth byte cannot turn into a transparent or black file.
    const QImage image = BitmapToImage(Bitmap, format == "png");
    QImageWriter writer(Path, format);
    if (!writer.write(image))
        FailSave(Path, writer.errorString().toStdString());
}
