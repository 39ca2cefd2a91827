#include "imageio/ImageIO.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fileio/FileWriter.h"
#include "imageio/LibraryMessages.h"
#include "imageio/PictureFileChecks.h"
#include "platform/AvailableMemory.h"
#include "platform/Exception.h"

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

constexpr const char* kSaveFailurePrefix = "Cannot save the picture";

std::string Quoted(const std::string& Path)
{
    return "\"" + Path + "\"";
}

[[noreturn]] void FailLoad(const std::string& Path, const std::string& Reason)
{
    throw Exception("Cannot load the picture " + Quoted(Path) + ": " + Reason);
}

[[noreturn]] void FailSave(const std::string& Path, const std::string& Reason)
{
    throw Exception("Cannot save the picture " + Quoted(Path) + ": " + Reason);
}

// Width and height as a file or a reader gives them, wider than int so that no header wraps.
using TPictureSize = std::pair<std::int64_t, std::int64_t>;

TPictureSize SizeOf(QSize Size)
{
    return {Size.width(), Size.height()};
}

std::string SizeText(TPictureSize Size)
{
    return std::to_string(Size.first) + " x " + std::to_string(Size.second) + " pixels";
}

std::string SizeText(QSize Size)
{
    return SizeText(SizeOf(Size));
}

bool IsTooLarge(TPictureSize Size)
{
    return Size.first > 0 && Size.second > 0 && Size.first > kMaxPicturePixels / Size.second;
}

[[noreturn]] void FailTooLarge(const std::string& Path, TPictureSize Size)
{
    FailLoad(Path, "it is " + SizeText(Size) + "; pictures of more than " + std::to_string(kMaxPictureMegapixels) +
                       " megapixels cannot be loaded");
}

// libpng refuses a PNG of more than a million rows or columns (its user limits), with a warning
// and "Invalid IHDR data" as if the file were damaged: the file may be fine, it is the reader's
// limit that it passes, and that is what the message says.
constexpr std::int64_t kPngReaderLimit = 1'000'000;

void CheckPngReaderLimits(const std::string& Path, const std::vector<std::string>& Said, int Fd, std::int64_t FileSize)
{
    bool rows = false, columns = false;
    for (const std::string& line : Said) {
        rows = rows || line.find("Image height exceeds user limit") != std::string::npos;
        columns = columns || line.find("Image width exceeds user limit") != std::string::npos;
    }
    if (!rows && !columns)
        return;
    const auto size = FindPngSize(Fd, FileSize);
    if (size && IsTooLarge(*size))
        FailTooLarge(Path, *size);
    FailLoad(Path, (size ? "it is " + SizeText(*size) + ", and " : std::string()) +
                       "the PNG reader (libpng) takes pictures of at most " + std::to_string(kPngReaderLimit) + " " +
                       (rows && columns ? "rows and columns"
                        : rows          ? "rows"
                                        : "columns"));
}

std::string NotEnoughMemoryFor(QSize Size)
{
    return "there is not enough memory for a picture of " + SizeText(Size);
}

// What a file that is not a regular file is, for the message that refuses it.
std::string KindOf(mode_t Mode)
{
    if (S_ISFIFO(Mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(Mode))
        return "a character device";
    if (S_ISBLK(Mode))
        return "a block device";
    if (S_ISSOCK(Mode))
        return "a socket";
    return "a special file";
}

[[noreturn]] void FailNotRegular(const std::string& Path, mode_t Mode)
{
    if (S_ISDIR(Mode))
        FailLoad(Path, "it is a folder, not a file");
    FailLoad(Path, "it is not a regular file but " + KindOf(Mode));
}

// Refuses a picture whose decoding would need more memory than the process can still get: the
// decoded image in the reader's format (unless Decoded: then it exists already), its ARGB32 copy
// where that differs, the 32-bit bitmap; afterwards the bitmap and FurtherCopies more of its size.
void CheckMemory(const std::string& Path, QSize Size, QImage::Format Format, double FurtherCopies, bool Decoded = false)
{
    const std::optional<TAvailableMemory> available = AvailableMemory();
    if (!available)
        return;
    const double pixels = double(Size.width()) * double(Size.height());
    int decodedBits = Format == QImage::Format_Invalid ? 0 : int(QImage::toPixelFormat(Format).bitsPerPixel());
    if (decodedBits <= 0)
        decodedBits = 32;
    const double bitmapBytes = pixels * 4;
    const double loadingBytes =
        (Decoded ? 0 : pixels * decodedBits / 8) + (Format == QImage::Format_ARGB32 ? 0 : pixels * 4) + bitmapBytes;
    const double keptBytes = bitmapBytes * (1 + std::max(FurtherCopies, 0.0));
    const double needed = std::max(loadingBytes, keptBytes);
    if (needed > double(available->Bytes))
        FailLoad(Path, "there is not enough memory: a picture of " + SizeText(Size) + " needs about " +
                           FormatByteCount(std::int64_t(needed)) + ", and " + FormatByteCount(available->Bytes) +
                           " is available (" + available->Source + ")");
}

// Whether an image of that size and format could be allocated now; tells a reader that failed
// for want of memory from one that met damaged data.
bool CanAllocate(QSize Size, QImage::Format Format)
{
    const QImage probe(Size, Format == QImage::Format_Invalid ? QImage::Format_ARGB32 : Format);
    return !probe.isNull();
}

// What follows the last full stop of the file's name, in lower case; "" when there is none.
QByteArray Extension(const std::string& Path)
{
    const std::size_t slash = Path.find_last_of('/');
    const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos)
        return {};
    return QByteArray::fromStdString(name.substr(dot + 1)).toLower();
}

// Checks the name's extension against the writers; the format's name in lower case.
QByteArray OutputFormat(const std::string& Path)
{
    const QByteArray format = Extension(Path);
    if (format.isEmpty())
        FailSave(Path, "the file name has no extension to choose the picture format by");
    if (!QImageWriter::supportedImageFormats().contains(format))
        FailSave(Path, "\"" + format.toStdString() + "\" is not a picture format this program can write");
    return format;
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

std::unique_ptr<TBitmap> LoadPicture(const std::string& Path, double FurtherCopies)
{
    const char* name = Path.c_str();
    // Judged before it is opened: opening a FIFO for reading waits for a writer, and opening a
    // device can have effects of its own.
    struct stat info {};
    if (::stat(name, &info) != 0) {
        if (errno == ENOENT)
            FailLoad(Path, "there is no such file");
        FailLoad(Path, std::string("the file cannot be opened (") + std::strerror(errno) + ")");
    }
    if (!S_ISREG(info.st_mode))
        FailNotRegular(Path, info.st_mode);
    // Without waiting, in case the name has become a FIFO since; the descriptor decides.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        FailLoad(Path, std::string("the file cannot be opened (") + std::strerror(errno) + ")");
    // The name only lets the reader prefer the format its extension names; the file is the
    // descriptor opened above.
    QFile file(QFile::decodeName(QByteArray::fromStdString(Path)));
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        FailLoad(Path, "the file cannot be opened (" + file.errorString().toStdString() + ")");
    }
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        FailNotRegular(Path, info.st_mode);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (info.st_size == 0)
        FailLoad(Path, "the file is empty");
    if (const std::optional<std::string> truncation = FindTruncation(fd, info.st_size))
        FailLoad(Path, "it is truncated: " + *truncation);
    // A GIF is decoded into its whole screen, which its reader does not announce.
    const auto canvas = FindCanvasSize(fd, info.st_size);

    QImageReader::setAllocationLimit(kReaderAllocationLimitMB);
    TLibraryMessages messages;
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // What the libraries said, else the reader's own text.
    const auto detail = [&] {
        const std::string said = TLibraryMessages::Join(messages.Finish());
        return said.empty() ? reader.errorString().toStdString() : said;
    };
    if (!reader.canRead()) {
        CheckPngReaderLimits(Path, messages.Finish(), fd, info.st_size);
        if (reader.error() == QImageReader::UnsupportedFormatError)
            FailLoad(Path, "the file is not a picture in a format this program can read");
        FailLoad(Path, "the picture cannot be read (" + detail() + ")");
    }
    // An icon container decodes the image it holds whatever its directory says.
    const QByteArray format = reader.format();
    const auto embedded =
        format == "ico" || format == "cur" || format == "icns" ? FindEmbeddedSize(fd, info.st_size) : std::nullopt;
    // Checked before decoding: the reader would refuse a huge picture with the text it gives
    // for a damaged one, or try to allocate gigabytes.
    TPictureSize decoded = reader.size().isValid() ? SizeOf(reader.size()) : TPictureSize(0, 0);
    for (const auto& larger : {canvas, embedded})
        if (larger && double(larger->first) * double(larger->second) > double(decoded.first) * double(decoded.second))
            decoded = *larger;
    if (IsTooLarge(decoded))
        FailTooLarge(Path, decoded);
    // Within the pixel limit, so each side fits an int.
    const QSize announced =
        decoded.first > 0 && decoded.second > 0 ? QSize(int(decoded.first), int(decoded.second)) : reader.size();
    if (announced.isValid())
        CheckMemory(Path, announced, reader.imageFormat(), FurtherCopies);

    QImage image;
    try {
        image = reader.read();
    } catch (const std::bad_alloc&) {
        messages.Finish();
        FailLoad(Path, NotEnoughMemoryFor(announced));
    }
    if (image.isNull()) {
        CheckPngReaderLimits(Path, messages.Finish(), fd, info.st_size);
        const std::string said = detail();
        // The probe's own complaint ("QImage: out of memory") is no news to the user.
        const bool allocatable = [&] {
            TLibraryMessages probeMessages;
            return !announced.isValid() || CanAllocate(announced, reader.imageFormat());
        }();
        if (!allocatable)
            FailLoad(Path, NotEnoughMemoryFor(announced) + " (" + said + ")");
        if (reader.error() == QImageReader::InvalidDataError)
            FailLoad(Path, "the picture data is damaged or incomplete (" + said + ")");
        FailLoad(Path, "the picture cannot be read (" + said + ")");
    }
    // A decoder that met damaged or missing pixel data may make them up and go on (libjpeg fills
    // a scan that ends early with grey); what it said then refuses the picture.
    if (const std::optional<std::string> damage = FindDamageWarning(messages.Finish()))
        FailLoad(Path, "the picture data is damaged or incomplete (" + *damage + ")");
    if (IsTooLarge(SizeOf(image.size())))
        FailTooLarge(Path, SizeOf(image.size()));
    // A reader may decode more than it announced; then the memory is checked again for the size
    // it really decoded.
    if (image.size() != announced)
        CheckMemory(Path, image.size(), image.format(), FurtherCopies, true);
    try {
        std::unique_ptr<TBitmap> bitmap = ImageToBitmap(image);
        // What else the libraries said about a picture that loaded (a colour profile they
        // ignore, say) helps nobody.
        return bitmap;
    } catch (const EOutOfMemory&) {
        FailLoad(Path, NotEnoughMemoryFor(image.size()));
    } catch (const std::bad_alloc&) {
        FailLoad(Path, NotEnoughMemoryFor(image.size()));
    }
}

void CheckPictureOutput(const std::string& Path)
{
    OutputFormat(Path);
    fileio::CheckSaveTarget(Path, kSaveFailurePrefix);
}

void SavePicture(const TBitmap& Bitmap, const std::string& Path)
{
    const QByteArray format = OutputFormat(Path);
    if (Bitmap.Width() == 0 || Bitmap.Height() == 0)
        FailSave(Path, "the bitmap is empty (" + std::to_string(Bitmap.Width()) + " x " +
                           std::to_string(Bitmap.Height()) + " pixels)");

    // Only PNG carries the fourth byte (as alpha); JPEG, BMP and PPM get an opaque picture, so a
    // cleared fourth byte cannot turn into a transparent or black file.
    const QImage image = BitmapToImage(Bitmap, format == "png");
    // Encoded in memory first: the writers report a failing file only as "Unknown error", and
    // leave a damaged or empty file behind. The file writer then saves the bytes.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        TLibraryMessages messages;
        QImageWriter writer(&buffer, format);
        const bool written = writer.write(image);
        const std::string said = TLibraryMessages::Join(messages.Finish());
        if (!written)
            FailSave(Path, "the picture cannot be encoded as " + format.toUpper().toStdString() + " (" +
                               (said.empty() ? writer.errorString().toStdString() : said) + ")");
        if (bytes.isEmpty())
            FailSave(Path, "the " + format.toUpper().toStdString() + " writer produced no data");
    }
    fileio::SaveFile(Path, std::string_view(bytes.constData(), std::size_t(bytes.size())), kSaveFailurePrefix);
}
