// The reference and its nine variants. The ten functions below are near-copies of each other on
// purpose: each differs from the one before it in one choice (how it reads the box, writes the
// result, finds its rows, arranges its loops), and those differences are exactly what the
// benchmark compares. Do not fold them into shared helpers or templates, and do not let one
// member borrow another's loop: the members would then measure the helper, not their own
// structure. The few inline helpers at the top of the unit are shared only where every member
// that calls them would write the same line.

#include "scaledown/ScaleDownJVXUnit.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "scaledown/ColorHelpers.h"
#include "scaledown/ScaleDownContract.h"

SCALEDOWN_UNIT_BEGIN

using numerics::Round;

namespace {

constexpr std::size_t kBytesPerPixel = 4;

// A box of n x n pixels sums up to 255 n^2 per channel, which passes 2^32 from a box of 4105 x
// 4105 (factor 4103 and up): a 32-bit sum would wrap there and turn a white picture black or
// grey. 64 bits hold any box a bitmap can have, and wherever 32 bits would not wrap the
// averages, and so the bytes, are the same.
using TBoxSum = std::uint64_t;

// The most pixels whose channel sum always fits in 32 bits (255 x 16843009 < 2^32).
constexpr std::uint32_t kLargestNarrowBox = UINT32_MAX / 255;

// A box's average in one channel. Divided in 32 bits wherever the box is small enough for its
// sums to fit: a 64-bit division costs more on many processors, and the benchmark compares the
// members' structure, not the width of their division. The test depends on Count alone, so the
// three channels of a box share one.
inline std::uint32_t BoxAverage(TBoxSum Sum, std::uint32_t Count)
{
    if (Count <= kLargestNarrowBox) [[likely]]
        return std::uint32_t(Sum) / Count;
    return std::uint32_t(Sum / Count);
}

// The members that store a pixel as one 32-bit value rely on the pixel-order value (blue in the
// low byte) landing as bytes blue, green, red, fourth byte in memory.
static_assert(std::endian::native == std::endian::little);

// The sample point on one axis: Round(Dst x f), clamped to the last source index. Sides are never
// 0 here: an empty side has already failed the output-size test.
inline std::uint32_t SamplePoint(std::uint32_t Dst, long double Factor, std::uint32_t SrcSide)
{
    const std::uint32_t sample = std::uint32_t(Round(Dst * Factor));
    return sample > SrcSide - 1 ? SrcSide - 1 : sample;
}

// Unsigned on purpose: where SrcSide - 2 wraps (sides under 2), the earlier "> 1" has failed.
inline bool IsInterior(std::uint32_t SrcRow, std::uint32_t SrcCol, std::uint32_t SrcHeight, std::uint32_t SrcWidth)
{
    return SrcRow > 1 && SrcCol > 1 && SrcRow < SrcHeight - 2 && SrcCol < SrcWidth - 2;
}

inline std::uint32_t BoxHalfWidth(long double Factor)
{
    return std::uint32_t(Round(0.5L * Factor));
}

// The members without tests inside the box must still never read past the source. The reference
// meets a column past the last in the box's first row (which always exists), so it reports the
// column before the row; these checks, made once per box, keep its message and its order.
inline void CheckBoxColumns(std::uint32_t SrcCol, std::uint32_t HalfWidth, std::uint32_t SrcWidth)
{
    if (SrcCol + HalfWidth > SrcWidth - 1)
        throw Exception(contract::kSrcColOutOfRange);
}

inline void CheckBoxRows(std::uint32_t BoxBottom, std::uint32_t SrcHeight)
{
    if (BoxBottom > SrcHeight - 1)
        throw Exception(contract::kSrcRowOutOfRange);
}

// A TColor from three channel values: red in bits 0-7, green 8-15, blue 16-23.
constexpr TColor PackColor(std::uint32_t Red, std::uint32_t Green, std::uint32_t Blue)
{
    return Red | (Green << 8) | (Blue << 16);
}

// One 32-bit store of a pixel-order value; memcpy keeps it free of aliasing trouble and compiles
// to a single move.
inline void StorePixelWord(std::uint8_t* Pixel, std::uint32_t Value)
{
    std::memcpy(Pixel, &Value, kBytesPerPixel);
}

}  // namespace

// The reference. Reads and writes every pixel through the canvas on purpose: it is the measure
// of correctness, and the per-pixel call is the cost the faster members are compared against.
// Returns the result (owned by the caller); raises the contract's messages, and "SrcRow out of
// range" / "SrcCol out of range" at the first box pixel outside the source.
std::unique_ptr<TBitmap> ScaleDownJVXPas1(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    const long double factor = ScaleFactor;
    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    // All bounds are unsigned: where srcHeight - 2 wraps (sources under 2 rows), the earlier
    // srcRow > 1 has already failed, so the interior test still means what it says.
    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            std::uint32_t srcCol = std::uint32_t(Round(dstCol * factor));
            std::uint32_t srcRow = std::uint32_t(Round(dstRow * factor));
            if (srcRow > srcHeight - 1)
                srcRow = srcHeight - 1;
            if (srcCol > srcWidth - 1)
                srcCol = srcWidth - 1;

            TColor color;
            if (srcRow > 1 && srcCol > 1 && srcRow < srcHeight - 2 && srcCol < srcWidth - 2) {
                const std::uint32_t halfWidth = std::uint32_t(Round(0.5L * factor));
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                for (std::uint32_t boxRow = srcRow - halfWidth; boxRow <= srcRow + halfWidth; ++boxRow) {
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        if (boxRow > srcHeight - 1)
                            throw Exception(contract::kSrcRowOutOfRange);
                        if (boxCol > srcWidth - 1)
                            throw Exception(contract::kSrcColOutOfRange);
                        TBGRTriple bgr;
                        ColorToBGR(Source.Canvas.Pixels(int(boxCol), int(boxRow)), bgr);
                        sumBlue += bgr[0];
                        sumGreen += bgr[1];
                        sumRed += bgr[2];
                    }
                }
                color = SwapRedBlue(
                    PackPixelOrder(BoxAverage(sumBlue, count), BoxAverage(sumGreen, count), BoxAverage(sumRed, count)));
            } else {
                color = Source.Canvas.Pixels(int(srcCol), int(srcRow));
            }
            result->Canvas.SetPixels(int(dstCol), int(dstRow), color);
        }
    }
    return result;
}

// Reads the box through row memory (one ScanLine per box row, fetched when the row is reached)
// and tests each box column before reading it; border reads and every write stay on the canvas.
// Returns the result (owned by the caller); raises the contract's messages, "SrcCol out of range"
// for a box past the last column, and passes on ScanLine's EInvalidGraphicOperation for a box
// row past the last.
std::unique_ptr<TBitmap> ScaleDownJVXPas2(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    const long double factor = ScaleFactor;
    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);

            TColor color;
            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                const std::uint32_t halfWidth = BoxHalfWidth(factor);
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                for (std::uint32_t boxRow = srcRow - halfWidth; boxRow <= srcRow + halfWidth; ++boxRow) {
                    const std::uint8_t* boxRowPixels = Source.ScanLine(int(boxRow));
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        if (boxCol > srcWidth - 1)
                            throw Exception(contract::kSrcColOutOfRange);
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                }
                color = SwapRedBlue(
                    PackPixelOrder(BoxAverage(sumBlue, count), BoxAverage(sumGreen, count), BoxAverage(sumRed, count)));
            } else {
                color = Source.Canvas.Pixels(int(srcCol), int(srcRow));
            }
            result->Canvas.SetPixels(int(dstCol), int(dstRow), color);
        }
    }
    return result;
}

// As Pas2, but every result pixel (border copies included) is split by ColorToBGR and stored
// through the result's ScanLine, fetched anew for each pixel once its colour is known. The
// fourth byte of the result is not written. Returns and raises as Pas2.
std::unique_ptr<TBitmap> ScaleDownJVXPas3(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    const long double factor = ScaleFactor;
    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);

            TColor color;
            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                const std::uint32_t halfWidth = BoxHalfWidth(factor);
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                for (std::uint32_t boxRow = srcRow - halfWidth; boxRow <= srcRow + halfWidth; ++boxRow) {
                    const std::uint8_t* boxRowPixels = Source.ScanLine(int(boxRow));
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        if (boxCol > srcWidth - 1)
                            throw Exception(contract::kSrcColOutOfRange);
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                }
                color = SwapRedBlue(
                    PackPixelOrder(BoxAverage(sumBlue, count), BoxAverage(sumGreen, count), BoxAverage(sumRed, count)));
            } else {
                color = Source.Canvas.Pixels(int(srcCol), int(srcRow));
            }
            TBGRTriple bgr;
            ColorToBGR(color, bgr);
            std::uint8_t* dstPixel = result->ScanLine(int(dstRow)) + dstCol * kBytesPerPixel;
            dstPixel[0] = bgr[0];
            dstPixel[1] = bgr[1];
            dstPixel[2] = bgr[2];
        }
    }
    return result;
}

// As Pas3, but border pixels are read through the source's ScanLine too (one call per border
// pixel) and packed through SwapRedBlue into the colour that is then written like an interior
// pixel. The fourth byte of the result is not written. Returns and raises as Pas2.
std::unique_ptr<TBitmap> ScaleDownJVXPas4(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    const long double factor = ScaleFactor;
    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);

            TColor color;
            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                const std::uint32_t halfWidth = BoxHalfWidth(factor);
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                for (std::uint32_t boxRow = srcRow - halfWidth; boxRow <= srcRow + halfWidth; ++boxRow) {
                    const std::uint8_t* boxRowPixels = Source.ScanLine(int(boxRow));
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        if (boxCol > srcWidth - 1)
                            throw Exception(contract::kSrcColOutOfRange);
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                }
                color = SwapRedBlue(
                    PackPixelOrder(BoxAverage(sumBlue, count), BoxAverage(sumGreen, count), BoxAverage(sumRed, count)));
            } else {
                const std::uint8_t* srcPixel = Source.ScanLine(int(srcRow)) + srcCol * kBytesPerPixel;
                color = SwapRedBlue(PackPixelOrder(srcPixel[0], srcPixel[1], srcPixel[2]));
            }
            TBGRTriple bgr;
            ColorToBGR(color, bgr);
            std::uint8_t* dstPixel = result->ScanLine(int(dstRow)) + dstCol * kBytesPerPixel;
            dstPixel[0] = bgr[0];
            dstPixel[1] = bgr[1];
            dstPixel[2] = bgr[2];
        }
    }
    return result;
}

// No test inside the box and no colour conversion: the result row is fetched once per row, the
// averages and border bytes are stored straight into bytes 0-2 (the fourth byte is not written).
// Returns the result (owned by the caller); raises the contract's messages, "SrcCol out of range"
// (tested once per box, before its first row) for a box past the last column, and passes on
// ScanLine's EInvalidGraphicOperation when a box row past the last is reached.
std::unique_ptr<TBitmap> ScaleDownJVXPas5(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    const long double factor = ScaleFactor;
    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        std::uint8_t* dstRowPixels = result->ScanLine(int(dstRow));
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);
            std::uint8_t* dstPixel = dstRowPixels + dstCol * kBytesPerPixel;

            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                const std::uint32_t halfWidth = BoxHalfWidth(factor);
                CheckBoxColumns(srcCol, halfWidth, srcWidth);
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                for (std::uint32_t boxRow = srcRow - halfWidth; boxRow <= srcRow + halfWidth; ++boxRow) {
                    const std::uint8_t* boxRowPixels = Source.ScanLine(int(boxRow));
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                }
                dstPixel[0] = std::uint8_t(BoxAverage(sumBlue, count));
                dstPixel[1] = std::uint8_t(BoxAverage(sumGreen, count));
                dstPixel[2] = std::uint8_t(BoxAverage(sumRed, count));
            } else {
                const std::uint8_t* srcPixel = Source.ScanLine(int(srcRow)) + srcCol * kBytesPerPixel;
                dstPixel[0] = srcPixel[0];
                dstPixel[1] = srcPixel[1];
                dstPixel[2] = srcPixel[2];
            }
        }
    }
    return result;
}

// As Pas5, with the per-row work (sample row, its clamp, the box's half-width, first and last
// row) done once per result row instead of per pixel. Returns and raises as Pas5.
std::unique_ptr<TBitmap> ScaleDownJVXPas6(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    const long double factor = ScaleFactor;
    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        std::uint8_t* dstRowPixels = result->ScanLine(int(dstRow));
        // On border rows boxTop may wrap; it is used only for interior sample points.
        const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);
        const std::uint32_t halfWidth = BoxHalfWidth(factor);
        const std::uint32_t boxTop = srcRow - halfWidth;
        const std::uint32_t boxBottom = srcRow + halfWidth;
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            std::uint8_t* dstPixel = dstRowPixels + dstCol * kBytesPerPixel;

            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                CheckBoxColumns(srcCol, halfWidth, srcWidth);
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                for (std::uint32_t boxRow = boxTop; boxRow <= boxBottom; ++boxRow) {
                    const std::uint8_t* boxRowPixels = Source.ScanLine(int(boxRow));
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                }
                dstPixel[0] = std::uint8_t(BoxAverage(sumBlue, count));
                dstPixel[1] = std::uint8_t(BoxAverage(sumGreen, count));
                dstPixel[2] = std::uint8_t(BoxAverage(sumRed, count));
            } else {
                const std::uint8_t* srcPixel = Source.ScanLine(int(srcRow)) + srcCol * kBytesPerPixel;
                dstPixel[0] = srcPixel[0];
                dstPixel[1] = srcPixel[1];
                dstPixel[2] = srcPixel[2];
            }
        }
    }
    return result;
}

// As Pas6, but for every interior pixel the addresses of all box rows are first gathered into a
// row-address array (owned by the call, freed on every way out), and every pixel is stored as
// one 32-bit value through SwapRedBlue, which leaves 0 in the fourth byte. Returns the result
// (owned by the caller); raises the contract's messages, passes on ScanLine's
// EInvalidGraphicOperation for a box row past the last (met while the array is filled, so before
// any column test), and raises "SrcCol out of range" for a box past the last column.
std::unique_ptr<TBitmap> ScaleDownJVXPas7(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    const long double factor = ScaleFactor;
    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());
    std::vector<const std::uint8_t*> boxRowAddresses;

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        std::uint8_t* dstRowPixels = result->ScanLine(int(dstRow));
        // On border rows boxTop may wrap; it is used only for interior sample points.
        const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);
        const std::uint32_t halfWidth = BoxHalfWidth(factor);
        const std::uint32_t boxTop = srcRow - halfWidth;
        const std::uint32_t boxBottom = srcRow + halfWidth;
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            std::uint8_t* dstPixel = dstRowPixels + dstCol * kBytesPerPixel;

            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                boxRowAddresses.resize(boxBottom - boxTop + 1);
                for (std::uint32_t boxRow = boxTop; boxRow <= boxBottom; ++boxRow)
                    boxRowAddresses[boxRow - boxTop] = Source.ScanLine(int(boxRow));
                CheckBoxColumns(srcCol, halfWidth, srcWidth);

                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                for (const std::uint8_t* boxRowPixels : boxRowAddresses) {
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                }
                StorePixelWord(dstPixel, SwapRedBlue(PackColor(BoxAverage(sumRed, count), BoxAverage(sumGreen, count),
                                                               BoxAverage(sumBlue, count))));
            } else {
                const std::uint8_t* srcPixel = Source.ScanLine(int(srcRow)) + srcCol * kBytesPerPixel;
                StorePixelWord(dstPixel, SwapRedBlue(PackColor(srcPixel[2], srcPixel[1], srcPixel[0])));
            }
        }
    }
    return result;
}

// As Pas6, but a box costs two ScanLine calls: its first row and the one after it, whose
// difference is the row step that leads to every further box row. Border pixels are copied as
// whole 32-bit values (fourth byte included); interior averages go into bytes 0-2, and a
// one-pixel box (factor 1.0) stores its sums without dividing. Returns the result (owned by the
// caller); raises the contract's messages and, tested once per box before any row is read,
// "SrcCol out of range" for a box past the last column, else "SrcRow out of range" for a box
// past the last row.
std::unique_ptr<TBitmap> ScaleDownJVXPas8(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    contract::SizeResult(*result, size);

    const long double factor = ScaleFactor;
    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        std::uint8_t* dstRowPixels = result->ScanLine(int(dstRow));
        // On border rows boxTop may wrap; it is used only for interior sample points.
        const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);
        const std::uint32_t halfWidth = BoxHalfWidth(factor);
        const std::uint32_t boxTop = srcRow - halfWidth;
        const std::uint32_t boxBottom = srcRow + halfWidth;
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            std::uint8_t* dstPixel = dstRowPixels + dstCol * kBytesPerPixel;

            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                CheckBoxColumns(srcCol, halfWidth, srcWidth);
                CheckBoxRows(boxBottom, srcHeight);
                // An interior sample row is at most srcHeight - 3, so boxTop + 1 exists.
                const std::uint8_t* boxRowPixels = Source.ScanLine(int(boxTop));
                const std::ptrdiff_t rowStep = Source.ScanLine(int(boxTop + 1)) - boxRowPixels;
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                // Steps only between box rows, so the address never leaves the pixel block.
                for (std::uint32_t boxRow = boxTop;; ++boxRow) {
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                    if (boxRow == boxBottom)
                        break;
                    boxRowPixels += rowStep;
                }
                if (count == 1) {
                    dstPixel[0] = std::uint8_t(sumBlue);
                    dstPixel[1] = std::uint8_t(sumGreen);
                    dstPixel[2] = std::uint8_t(sumRed);
                } else {
                    dstPixel[0] = std::uint8_t(BoxAverage(sumBlue, count));
                    dstPixel[1] = std::uint8_t(BoxAverage(sumGreen, count));
                    dstPixel[2] = std::uint8_t(BoxAverage(sumRed, count));
                }
            } else {
                const std::uint8_t* srcPixel = Source.ScanLine(int(srcRow)) + srcCol * kBytesPerPixel;
                std::memcpy(dstPixel, srcPixel, kBytesPerPixel);
            }
        }
    }
    return result;
}

// As Pas8, with the box half-width computed once per call. Returns and raises as Pas8.
std::unique_ptr<TBitmap> ScaleDownJVXPas9(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    const long double factor = ScaleFactor;
    const std::uint32_t halfWidth = BoxHalfWidth(factor);
    contract::SizeResult(*result, size);

    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        std::uint8_t* dstRowPixels = result->ScanLine(int(dstRow));
        // On border rows boxTop may wrap; it is used only for interior sample points.
        const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);
        const std::uint32_t boxTop = srcRow - halfWidth;
        const std::uint32_t boxBottom = srcRow + halfWidth;
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            std::uint8_t* dstPixel = dstRowPixels + dstCol * kBytesPerPixel;

            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                CheckBoxColumns(srcCol, halfWidth, srcWidth);
                CheckBoxRows(boxBottom, srcHeight);
                // An interior sample row is at most srcHeight - 3, so boxTop + 1 exists.
                const std::uint8_t* boxRowPixels = Source.ScanLine(int(boxTop));
                const std::ptrdiff_t rowStep = Source.ScanLine(int(boxTop + 1)) - boxRowPixels;
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                // Steps only between box rows, so the address never leaves the pixel block.
                for (std::uint32_t boxRow = boxTop;; ++boxRow) {
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                    if (boxRow == boxBottom)
                        break;
                    boxRowPixels += rowStep;
                }
                if (count == 1) {
                    dstPixel[0] = std::uint8_t(sumBlue);
                    dstPixel[1] = std::uint8_t(sumGreen);
                    dstPixel[2] = std::uint8_t(sumRed);
                } else {
                    dstPixel[0] = std::uint8_t(BoxAverage(sumBlue, count));
                    dstPixel[1] = std::uint8_t(BoxAverage(sumGreen, count));
                    dstPixel[2] = std::uint8_t(BoxAverage(sumRed, count));
                }
            } else {
                const std::uint8_t* srcPixel = Source.ScanLine(int(srcRow)) + srcCol * kBytesPerPixel;
                std::memcpy(dstPixel, srcPixel, kBytesPerPixel);
            }
        }
    }
    return result;
}

// As Pas9, but interior pixels are stored as one 32-bit value through SwapRedBlue, which leaves
// 0 in their fourth byte. Returns and raises as Pas8.
std::unique_ptr<TBitmap> ScaleDownJVXPas10(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const contract::TOutputSize size = contract::OutputSize(Source, ScaleFactor);
    const long double factor = ScaleFactor;
    const std::uint32_t halfWidth = BoxHalfWidth(factor);
    contract::SizeResult(*result, size);

    const std::uint32_t srcHeight = std::uint32_t(Source.Height());
    const std::uint32_t srcWidth = std::uint32_t(Source.Width());

    for (std::uint32_t dstRow = 0; dstRow < size.Height; ++dstRow) {
        std::uint8_t* dstRowPixels = result->ScanLine(int(dstRow));
        // On border rows boxTop may wrap; it is used only for interior sample points.
        const std::uint32_t srcRow = SamplePoint(dstRow, factor, srcHeight);
        const std::uint32_t boxTop = srcRow - halfWidth;
        const std::uint32_t boxBottom = srcRow + halfWidth;
        for (std::uint32_t dstCol = 0; dstCol < size.Width; ++dstCol) {
            const std::uint32_t srcCol = SamplePoint(dstCol, factor, srcWidth);
            std::uint8_t* dstPixel = dstRowPixels + dstCol * kBytesPerPixel;

            if (IsInterior(srcRow, srcCol, srcHeight, srcWidth)) {
                CheckBoxColumns(srcCol, halfWidth, srcWidth);
                CheckBoxRows(boxBottom, srcHeight);
                // An interior sample row is at most srcHeight - 3, so boxTop + 1 exists.
                const std::uint8_t* boxRowPixels = Source.ScanLine(int(boxTop));
                const std::ptrdiff_t rowStep = Source.ScanLine(int(boxTop + 1)) - boxRowPixels;
                std::uint32_t count = 0;
                TBoxSum sumBlue = 0, sumGreen = 0, sumRed = 0;
                // Steps only between box rows, so the address never leaves the pixel block.
                for (std::uint32_t boxRow = boxTop;; ++boxRow) {
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        ++count;
                        const std::uint8_t* pixel = boxRowPixels + boxCol * kBytesPerPixel;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                    if (boxRow == boxBottom)
                        break;
                    boxRowPixels += rowStep;
                }
                if (count == 1)
                    StorePixelWord(dstPixel, SwapRedBlue(PackColor(std::uint32_t(sumRed), std::uint32_t(sumGreen),
                                                                   std::uint32_t(sumBlue))));
                else
                    StorePixelWord(dstPixel,
                                   SwapRedBlue(PackColor(BoxAverage(sumRed, count), BoxAverage(sumGreen, count),
                                                         BoxAverage(sumBlue, count))));
            } else {
                const std::uint8_t* srcPixel = Source.ScanLine(int(srcRow)) + srcCol * kBytesPerPixel;
                std::memcpy(dstPixel, srcPixel, kBytesPerPixel);
            }
        }
    }
    return result;
}

SCALEDOWN_UNIT_END
