#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtEndian>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "imageio/ImageIO.h"
#include "imageio/LibraryMessages.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "support/AddressSpaceHeadroom.h"
#include "support/Random.h"

namespace {

struct TPixel {
    std::uint8_t Blue, Green, Red, Fourth;
};

TPixel PixelAt(const TBitmap& bitmap, int x, int y)
{
    const std::uint8_t* p = bitmap.ScanLine(y) + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

void SetPixel(TBitmap& bitmap, int x, int y, TPixel pixel)
{
    std::uint8_t* p = bitmap.ScanLine(y) + x * 4;
    p[0] = pixel.Blue;
    p[1] = pixel.Green;
    p[2] = pixel.Red;
    p[3] = pixel.Fourth;
}

// A 3 x 2 bitmap whose every byte differs, so a swapped row, column or channel shows.
std::unique_ptr<TBitmap> MakeDistinctBitmap(std::uint8_t fourth)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(3, 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            SetPixel(
                *bitmap, x, y,
                {std::uint8_t(10 + x + 3 * y), std::uint8_t(100 + x + 3 * y), std::uint8_t(200 + x + 3 * y), fourth});
    return bitmap;
}

std::uint32_t Crc32(const QByteArray& data)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char c : data) {
        crc ^= std::uint8_t(c);
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray PngChunk(const char* type, const QByteArray& data)
{
    QByteArray body(type, 4);
    body += data;
    QByteArray chunk(4, '\0');
    qToBigEndian(std::uint32_t(data.size()), chunk.data());
    chunk += body;
    QByteArray crc(4, '\0');
    qToBigEndian(Crc32(body), crc.data());
    return chunk + crc;
}

// The signature and a valid header for an 8-bit RGB picture of the given size.
QByteArray PngHeader(std::uint32_t width, std::uint32_t height)
{
    QByteArray ihdr(13, '\0');
    qToBigEndian(width, ihdr.data());
    qToBigEndian(height, ihdr.data() + 4);
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = 2;  // RGB
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", ihdr);
}

// A complete uniform RGB PNG, built by hand so that a large one costs little to write.
QByteArray UniformPng(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green,
                      std::uint8_t blue)
{
    QByteArray row(1 + 3 * int(width), '\0');  // filter byte 0, then the pixels
    for (std::uint32_t x = 0; x < width; ++x) {
        row[1 + 3 * x] = char(red);
        row[2 + 3 * x] = char(green);
        row[3 + 3 * x] = char(blue);
    }
    QByteArray raw;
    raw.reserve(row.size() * qsizetype(height));
    for (std::uint32_t y = 0; y < height; ++y) raw += row;
    const QByteArray zlibStream = qCompress(raw, 1).mid(4);  // qCompress prefixes the length
    return PngHeader(width, height) + PngChunk("IDAT", zlibStream) + PngChunk("IEND", {});
}

class ImageIOFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder_.isValid()); }

    std::string PathOf(const std::string& name) const
    {
        return folder_.filePath(QString::fromStdString(name)).toStdString();
    }

    std::string Write(const std::string& name, const QByteArray& bytes) const
    {
        const std::string path = PathOf(name);
        QFile file(QString::fromStdString(path));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    static std::string LoadError(const std::string& path)
    {
        try {
            LoadPicture(path);
        } catch (const Exception& e) {
            return e.Message();
        }
        return "(loaded without error)";
    }

    QTemporaryDir folder_;
};

}  // namespace

TEST(ImageToBitmap, TopRowOfThePictureIsScanLineZeroInBlueGreenRedAlphaOrder)
{
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            image.setPixel(x, y, qRgba(200 + x + 3 * y, 100 + x + 3 * y, 10 + x + 3 * y, 50 + x + 3 * y));

    const auto bitmap = ImageToBitmap(image);
    ASSERT_EQ(bitmap->PixelFormat(), pf32bit);
    ASSERT_EQ(bitmap->Width(), 3);
    ASSERT_EQ(bitmap->Height(), 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
            const TPixel p = PixelAt(*bitmap, x, y);
            EXPECT_EQ(p.Blue, 10 + x + 3 * y);
            EXPECT_EQ(p.Green, 100 + x + 3 * y);
            EXPECT_EQ(p.Red, 200 + x + 3 * y);
            EXPECT_EQ(p.Fourth, 50 + x + 3 * y);
        }
    // The bitmap's colour view agrees: top-left pixel is 00BBGGRR.
    EXPECT_EQ(bitmap->Canvas.Pixels(0, 0), 0x000A64C8u);
}

TEST(ImageToBitmap, PicturesWithoutAlphaGetFullFourthByte)
{
    struct Case {
        const char* Name;
        QImage::Format Format;
    };
    for (const Case& c : {Case{"RGB32", QImage::Format_RGB32}, Case{"RGB888", QImage::Format_RGB888},
                          Case{"grayscale", QImage::Format_Grayscale8}, Case{"indexed", QImage::Format_Indexed8}}) {
        SCOPED_TRACE(c.Name);
        QImage image(2, 2, c.Format);
        if (c.Format == QImage::Format_Indexed8) {
            image.setColor(0, qRgb(30, 20, 10));
            image.fill(0);
        } else {
            image.fill(c.Format == QImage::Format_Grayscale8 ? qRgb(40, 40, 40) : qRgb(30, 20, 10));
        }
        const auto bitmap = ImageToBitmap(image);
        const TPixel p = PixelAt(*bitmap, 1, 1);
        EXPECT_EQ(p.Fourth, 255);
        if (c.Format == QImage::Format_Grayscale8) {
            EXPECT_EQ(p.Blue, 40);
            EXPECT_EQ(p.Red, 40);
        } else {
            EXPECT_EQ(p.Blue, 10);
            EXPECT_EQ(p.Green, 20);
            EXPECT_EQ(p.Red, 30);
        }
    }
}

TEST(ImageToBitmap, NullImageGivesEmptyPf32bitBitmap)
{
    const auto bitmap = ImageToBitmap(QImage());
    EXPECT_EQ(bitmap->PixelFormat(), pf32bit);
    EXPECT_EQ(bitmap->Width(), 0);
    EXPECT_EQ(bitmap->Height(), 0);
}

TEST(BitmapToImage, DisplayImageIsOpaqueWhateverTheFourthByteAndKeepsOrientation)
{
    const auto bitmap = MakeDistinctBitmap(0);  // cleared fourth byte, as some implementations leave it
    const QImage image = BitmapToImage(*bitmap);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_FALSE(image.hasAlphaChannel());
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE("pixel " + std::to_string(x) + ", " + std::to_string(y));
            EXPECT_EQ(image.pixel(x, y), qRgba(200 + x + 3 * y, 100 + x + 3 * y, 10 + x + 3 * y, 255));
        }
}

TEST(BitmapToImage, KeepFourthByteMakesItTheAlpha)
{
    const auto bitmap = MakeDistinctBitmap(77);
    const QImage image = BitmapToImage(*bitmap, true);
    EXPECT_EQ(image.format(), QImage::Format_ARGB32);
    EXPECT_EQ(image.pixel(2, 1), qRgba(205, 105, 15, 77));
    // And back again, byte for byte.
    const auto again = ImageToBitmap(image);
    for (int y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(again->ScanLine(y), bitmap->ScanLine(y), 12), 0) << "row " << y;
}

TEST(BitmapToImage, OtherPixelFormatsAndEmptyBitmaps)
{
    TBitmap bitmap24;  // a new bitmap is not pf32bit: three bytes per pixel
    bitmap24.SetSize(2, 1);
    std::uint8_t* p = bitmap24.ScanLine(0);
    p[3] = 1;
    p[4] = 2;
    p[5] = 3;
    const QImage image = BitmapToImage(bitmap24);
    EXPECT_EQ(image.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(image.pixel(1, 0), qRgb(3, 2, 1));

    TBitmap empty;
    empty.SetPixelFormat(pf32bit);
    EXPECT_TRUE(BitmapToImage(empty).isNull());
}

TEST_F(ImageIOFiles, SaveAndLoadRoundTrips)
{
    struct Case {
        const char* Extension;
        bool KeepsFourthByte;
        bool Lossless;
    };
    const std::array cases{Case{"png", true, true}, Case{"bmp", false, true}, Case{"ppm", false, true},
                           Case{"jpg", false, false}};
    // Smooth enough for JPEG to come back close; fourth byte 128 so PNG's alpha shows.
    TBitmap source;
    source.SetPixelFormat(pf32bit);
    source.SetSize(16, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            SetPixel(source, x, y, {std::uint8_t(100 + x), std::uint8_t(80 + 2 * y), std::uint8_t(150), 128});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.Extension);
        const std::string path = PathOf(std::string("picture.") + c.Extension);
        SavePicture(source, path);
        const auto loaded = LoadPicture(path);
        ASSERT_EQ(loaded->PixelFormat(), pf32bit);
        ASSERT_EQ(loaded->Width(), 16);
        ASSERT_EQ(loaded->Height(), 8);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 16; ++x) {
                const TPixel want = PixelAt(source, x, y);
                const TPixel got = PixelAt(*loaded, x, y);
                const int tolerance = c.Lossless ? 0 : 6;
                ASSERT_LE(std::abs(got.Blue - want.Blue), tolerance) << x << ", " << y;
                ASSERT_LE(std::abs(got.Green - want.Green), tolerance) << x << ", " << y;
                ASSERT_LE(std::abs(got.Red - want.Red), tolerance) << x << ", " << y;
                ASSERT_EQ(got.Fourth, c.KeepsFourthByte ? 128 : 255) << x << ", " << y;
            }
    }
}

TEST_F(ImageIOFiles, ClearedFourthByteSavesAsAVisiblePictureOutsidePng)
{
    const auto bitmap = MakeDistinctBitmap(0);
    SavePicture(*bitmap, PathOf("cleared.bmp"));
    QImage reread(QString::fromStdString(PathOf("cleared.bmp")));
    EXPECT_EQ(reread.pixel(0, 0), qRgb(200, 100, 10));
    EXPECT_EQ(qAlpha(reread.pixel(2, 1)), 255);
}

TEST_F(ImageIOFiles, LoadErrorsNameTheFileAndSayWhatIsWrong)
{
    QByteArray truncated;
    {
        const QByteArray complete = UniformPng(64, 64, 1, 2, 3);
        // Scramble the compressed data behind a valid header for the damaged file.
        QByteArray damaged = PngHeader(64, 64);
        QByteArray junk(200, '\x5a');
        damaged += PngChunk("IDAT", junk) + PngChunk("IEND", {});
        Write("damaged.png", damaged);
        truncated = complete.left(complete.size() - 40);
    }
    Write("truncated.png", truncated);
    Write("empty.png", {});
    Write("notes.xyz", "just some words, not a picture\n");
    Write("words.png", "just some words, not a picture\n");
    QDir(folder_.path()).mkdir("folder.png");

    struct Case {
        const char* Name;
        const char* File;
        std::vector<std::string> Wanted;
    };
    const std::array cases{
        Case{"missing file", "absent.png", {"there is no such file"}},
        Case{"folder", "folder.png", {"is a folder"}},
        Case{"empty file", "empty.png", {"the file is empty"}},
        Case{"unknown extension and content", "notes.xyz", {"not a picture in a format this program can read"}},
        Case{"text named .png", "words.png", {"not a picture in a format this program can read"}},
        // libpng's own words, folded into the line instead of printed before it.
        Case{"damaged data", "damaged.png", {"damaged or incomplete (libpng error: IDAT: incorrect header check)"}},
        Case{"truncated file", "truncated.png", {"is truncated", "(IEND)"}},
        Case{"FIFO", "fifo.png", {"is not a regular file but a FIFO"}},
    };
    ASSERT_EQ(::mkfifo(PathOf("fifo.png").c_str(), 0600), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string path = PathOf(c.File);
        const std::string message = LoadError(path);
        EXPECT_NE(message.find("Cannot load the picture \"" + path + "\": "), std::string::npos) << message;
        for (const std::string& part : c.Wanted) EXPECT_NE(message.find(part), std::string::npos) << message;
    }
    EXPECT_NE(LoadError("/dev/zero").find("is not a regular file but a character device"), std::string::npos);
}

TEST_F(ImageIOFiles, HugePictureIsRefusedBeforeDecodingWithItsSize)
{
    // A valid header with a few bytes of data: the size check must come before any attempt to
    // decode, or the reader would report the refused allocation as damaged data.
    const std::string path =
        Write("huge.png", PngHeader(40000, 40000) + PngChunk("IDAT", QByteArray(16, '\0')) + PngChunk("IEND", {}));
    const std::string message = LoadError(path);
    EXPECT_NE(message.find("huge.png"), std::string::npos) << message;
    EXPECT_NE(message.find("is 40000 x 40000 pixels; pictures of more than 250 megapixels cannot be loaded"),
              std::string::npos)
        << message;
}

TEST_F(ImageIOFiles, PictureAboveTheReadersDefaultAllocationLimitLoads)
{
    // 6000 x 6000 decodes to 144 MB, above the 128 MB Qt refuses by default.
    const std::string path = Write("large.png", UniformPng(6000, 6000, 30, 20, 10));
    const auto bitmap = LoadPicture(path);
    ASSERT_EQ(bitmap->Width(), 6000);
    ASSERT_EQ(bitmap->Height(), 6000);
    const TPixel corner = PixelAt(*bitmap, 5999, 5999);
    EXPECT_EQ(corner.Blue, 10);
    EXPECT_EQ(corner.Green, 20);
    EXPECT_EQ(corner.Red, 30);
}

TEST_F(ImageIOFiles, SaveErrorsNameTheFile)
{
    const auto bitmap = MakeDistinctBitmap(255);
    TBitmap empty;
    empty.SetPixelFormat(pf32bit);
    struct Case {
        const char* Name;
        const TBitmap* Bitmap;
        std::string Path;
        const char* Wanted;
    };
    const std::array cases{
        Case{"no extension", bitmap.get(), PathOf("picture"), "has no extension"},
        Case{"unknown extension", bitmap.get(), PathOf("picture.xyz"), "\"xyz\" is not a picture format"},
        Case{"missing folder", bitmap.get(), PathOf("no/such/folder/picture.png"), ""},
        Case{"empty bitmap", &empty, PathOf("empty.png"), "the bitmap is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            SavePicture(*c.Bitmap, c.Path);
            ADD_FAILURE() << "saved without error";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message().rfind("Cannot save the picture \"" + c.Path + "\": ", 0), 0u) << e.Message();
            EXPECT_NE(e.Message().find(c.Wanted), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(QFile::exists(QString::fromStdString(c.Path)));
    }
}

namespace {

// A 64 x 48 picture whose bytes vary, so a format cannot shrink it to almost nothing.
std::unique_ptr<TBitmap> MakeNoisyBitmap()
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(64, 48);
    TTestRandom random(12345);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            SetPixel(*bitmap, x, y, {RandomByte(random), RandomByte(random), RandomByte(random), 255});
    return bitmap;
}

QByteArray ReadBytes(const std::string& Path)
{
    QFile file(QString::fromStdString(Path));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

// What a call writes to the standard error stream (descriptor 2), which libpng and libtiff use.
template <typename Call>
std::string StderrOf(Call&& Run)
{
    std::fflush(stderr);
    char pattern[] = "/tmp/imageio_stderr.XXXXXX";
    const int capture = ::mkstemp(pattern);
    ::unlink(pattern);
    const int saved = ::dup(2);
    ::dup2(capture, 2);
    Run();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    char buffer[1024];
    ::lseek(capture, 0, SEEK_SET);
    for (ssize_t got; (got = ::read(capture, buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(got));
    ::close(capture);
    return text;
}

}  // namespace

// Every format whose end can be told from the file: the readers loaded a BMP cut anywhere and a
// JPEG without its end as complete pictures, and a PNG without its end chunk.
TEST_F(ImageIOFiles, TruncatedFilesAreRefusedWhereTheFormatTellsAndCompleteOnesLoad)
{
    const auto bitmap = MakeNoisyBitmap();
    for (const char* extension : {"bmp", "ppm", "pgm", "pbm", "png", "jpg"}) {
        SCOPED_TRACE(extension);
        const std::string complete = PathOf(std::string("complete.") + extension);
        SavePicture(*bitmap, complete);
        EXPECT_EQ(LoadPicture(complete)->Width(), 64);
        const QByteArray bytes = ReadBytes(complete);
        // The first byte after a 60-byte header, half, and all but the last byte.
        for (const qsizetype length : {qsizetype(60), bytes.size() / 2, bytes.size() - 1}) {
            SCOPED_TRACE(length);
            const std::string cut = Write(std::string("cut.") + extension, bytes.left(length));
            const std::string message = LoadError(cut);
            EXPECT_NE(message.find("Cannot load the picture \"" + cut + "\": it is truncated: "), std::string::npos)
                << message;
        }
    }
    // What the header of a 64 x 48 BMP of 24 bits announces: rows of 192 bytes.
    const std::string bmp = Write("header-only.bmp", ReadBytes(PathOf("complete.bmp")).left(60));
    EXPECT_NE(LoadError(bmp).find("its pixel data holds 6 of the 9216 bytes its header announces"), std::string::npos)
        << LoadError(bmp);

    // Headers that announce more bytes than a 64-bit count holds are refused (by the reader)
    // without a wrapped count reaching the message.
    QByteArray huge = ReadBytes(PathOf("complete.bmp")).left(54);
    qToLittleEndian<qint32>(0x7FFFFFFF, huge.data() + 18);
    qToLittleEndian<qint32>(std::numeric_limits<qint32>::min(), huge.data() + 22);
    qToLittleEndian<quint16>(32, huge.data() + 28);
    for (const auto& [name, bytes] : {std::pair<std::string, QByteArray>{"huge.bmp", huge},
                                      {"huge.ppm", QByteArray("P6 2147483648 1073741824 65535\n0123456789abcdef")}}) {
        SCOPED_TRACE(name);
        const std::string message = LoadError(Write(name, bytes));
        EXPECT_NE(message.find("Cannot load the picture"), std::string::npos) << message;
        EXPECT_EQ(message.find("bytes its header announces"), std::string::npos) << message;
    }
}

// The smallest complete GIF: one white pixel, 35 bytes. Patched to announce 15000 x 15000
// pixels, its two bytes of image data cannot hold them: the reader would fill 900 MB with
// background, and the window three times that.
TEST_F(ImageIOFiles, AGifWhoseDataCannotHoldItsPixelsIsRefused)
{
    const QByteArray one(
        "GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00,"
        "\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
        35);
    EXPECT_EQ(LoadPicture(Write("one.gif", one))->Width(), 1);

    QByteArray lying = one;
    for (const int at : {6, 8, 24, 26}) qToLittleEndian(std::uint16_t(15000), lying.data() + at);
    EXPECT_EQ(LoadError(Write("lying.gif", lying)),
              "Cannot load the picture \"" + PathOf("lying.gif") +
                  "\": it is truncated: its image data of 2 bytes cannot hold the 15000 x 15000 pixels it announces");
    const std::string cut = LoadError(Write("cut.gif", one.left(30)));
    EXPECT_NE(cut.find("it is truncated: it ends inside a block, before its trailer"), std::string::npos) << cut;
}

TEST_F(ImageIOFiles, LibraryMessagesAreFoldedIntoTheLineNotPrinted)
{
    const auto bitmap = MakeNoisyBitmap();
    SavePicture(*bitmap, PathOf("complete.tif"));
    const QByteArray tiff = ReadBytes(PathOf("complete.tif"));
    const std::string cut = Write("cut.tif", tiff.left(tiff.size() / 2));
    const std::string damaged =
        Write("damaged.png", PngHeader(64, 64) + PngChunk("IDAT", QByteArray(200, '\x5a')) + PngChunk("IEND", {}));
    for (const std::string& path : {cut, damaged}) {
        SCOPED_TRACE(path);
        std::string message;
        const std::string printed = StderrOf([&] { message = LoadError(path); });
        EXPECT_EQ(printed, "");
        EXPECT_NE(message.find("damaged or incomplete ("), std::string::npos) << message;
        // libtiff is told the file is called "foo"; the line names the real one.
        EXPECT_EQ(message.find("foo"), std::string::npos) << message;
    }
}

// A warning of Qt's that quotes a file's text can neither set the title nor clear the screen.
TEST(QtMessages, ReachStderrAsQtWritesThemButEscaped)
{
    EscapeQtMessages();
    const std::string shown = StderrOf([] {
        qWarning("%s",
                 "cannot read \x1b]0;title\a\x1b[2J \xc2\x9b"
                 "1m");
    });
    qInstallMessageHandler(nullptr);
    EXPECT_EQ(shown, "cannot read \\x1B]0;title\\x07\\x1B[2J \\xC2\\x9B1m\n");
}

// A small file can announce a huge picture; what it needs is checked against what the process
// can still get before anything is decoded. The address-space limit stands in for a machine
// short of memory.
TEST_F(ImageIOFiles, APictureThatCannotFitInMemoryIsRefusedBeforeDecoding)
{
    const std::string huge =
        Write("huge.png", PngHeader(15000, 15000) + PngChunk("IDAT", QByteArray(16, '\0')) + PngChunk("IEND", {}));
    const std::string large = Write("large.png", UniformPng(4000, 4000, 30, 20, 10));  // 64 MB as a bitmap

    std::string hugeMessage, largeAlone, largeWithCopies;
    {
        const TAddressSpaceHeadroom headroom(400u << 20);
        ASSERT_TRUE(headroom.Applied());
        hugeMessage = LoadError(huge);
        try {
            largeAlone = std::to_string(LoadPicture(large)->Width());
        } catch (const Exception& e) {
            largeAlone = e.Message();
        }
        largeWithCopies = [&] {
            try {
                LoadPicture(large, 6);
            } catch (const Exception& e) {
                return e.Message();
            }
            return std::string("(loaded)");
        }();
    }

    EXPECT_NE(hugeMessage.find("there is not enough memory: a picture of 15000 x 15000 pixels needs about"),
              std::string::npos)
        << hugeMessage;
    EXPECT_NE(hugeMessage.find("is available (the address-space limit)"), std::string::npos) << hugeMessage;
    EXPECT_EQ(largeAlone, "4000");
    EXPECT_NE(largeWithCopies.find("not enough memory"), std::string::npos) << largeWithCopies;
}

TEST_F(ImageIOFiles, AFailedWriteNamesTheReasonAndLeavesTheOldFile)
{
    const auto bitmap = MakeNoisyBitmap();
    for (const char* extension : {"png", "jpg", "bmp"}) {
        SCOPED_TRACE(extension);
        const std::string link = PathOf(std::string("full.") + extension);
        ASSERT_TRUE(QFile::link("/dev/full", QString::fromStdString(link)));
        try {
            SavePicture(*bitmap, link);
            ADD_FAILURE() << "saved into /dev/full";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Cannot save the picture \"" + link + "\": No space left on device");
        }
    }
    // A picture saved over an existing one replaces it whole or not at all.
    const std::string path = Write("old.png", "old bytes");
    SavePicture(*bitmap, path);
    EXPECT_EQ(LoadPicture(path)->Width(), 64);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files | QDir::Hidden | QDir::System).size(), 4);

    EXPECT_NO_THROW(CheckPictureOutput(PathOf("new.png")));
    try {
        CheckPictureOutput(PathOf("missing/new.png"));
        ADD_FAILURE() << "accepted a missing folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot save the picture \"" + PathOf("missing/new.png") + "\": folder \"" +
                                   PathOf("missing") + "\": No such file or directory");
    }
}

// Names are bytes: a picture whose name is not UTF-8 loads and saves under exactly that name.
TEST_F(ImageIOFiles, NamesThatAreNotUtf8AreUsedAsGiven)
{
    const auto bitmap = MakeNoisyBitmap();
    const std::string in = PathOf("in\xff.png");
    const std::string out = PathOf("out\xff\xfe.bmp");
    SavePicture(*bitmap, in);
    EXPECT_NO_THROW(CheckPictureOutput(out));
    SavePicture(*LoadPicture(in), out);
    struct stat info {};
    EXPECT_EQ(::stat(in.c_str(), &info), 0);
    EXPECT_EQ(::stat(out.c_str(), &info), 0);
    EXPECT_EQ(LoadPicture(out)->Width(), 64);
    EXPECT_EQ(QDir(folder_.path()).entryList(QDir::Files).size(), 2);
    EXPECT_EQ(LoadError(PathOf("missing\xff.png")),
              "Cannot load the picture \"" + PathOf("missing\xff.png") + "\": there is no such file");
}

// libjpeg decodes through a scan that ends early, filling the rest with grey, and says so; the
// load is refused with what it said. Padding before the end marker harms no pixel.
TEST_F(ImageIOFiles, ADecoderWarningOfDamagedPixelDataRefusesTheLoad)
{
    SavePicture(*MakeNoisyBitmap(), PathOf("complete.jpg"));
    const QByteArray jpeg = ReadBytes(PathOf("complete.jpg"));
    const std::string cut = Write("cut-scan.jpg", jpeg.left(jpeg.size() / 2) + QByteArray("\xff\xd9", 2));
    EXPECT_EQ(LoadError(cut), "Cannot load the picture \"" + cut +
                                  "\": the picture data is damaged or incomplete (Corrupt JPEG data: premature end "
                                  "of data segment)");
    const std::string padded = Write("padded.jpg", jpeg.left(jpeg.size() - 2) + QByteArray("\0\0\xff\xd9", 4));
    EXPECT_EQ(LoadPicture(padded)->Width(), 64);
}

TEST(FindDamageWarning, TellsPixelDamageFromNotesAboutOtherBytes)
{
    const std::pair<const char*, bool> cases[] = {
        {"Corrupt JPEG data: premature end of data segment", true},
        {"Corrupt JPEG data: bad Huffman code", true},
        {"Corrupt JPEG data: found marker 0xd9 instead of RST3", true},
        {"Premature end of JPEG file", true},
        {"LZWDecode: Not enough data at scanline 12 (short 300 bytes)", true},
        {"Corrupt JPEG data: 2 extraneous bytes before marker 0xd9", false},
        {"Corrupt JPEG data: bad ICC marker", false},
        {"libpng warning: iCCP: known incorrect sRGB profile", false},
        {"TIFFReadDirectory: Unknown field with tag 700 (0x2bc) encountered", false},
    };
    for (const auto& [line, damage] : cases) {
        SCOPED_TRACE(line);
        const std::optional<std::string> found = FindDamageWarning({"an unrelated note", line});
        EXPECT_EQ(found.has_value(), damage);
        if (damage && found) {
            EXPECT_EQ(*found, line);
        }
    }
    EXPECT_FALSE(FindDamageWarning({}).has_value());
}

// libpng reads at most a million rows and columns; a picture beyond that is refused with that
// limit, not as damaged data (it may be perfectly valid, as these are).
TEST_F(ImageIOFiles, LibpngsRowAndColumnLimitsAreNamedAsSuch)
{
    const std::string tall = Write("tall.png", UniformPng(1, 2'000'000, 1, 2, 3));
    EXPECT_EQ(LoadError(tall), "Cannot load the picture \"" + tall +
                                   "\": it is 1 x 2000000 pixels, and the PNG reader (libpng) takes pictures of at "
                                   "most 1000000 rows");
    const std::string wide = Write("wide.png", UniformPng(1'500'000, 1, 1, 2, 3));
    EXPECT_EQ(LoadError(wide), "Cannot load the picture \"" + wide +
                                   "\": it is 1500000 x 1 pixels, and the PNG reader (libpng) takes pictures of at "
                                   "most 1000000 columns");
}

namespace {

// An ICO whose one directory entry says 16 x 16 and holds Image (a PNG) whatever its size.
QByteArray IcoHolding(const QByteArray& Image)
{
    QByteArray ico(22, '\0');
    qToLittleEndian(std::uint16_t(1), ico.data() + 2);  // an icon
    qToLittleEndian(std::uint16_t(1), ico.data() + 4);  // one entry
    ico[6] = 16;
    ico[7] = 16;
    qToLittleEndian(std::uint16_t(1), ico.data() + 10);   // planes
    qToLittleEndian(std::uint16_t(32), ico.data() + 12);  // bits per pixel
    qToLittleEndian(std::uint32_t(Image.size()), ico.data() + 14);
    qToLittleEndian(std::uint32_t(22), ico.data() + 18);
    return ico + Image;
}

QByteArray IcnsHolding(const QByteArray& Image)
{
    QByteArray entry("ic10", 4);
    QByteArray length(4, '\0');
    qToBigEndian(std::uint32_t(8 + Image.size()), length.data());
    entry += length + Image;
    QByteArray icns("icns", 4);
    qToBigEndian(std::uint32_t(8 + entry.size()), length.data());
    return icns + length + entry;
}

}  // namespace

// The readers decode whatever image an icon container holds, whatever its directory says: the
// picture is budgeted by what the file really holds, before anything is decoded.
TEST_F(ImageIOFiles, AnIconContainerIsBudgetedByTheImageItReallyHolds)
{
    // Decoded at the size of the PNG inside, not the 16 x 16 its directory lists.
    EXPECT_EQ(LoadPicture(Write("real.ico", IcoHolding(UniformPng(300, 200, 1, 2, 3))))->Width(), 300);

    const QByteArray huge = PngHeader(16000, 16000) + PngChunk("IEND", {});
    for (const auto& [name, bytes] :
         {std::pair<std::string, QByteArray>{"huge.ico", IcoHolding(huge)}, {"huge.icns", IcnsHolding(huge)}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(LoadError(Write(name, bytes)),
                  "Cannot load the picture \"" + PathOf(name) +
                      "\": it is 16000 x 16000 pixels; pictures of more than 250 megapixels cannot be loaded");
    }

    // 9000 x 9000 is allowed, but not in a process with 400 MB to spare.
    const std::string large = Write("large.ico", IcoHolding(PngHeader(9000, 9000) + PngChunk("IEND", {})));
    std::string message;
    {
        const TAddressSpaceHeadroom headroom(400u << 20);
        ASSERT_TRUE(headroom.Applied());
        message = LoadError(large);
    }
    EXPECT_NE(message.find("there is not enough memory: a picture of 9000 x 9000 pixels needs about"),
              std::string::npos)
        << message;
}
