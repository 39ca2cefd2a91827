/*
 * Manages a bitmap's pixel block: allocation, resizing, format conversion, row addresses and
 * copying. The setters go through Reshape, which gets a white block from AllocatePixels, copies
 * the overlap into it and then replaces the old block. The block and the size fields must change
 * together, because ScanLine computes addresses from both. Row pointers taken before a Reshape no
 * longer hold after it.
 */
#include "platform/Bitmap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "platform/Exception.h"

namespace {

std::vector<std::uint8_t> AllocatePixels(int Width, int Height, int BytesPerPixel)
{
    if (Width < 0 || Height < 0)
        throw Exception("Invalid bitmap size " + std::to_string(Width) + " x " + std::to_string(Height));
    // This cannot wrap in 64 bits: two sides of 2^31 - 1 at 4 bytes per pixel stay just under
    // 2^64, so the limit is tested against the true size.
    const std::uint64_t bytes = std::uint64_t(Width) * std::uint64_t(Height) * std::uint64_t(BytesPerPixel);
    if (bytes > TBitmap::kMaxPixelBytes)
        throw EOutOfMemory("Out of memory: a bitmap of " + std::to_string(Width) + " x " + std::to_string(Height) +
                           " pixels needs " + std::to_string(bytes) + " bytes, more than the limit of " +
                           std::to_string(TBitmap::kMaxPixelBytes));
    try {
        return std::vector<std::uint8_t>(std::size_t(bytes), std::uint8_t(255));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory("Out of memory: could not allocate " + std::to_string(bytes) + " bytes for a bitmap of " +
                           std::to_string(Width) + " x " + std::to_string(Height) + " pixels");
    }
}

}  // namespace

TBitmap::TBitmap() : Canvas(*this) {}

void TBitmap::SetWidth(int NewWidth)
{
    if (NewWidth != width_)
        Reshape(NewWidth, height_, format_);
}

void TBitmap::SetHeight(int NewHeight)
{
    if (NewHeight != height_)
        Reshape(width_, NewHeight, format_);
}

void TBitmap::SetSize(int NewWidth, int NewHeight)
{
    // Both sides change in one Reshape, so the pixels are copied once, not twice.
    if (NewWidth != width_ || NewHeight != height_)
        Reshape(NewWidth, NewHeight, format_);
}

void TBitmap::SetPixelFormat(TPixelFormat NewFormat)
{
    if (NewFormat != format_)
        Reshape(width_, height_, NewFormat);
}

// Builds the new block first, so a failed allocation leaves the bitmap untouched. New pixels
// are white because AllocatePixels fills with 255; the overlap is copied row by row, converting
// between 3 and 4 bytes per pixel where the format changes.
void TBitmap::Reshape(int NewWidth, int NewHeight, TPixelFormat NewFormat)
{
    const int newBpp = NewFormat == pf32bit ? 4 : 3;
    std::vector<std::uint8_t> newPixels = AllocatePixels(NewWidth, NewHeight, newBpp);

    const int oldBpp = BytesPerPixel();
    int keptRows = std::min(height_, NewHeight);
    const int keptCols = std::min(width_, NewWidth);
    if (keptCols == 0)
        keptRows = 0;  // nothing to copy, and an empty block has no address to copy from
    const std::size_t newRowBytes = std::size_t(NewWidth) * newBpp;
    for (int row = 0; row < keptRows; ++row) {
        // Each address counts from its own block's height, which keeps the top rows on top:
        // growing from 2 to 5 rows moves row 0 from slot 1 to slot 4.
        const std::uint8_t* srcRow = pixels_.data() + std::size_t(height_ - 1 - row) * RowBytes();
        std::uint8_t* dstRow = newPixels.data() + std::size_t(NewHeight - 1 - row) * newRowBytes;
        if (oldBpp == newBpp) {
            std::memcpy(dstRow, srcRow, std::size_t(keptCols) * newBpp);
            continue;
        }
        // Copies blue, green and red only. A gained fourth byte keeps the 255 of the fresh block;
        // a dropped one is left behind.
        for (int col = 0; col < keptCols; ++col)
            std::memcpy(dstRow + std::size_t(col) * newBpp, srcRow + std::size_t(col) * oldBpp, 3);
    }

    pixels_ = std::move(newPixels);
    width_ = NewWidth;
    height_ = NewHeight;
    format_ = NewFormat;
    bytesPerPixel_ = newBpp;
    rowBytes_ = newRowBytes;
}

std::uint8_t* TBitmap::ScanLine(int Row)
{
    // Casting const away is allowed because this overload runs on a non-const bitmap; the range
    // check stays in one place.
    return const_cast<std::uint8_t*>(static_cast<const TBitmap&>(*this).ScanLine(Row));
}

const std::uint8_t* TBitmap::ScanLine(int Row) const
{
    if (Row < 0 || Row >= height_)
        throw EInvalidGraphicOperation(kScanLineIndexOutOfRange);
    return pixels_.data() + std::size_t(height_ - 1 - Row) * RowBytes();
}

void TBitmap::Assign(const TBitmap& Source)
{
    if (&Source == this)
        return;
    // Canvas is not assigned, as it stays bound to the bitmap that owns it.
    pixels_ = Source.pixels_;
    width_ = Source.width_;
    height_ = Source.height_;
    format_ = Source.format_;
    bytesPerPixel_ = Source.bytesPerPixel_;
    rowBytes_ = Source.rowBytes_;
}
