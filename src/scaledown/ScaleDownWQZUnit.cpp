#include "scaledown/ScaleDownWQZUnit.h"

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/Exception.h"
#include "platform/Numerics.h"
#include "scaledown/ScaleDownContract.h"
#include "scaledown/ScaleDownWQZBlocks.h"

SCALEDOWN_UNIT_BEGIN

namespace wqz {

float ScaleRatio(int DstCount, int SrcCount)
{
    // Two divisions, not SrcCount / DstCount: the ratio is defined by this order of roundings.
    const long double dstPerSrc = static_cast<long double>(DstCount) / static_cast<long double>(SrcCount);
    return numerics::ToSingle(1.0L / dstPerSrc);
}

std::vector<std::int32_t> BlockTable(int DstCount, int SrcCount, float Ratio)
{
    std::vector<std::int32_t> blocks(static_cast<std::size_t>(DstCount));
    const long double ratio = Ratio;
    std::int64_t blockStart = 0;
    for (int k = 1; k <= DstCount; ++k) {
        std::int64_t blockEnd = numerics::Trunc(k * ratio);
        // A ratio rounded up to single precision can push the last boundaries past the source
        // once it has 2^24 lines or more; the pixel loop would then read outside the bitmap.
        // Holding each boundary back far enough for the remaining blocks keeps every block
        // inside and non-empty, and changes nothing when the last boundary is within the source.
        const std::int64_t latestEnd = std::int64_t(SrcCount) - (DstCount - k);
        if (blockEnd > latestEnd)
            blockEnd = latestEnd;
        blocks[static_cast<std::size_t>(k - 1)] = static_cast<std::int32_t>(blockEnd - blockStart);
        blockStart = blockEnd;
    }
    return blocks;
}

}  // namespace wqz

namespace {

// The platform's row length for 32 bits per pixel, padded to whole 32-bit words: for pf32bit
// this is Width x 4, the distance ScanLine(r) - ScanLine(r + 1).
std::ptrdiff_t RowStep32(std::int32_t Width)
{
    return static_cast<std::ptrdiff_t>(((std::int64_t(Width) * 32 + 31) & ~std::int64_t(31)) / 8);
}

}  // namespace

// Averages the blocks of a grid that tiles the source from its top-left corner, all four bytes,
// with the fixed-point reciprocal 65535 div n (so results come out slightly low, never 255).
// Returns the result (owned by the caller); raises the contract's three input messages.
std::unique_ptr<TBitmap> ScaleDownWQZPas1(const TBitmap& Source, float ScaleFactor)
{
    if (Source.PixelFormat() != pf32bit)
        throw Exception(contract::kOnlyPf32bit);
    if (!(ScaleFactor >= 1.0f))
        throw Exception(contract::kScaleFactorTooSmall);
    auto result = contract::NewResult();

    const long double factor = ScaleFactor;
    const std::int32_t dstHeight = static_cast<std::int32_t>(numerics::Round(Source.Height() / factor));
    const std::int32_t dstWidth = static_cast<std::int32_t>(numerics::Round(Source.Width() / factor));
    if (dstHeight < 1)
        throw Exception(contract::kDestinationTooSmall);
    if (dstWidth < 1)
        throw Exception(contract::kDestinationTooSmall);
    result->SetHeight(dstHeight);
    result->SetWidth(dstWidth);

    const std::int32_t srcWidth = Source.Width();
    const std::int32_t srcHeight = Source.Height();
    const std::vector<std::int32_t> colBlocks =
        wqz::BlockTable(result->Width(), srcWidth, wqz::ScaleRatio(result->Width(), srcWidth));
    const std::vector<std::int32_t> rowBlocks =
        wqz::BlockTable(result->Height(), srcHeight, wqz::ScaleRatio(result->Height(), srcHeight));

    // Rows run bottom-up, so each row below row 0 lies one row step lower in memory; only
    // row 0 is fetched, every other row is reached by subtraction.
    const std::ptrdiff_t srcRowStep = RowStep32(srcWidth);
    const std::ptrdiff_t dstRowStep = RowStep32(dstWidth);
    const std::uint8_t* srcBand = Source.ScanLine(0);
    std::uint8_t* dstLine = result->ScanLine(0);

    for (std::int32_t dstRow = 0; dstRow < dstHeight; ++dstRow) {
        const std::int32_t blockHeight = rowBlocks[static_cast<std::size_t>(dstRow)];
        const std::uint8_t* blockTopLeft = srcBand;
        std::uint8_t* dstPixel = dstLine;
        for (std::int32_t dstCol = 0; dstCol < dstWidth; ++dstCol) {
            const std::int32_t blockWidth = colBlocks[static_cast<std::size_t>(dstCol)];
            // Unsigned on purpose: past 65535 pixels the sums may wrap, but q is 0 there and
            // every output byte is 0 whatever they hold.
            std::uint32_t sumBlue = 0, sumGreen = 0, sumRed = 0, sumFourth = 0;
            for (std::int32_t blockRow = 0; blockRow < blockHeight; ++blockRow) {
                const std::uint8_t* srcPixel = blockTopLeft - blockRow * srcRowStep;
                const std::uint8_t* const srcEnd = srcPixel + std::ptrdiff_t(blockWidth) * 4;
                for (; srcPixel != srcEnd; srcPixel += 4) {
                    sumBlue += srcPixel[0];
                    sumGreen += srcPixel[1];
                    sumRed += srcPixel[2];
                    sumFourth += srcPixel[3];
                }
            }
            // One division per result pixel; 65535 rather than 65536 keeps S x q within 32 bits
            // for n <= 65535, at the price of results one below the true average.
            const std::uint32_t pixelCount = std::uint32_t(blockWidth) * std::uint32_t(blockHeight);
            const std::uint32_t reciprocal = 65535u / pixelCount;
            dstPixel[0] = static_cast<std::uint8_t>((sumBlue * reciprocal) >> 16);
            dstPixel[1] = static_cast<std::uint8_t>((sumGreen * reciprocal) >> 16);
            dstPixel[2] = static_cast<std::uint8_t>((sumRed * reciprocal) >> 16);
            dstPixel[3] = static_cast<std::uint8_t>((sumFourth * reciprocal) >> 16);

            blockTopLeft += std::ptrdiff_t(blockWidth) * 4;
            dstPixel += 4;
        }
        // Step to the next band only while there is one: past the last band the address would
        // lie outside both bitmaps.
        if (dstRow + 1 < dstHeight) {
            srcBand -= std::ptrdiff_t(blockHeight) * srcRowStep;
            dstLine -= dstRowStep;
        }
    }
    return result;
}

SCALEDOWN_UNIT_END
