#include "ScaleDownJVXUnit.h"

#include <cstdint>

#include "ColorHelpers.h"
#include "ScaleDownContract.h"

using numerics::Round;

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
                std::uint32_t count = 0, sumBlue = 0, sumGreen = 0, sumRed = 0;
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
                color = SwapRedBlue(PackPixelOrder(sumBlue / count, sumGreen / count, sumRed / count));
            } else {
                color = Source.Canvas.Pixels(int(srcCol), int(srcRow));
            }
            result->Canvas.SetPixels(int(dstCol), int(dstRow), color);
        }
    }
    return result;
}

// Placeholders until the variants are written; each raises rather than pretend to work.
#define SCALEDOWN_NOT_YET(name)                                               \
    std::unique_ptr<TBitmap> name(const TBitmap& Source, float ScaleFactor)   \
    {                                                                         \
        contract::CheckInput(Source, ScaleFactor);                            \
        throw Exception(#name " is not implemented yet");                     \
    }
SCALEDOWN_NOT_YET(ScaleDownJVXPas2)
SCALEDOWN_NOT_YET(ScaleDownJVXPas3)
SCALEDOWN_NOT_YET(ScaleDownJVXPas4)
SCALEDOWN_NOT_YET(ScaleDownJVXPas5)
SCALEDOWN_NOT_YET(ScaleDownJVXPas6)
SCALEDOWN_NOT_YET(ScaleDownJVXPas7)
SCALEDOWN_NOT_YET(ScaleDownJVXPas8)
SCALEDOWN_NOT_YET(ScaleDownJVXPas9)
SCALEDOWN_NOT_YET(ScaleDownJVXPas10)
