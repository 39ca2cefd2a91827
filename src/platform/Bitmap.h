#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Colors.h"

// Pixel formats. pf32bit is the one the system works in; pf24bit exists so that "not pf32bit" is
// a real state (a new bitmap, a converted picture) and conversion can be tested.
enum TPixelFormat { pf24bit, pf32bit };

// What ScanLine raises for a row outside the bitmap; callers that judge an implementation's
// failure compare against this text.
inline constexpr const char* kScanLineIndexOutOfRange = "Scan line index out of range";

class TBitmap;

// Per-pixel access through the drawing layer. Both calls are out of line on purpose: one call
// per pixel is the cost that the implementations reading through it are measured on.
class TCanvas {
public:
    explicit TCanvas(TBitmap& Owner) : owner_(Owner) {}
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;

    // The colour of pixel (X, Y) as 00BBGGRR; the fourth byte does not show. Outside the bitmap
    // it returns kInvalidColor and reads nothing.
    TColor Pixels(int X, int Y) const;
    // Stores red, green and blue of Color into bytes 2, 1, 0 of pixel (X, Y); the fourth byte
    // keeps its value. Outside the bitmap it does nothing.
    void SetPixels(int X, int Y, TColor Color);

    static constexpr TColor kInvalidColor = 0xFFFFFFFFu;

private:
    TBitmap& owner_;
};

// A bitmap with bottom-up rows in one block: row 0 (the top row) occupies the last
// Width x bytes-per-pixel bytes, so ScanLine(r + 1) == ScanLine(r) - RowBytes(). This class is
// the only place that knows it; everything else asks ScanLine.
class TBitmap {
public:
    TBitmap();
    TBitmap(const TBitmap&) = delete;
    TBitmap& operator=(const TBitmap&) = delete;

    int Width() const { return width_; }
    int Height() const { return height_; }
    TPixelFormat PixelFormat() const { return format_; }

    // Resizing keeps the pixels of the top-left overlap and makes new pixels white (blue, green,
    // red 255; fourth byte 255). Assigning the current value changes nothing. A size whose block
    // cannot be allocated raises EOutOfMemory and leaves the bitmap as it was.
    void SetWidth(int NewWidth);
    void SetHeight(int NewHeight);
    void SetSize(int NewWidth, int NewHeight);

    // Converting keeps blue, green and red of every pixel; a pixel gaining a fourth byte gets 255.
    void SetPixelFormat(TPixelFormat NewFormat);

    // Address of the first byte of row Row (0 = top); valid until the bitmap is resized or freed.
    // Raises EInvalidGraphicOperation "Scan line index out of range" outside 0..Height-1.
    std::uint8_t* ScanLine(int Row);
    const std::uint8_t* ScanLine(int Row) const;

    // Takes Source's size, format and pixels.
    void Assign(const TBitmap& Source);

    int BytesPerPixel() const { return bytesPerPixel_; }
    std::size_t RowBytes() const { return rowBytes_; }

    // Largest pixel block a bitmap may hold. Far above any real picture; its job is to turn a
    // nonsense size into a clear message instead of an exhausted machine.
    static constexpr std::size_t kMaxPixelBytes = std::size_t(1) << 31;

    TCanvas Canvas;

private:
    friend class TCanvas;

    void Reshape(int NewWidth, int NewHeight, TPixelFormat NewFormat);
    // Inline so that a Canvas call costs one call, not two.
    std::uint8_t* PixelAddress(int X, int Y)
    {
        if (X < 0 || Y < 0 || X >= width_ || Y >= height_)
            return nullptr;
        return pixels_.data() + std::size_t(height_ - 1 - Y) * rowBytes_ + std::size_t(X) * std::size_t(bytesPerPixel_);
    }

    int width_ = 0;
    int height_ = 0;
    TPixelFormat format_ = pf24bit;
    // Derived from the size and format, kept so that a pixel address costs no format test.
    int bytesPerPixel_ = 3;
    std::size_t rowBytes_ = 0;
    std::vector<std::uint8_t> pixels_;
};
