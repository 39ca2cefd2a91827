#include "imageio/PictureFileChecks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// Reads parts of a file by offset; a read past the end gives fewer bytes.
class TFileBytes {
public:
    TFileBytes(int Fd, std::int64_t Size) : fd_(Fd), size_(Size) {}

    std::int64_t Size() const { return size_; }

    // Up to Count bytes from Offset.
    std::vector<std::uint8_t> Read(std::int64_t Offset, std::size_t Count) const
    {
        std::vector<std::uint8_t> bytes(Count);
        std::size_t got = 0;
        while (got < Count) {
            const ssize_t n = ::pread(fd_, bytes.data() + got, Count - got, off_t(Offset + std::int64_t(got)));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += std::size_t(n);
        }
        bytes.resize(got);
        return bytes;
    }

private:
    int fd_;
    std::int64_t size_;
};

std::uint32_t LittleEndian32(const std::vector<std::uint8_t>& Bytes, std::size_t At)
{
    return std::uint32_t(Bytes[At]) | std::uint32_t(Bytes[At + 1]) << 8 | std::uint32_t(Bytes[At + 2]) << 16 |
           std::uint32_t(Bytes[At + 3]) << 24;
}

std::uint16_t LittleEndian16(const std::vector<std::uint8_t>& Bytes, std::size_t At)
{
    return std::uint16_t(Bytes[At] | Bytes[At + 1] << 8);
}

std::uint32_t BigEndian32(const std::vector<std::uint8_t>& Bytes, std::size_t At)
{
    return std::uint32_t(Bytes[At]) << 24 | std::uint32_t(Bytes[At + 1]) << 16 | std::uint32_t(Bytes[At + 2]) << 8 |
           std::uint32_t(Bytes[At + 3]);
}

bool IsSpace(std::uint8_t Byte)
{
    return Byte == ' ' || Byte == '\t' || Byte == '\r' || Byte == '\n' || Byte == '\v' || Byte == '\f';
}

std::string ShortOf(std::int64_t Have, std::int64_t Announced)
{
    return "its pixel data holds " + std::to_string(std::max<std::int64_t>(Have, 0)) + " of the " +
           std::to_string(Announced) + " bytes its header announces";
}

// BMP: the pixel array starts at the offset in the file header; uncompressed rows are padded to
// whole 32-bit words, compressed data is as long as the image size field says.
std::optional<std::string> CheckBmp(const TFileBytes& File)
{
    const std::vector<std::uint8_t> header = File.Read(0, 54);
    if (header.size() < 26)
        return "it ends inside its header";
    const std::uint32_t pixelOffset = LittleEndian32(header, 10);
    const std::uint32_t infoSize = LittleEndian32(header, 14);
    std::int64_t width = 0, height = 0, bitsPerPixel = 0, compression = 0, imageSize = 0;
    if (infoSize == 12) {
        width = LittleEndian16(header, 18);
        height = std::int16_t(LittleEndian16(header, 20));
        bitsPerPixel = LittleEndian16(header, 24);
    } else if (infoSize >= 40) {
        if (header.size() < 38)
            return "it ends inside its header";
        width = std::int32_t(LittleEndian32(header, 18));
        height = std::int32_t(LittleEndian32(header, 22));
        bitsPerPixel = LittleEndian16(header, 28);
        compression = LittleEndian32(header, 30);
        imageSize = LittleEndian32(header, 34);
    } else {
        return std::nullopt;  // a header the readers judge for themselves
    }
    std::int64_t pixelBytes = 0;
    constexpr std::int64_t kRgb = 0, kBitFields = 3, kAlphaBitFields = 6;
    if (compression == kRgb || compression == kBitFields || compression == kAlphaBitFields) {
        if (width <= 0 || bitsPerPixel <= 0 || bitsPerPixel > 64)
            return std::nullopt;
        const std::int64_t rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
        // A header may announce more bytes than any file can hold; the reader refuses that.
        if (__builtin_mul_overflow(rowBytes, height < 0 ? -height : height, &pixelBytes))
            return std::nullopt;
    } else {
        pixelBytes = imageSize;  // run-length or embedded data: the header's own count
    }
    std::int64_t end = 0;
    if (pixelBytes > 0 && (__builtin_add_overflow(std::int64_t(pixelOffset), pixelBytes, &end) || end > File.Size()))
        return ShortOf(File.Size() - pixelOffset, pixelBytes);
    return std::nullopt;
}

// Binary PBM, PGM and PPM: a text header of numbers and comments, one white-space byte, then
// exactly the pixel bytes.
std::optional<std::string> CheckBinaryPnm(const TFileBytes& File, char Kind)
{
    const std::vector<std::uint8_t> header = File.Read(0, 1024);
    constexpr std::int64_t kMaxPnmField = std::int64_t(1) << 31;
    std::size_t at = 2;
    const int fieldCount = Kind == '4' ? 2 : 3;
    std::int64_t fields[3] = {0, 0, 0};
    for (int field = 0; field < fieldCount; ++field) {
        for (;;) {
            while (at < header.size() && IsSpace(header[at])) ++at;
            if (at < header.size() && header[at] == '#') {
                while (at < header.size() && header[at] != '\n' && header[at] != '\r') ++at;
                continue;
            }
            break;
        }
        if (at >= header.size())
            return header.size() < 1024 ? std::optional<std::string>("it ends inside its header") : std::nullopt;
        if (header[at] < '0' || header[at] > '9')
            return std::nullopt;  // damaged, not short: the reader says so
        while (at < header.size() && header[at] >= '0' && header[at] <= '9') {
            fields[field] = fields[field] * 10 + (header[at++] - '0');
            if (fields[field] > kMaxPnmField)
                return std::nullopt;  // nonsense the reader refuses on its own
        }
    }
    if (at >= header.size())
        return header.size() < 1024 ? std::optional<std::string>("it ends inside its header") : std::nullopt;
    const std::int64_t dataStart = std::int64_t(at) + 1;  // the single white-space byte
    const std::int64_t width = fields[0], height = fields[1];
    const std::int64_t sampleBytes = Kind != '4' && fields[2] > 255 ? 2 : 1;
    const std::int64_t rowBytes = Kind == '4' ? (width + 7) / 8 : width * (Kind == '5' ? 1 : 3) * sampleBytes;
    std::int64_t pixelBytes = 0;
    std::int64_t end = 0;
    // A header may announce more bytes than any file can hold; the reader refuses that.
    if (__builtin_mul_overflow(rowBytes, height, &pixelBytes) || __builtin_add_overflow(dataStart, pixelBytes, &end))
        return std::nullopt;
    if (end > File.Size())
        return ShortOf(File.Size() - dataStart, pixelBytes);
    return std::nullopt;
}

// PNG: chunks of length, type, data and checksum follow the signature up to the IEND chunk.
std::optional<std::string> CheckPng(const TFileBytes& File)
{
    std::int64_t at = 8;
    for (;;) {
        const std::vector<std::uint8_t> chunk = File.Read(at, 8);
        if (chunk.size() < 8)
            return std::optional<std::string>("it ends before its end chunk (IEND)");
        const std::uint32_t length = BigEndian32(chunk, 0);
        at += 12 + std::int64_t(length);
        if (std::memcmp(chunk.data() + 4, "IEND", 4) == 0 && at <= File.Size())
            return std::nullopt;
        if (at > File.Size())
            return std::optional<std::string>("it ends inside a chunk, before its end chunk (IEND)");
    }
}

// JPEG: marker segments with their lengths; after each start of scan the entropy-coded data runs
// to the next marker that is neither a stuffed 0xFF nor a restart marker. Complete once the end
// marker (FF D9) is reached.
std::optional<std::string> CheckJpeg(const TFileBytes& File)
{
    constexpr const char* kNoEnd = "it ends before its end marker (FF D9)";
    constexpr std::size_t kChunk = 64 * 1024;
    std::int64_t at = 2;  // after the start marker
    for (;;) {
        // The next marker, past any fill bytes.
        std::vector<std::uint8_t> bytes = File.Read(at, 2);
        if (bytes.size() < 2)
            return std::optional<std::string>(kNoEnd);
        if (bytes[0] != 0xFF)
            return std::nullopt;  // damaged, not short: the reader says so
        if (bytes[1] == 0xFF) {
            ++at;
            continue;
        }
        const std::uint8_t marker = bytes[1];
        at += 2;
        if (marker == 0xD9)
            return std::nullopt;
        if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01)
            continue;  // no length of their own
        bytes = File.Read(at, 2);
        if (bytes.size() < 2)
            return std::optional<std::string>(kNoEnd);
        const std::int64_t length = bytes[0] << 8 | bytes[1];
        at += length;
        if (at > File.Size())
            return std::optional<std::string>(kNoEnd);
        if (marker != 0xDA)
            continue;
        // Entropy-coded data after a start of scan.
        bool found = false;
        while (!found) {
            const std::vector<std::uint8_t> data = File.Read(at, kChunk + 1);
            if (data.size() < 2)
                return std::optional<std::string>(kNoEnd);
            std::size_t i = 0;
            for (; i + 1 < data.size(); ++i) {
                if (data[i] != 0xFF)
                    continue;
                const std::uint8_t next = data[i + 1];
                if (next == 0x00 || (next >= 0xD0 && next <= 0xD7) || next == 0xFF)
                    continue;
                found = true;
                break;
            }
            at += std::int64_t(i);
        }
    }
}

// Reads a file a byte at a time through a window of it, for formats made of many small blocks.
class TByteWindow {
public:
    explicit TByteWindow(const TFileBytes& File) : file_(File) {}

    // The byte at Offset, or -1 past the end.
    int At(std::int64_t Offset)
    {
        if (Offset < start_ || Offset >= start_ + std::int64_t(window_.size())) {
            start_ = Offset;
            window_ = file_.Read(Offset, 64 * 1024);
            if (window_.empty())
                return -1;
        }
        return window_[std::size_t(Offset - start_)];
    }

private:
    const TFileBytes& file_;
    std::int64_t start_ = 0;
    std::vector<std::uint8_t> window_;
};

// GIF: blocks after the screen descriptor up to the trailer; each image's compressed data must
// be able to hold its pixels at all. An LZW code is at least MinimumCodeSize + 1 bits and stands
// for at most 4096 pixels, so fewer bytes than that allows are a cut or a lie (a 35-byte file
// announcing 15000 x 15000 pixels would otherwise be decoded into gigabytes of background).
std::optional<std::string> CheckGif(const TFileBytes& File)
{
    TByteWindow bytes(File);
    constexpr const char* kCut = "it ends inside a block, before its trailer";
    const int screenFlags = bytes.At(10);
    if (screenFlags < 0)
        return std::optional<std::string>("it ends inside its header");
    std::int64_t at = 13;
    if (screenFlags & 0x80)
        at += 3 * (std::int64_t(1) << ((screenFlags & 7) + 1));
    // Skips data sub-blocks (a size byte, then that many bytes, up to a size of 0); the number
    // of data bytes, or -1 when the file ends first.
    const auto skipSubBlocks = [&]() -> std::int64_t {
        std::int64_t data = 0;
        for (;;) {
            const int size = bytes.At(at++);
            if (size < 0)
                return -1;
            if (size == 0)
                return data;
            data += size;
            at += size;
            if (at > File.Size())
                return -1;
        }
    };
    bool sawImage = false;
    for (;;) {
        const int introducer = bytes.At(at++);
        if (introducer < 0)
            return sawImage ? std::nullopt : std::optional<std::string>("it ends before its first image");
        if (introducer == 0x3B)
            return std::nullopt;
        if (introducer == 0x21) {
            if (bytes.At(at++) < 0 || skipSubBlocks() < 0)
                return std::optional<std::string>(kCut);
        } else if (introducer == 0x2C) {
            if (at + 10 > File.Size())
                return std::optional<std::string>(kCut);
            const std::int64_t width = bytes.At(at + 4) | bytes.At(at + 5) << 8;
            const std::int64_t height = bytes.At(at + 6) | bytes.At(at + 7) << 8;
            const int imageFlags = bytes.At(at + 8);
            at += 9;
            if (imageFlags & 0x80)
                at += 3 * (std::int64_t(1) << ((imageFlags & 7) + 1));
            const int minimumCodeSize = bytes.At(at++);
            if (minimumCodeSize < 0)
                return std::optional<std::string>(kCut);
            if (minimumCodeSize < 2 || minimumCodeSize > 11)
                return std::nullopt;  // damaged, not short: the reader says so
            const std::int64_t data = skipSubBlocks();
            if (data < 0)
                return std::optional<std::string>(kCut);
            const std::int64_t mostPixels = data * 8 / (minimumCodeSize + 1) * 4096;
            if (mostPixels < width * height)
                return "its image data of " + std::to_string(data) + " bytes cannot hold the " + std::to_string(width) +
                       " x " + std::to_string(height) + " pixels it announces";
            sawImage = true;
        } else {
            return std::nullopt;  // damaged, not short: the reader says so
        }
    }
}

}  // namespace

std::optional<std::string> FindTruncation(int Fd, std::int64_t FileSize)
{
    const TFileBytes file(Fd, FileSize);
    const std::vector<std::uint8_t> start = file.Read(0, 8);
    const auto startsWith = [&](const char* Magic, std::size_t Length) {
        return start.size() >= Length && std::memcmp(start.data(), Magic, Length) == 0;
    };
    if (startsWith("BM", 2))
        return CheckBmp(file);
    if (start.size() >= 3 && start[0] == 'P' && (start[1] == '4' || start[1] == '5' || start[1] == '6') &&
        (IsSpace(start[2]) || start[2] == '#'))
        return CheckBinaryPnm(file, char(start[1]));
    if (startsWith("\x89PNG\r\n\x1a\n", 8))
        return CheckPng(file);
    if (startsWith("\xFF\xD8\xFF", 3))
        return CheckJpeg(file);
    if (startsWith("GIF87a", 6) || startsWith("GIF89a", 6))
        return CheckGif(file);
    return std::nullopt;
}

namespace {

using TSize = std::pair<std::int64_t, std::int64_t>;

// The size in the header of a PNG that starts at Offset, or nothing when no PNG starts there.
std::optional<TSize> PngSizeAt(const TFileBytes& File, std::int64_t Offset)
{
    const std::vector<std::uint8_t> header = File.Read(Offset, 24);
    if (header.size() < 24 || std::memcmp(header.data(), "\x89PNG\r\n\x1a\n", 8) != 0 ||
        std::memcmp(header.data() + 12, "IHDR", 4) != 0)
        return std::nullopt;
    return TSize(BigEndian32(header, 16), BigEndian32(header, 20));
}

TSize Larger(const std::optional<TSize>& Found, TSize Size)
{
    return Found && Found->first * Found->second >= Size.first * Size.second ? *Found : Size;
}

// ICO and CUR: a directory of entries, each with a size of at most 256 x 256 and the offset of
// its image, a PNG or a bitmap header (whose height counts the image and its mask).
std::optional<TSize> IcoEmbeddedSize(const TFileBytes& File)
{
    const std::vector<std::uint8_t> header = File.Read(0, 6);
    if (header.size() < 6)
        return std::nullopt;
    const int count = LittleEndian16(header, 4);
    if (count == 0 || 6 + 16 * std::int64_t(count) > File.Size())
        return std::nullopt;
    const std::vector<std::uint8_t> entries = File.Read(6, std::size_t(16 * count));
    std::optional<TSize> largest;
    for (int i = 0; i < count; ++i) {
        const std::size_t entry = std::size_t(16 * i);
        const std::int64_t width = entries[entry] ? entries[entry] : 256;
        const std::int64_t height = entries[entry + 1] ? entries[entry + 1] : 256;
        largest = Larger(largest, {width, height});
        const std::int64_t offset = LittleEndian32(entries, entry + 12);
        if (const auto png = PngSizeAt(File, offset)) {
            largest = Larger(largest, *png);
            continue;
        }
        const std::vector<std::uint8_t> bitmap = File.Read(offset, 12);
        if (bitmap.size() == 12 && LittleEndian32(bitmap, 0) >= 40) {
            const std::int64_t bitmapWidth = std::int32_t(LittleEndian32(bitmap, 4));
            const std::int64_t bitmapHeight = std::int32_t(LittleEndian32(bitmap, 8));
            if (bitmapWidth > 0 && bitmapHeight != 0)
                largest = Larger(largest, {bitmapWidth, (bitmapHeight < 0 ? -bitmapHeight : bitmapHeight) / 2});
        }
    }
    return largest;
}

// ICNS: "icns", its length, then entries of a type, a length and the data, which for the
// larger sizes is a PNG.
std::optional<TSize> IcnsEmbeddedSize(const TFileBytes& File)
{
    std::optional<TSize> largest;
    std::int64_t at = 8;
    while (at + 8 <= File.Size()) {
        const std::vector<std::uint8_t> entry = File.Read(at, 8);
        if (entry.size() < 8)
            break;
        const std::int64_t length = BigEndian32(entry, 4);
        if (length < 8)
            break;
        if (const auto png = PngSizeAt(File, at + 8))
            largest = Larger(largest, *png);
        at += length;
    }
    return largest;
}

}  // namespace

std::optional<std::pair<std::int64_t, std::int64_t>> FindEmbeddedSize(int Fd, std::int64_t FileSize)
{
    const TFileBytes file(Fd, FileSize);
    const std::vector<std::uint8_t> start = file.Read(0, 4);
    if (start.size() < 4)
        return std::nullopt;
    if (start[0] == 0 && start[1] == 0 && (start[2] == 1 || start[2] == 2) && start[3] == 0)
        return IcoEmbeddedSize(file);
    if (std::memcmp(start.data(), "icns", 4) == 0)
        return IcnsEmbeddedSize(file);
    return std::nullopt;
}

std::optional<std::pair<std::int64_t, std::int64_t>> FindPngSize(int Fd, std::int64_t FileSize)
{
    return PngSizeAt(TFileBytes(Fd, FileSize), 0);
}

std::optional<std::pair<std::int64_t, std::int64_t>> FindCanvasSize(int Fd, std::int64_t FileSize)
{
    const TFileBytes file(Fd, FileSize);
    const std::vector<std::uint8_t> start = file.Read(0, 10);
    if (start.size() < 10 ||
        (std::memcmp(start.data(), "GIF87a", 6) != 0 && std::memcmp(start.data(), "GIF89a", 6) != 0))
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(LittleEndian16(start, 6), LittleEndian16(start, 8));
}
