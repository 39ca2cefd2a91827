/*
 * Visits the result pixels row by row, maps each to a source sample point and sorts it into one of
 * three kinds: near the border (source pixel copied), box reaching outside (flagged) or box inside
 * (averaged). Flags and the first escape are found in either mode, colours only with WithPixels.
 * Coordinates are unsigned, so the order of the tests matters.
 */
#include "deepvalidation/BoxModel.h"

#include "platform/Numerics.h"

TBoxModel ModelBoxAverage(const TDeepCase& Case, bool WithPixels)
{
    TBoxModel model;
    const long double factor = Case.ScaleFactor;
    const auto height = std::uint32_t(numerics::Round(Case.Height / factor));
    const auto width = std::uint32_t(numerics::Round(Case.Width / factor));
    // Written as a negation so that a NaN factor is refused too.
    if (!(Case.ScaleFactor >= 1.0f) || height == 0 || width == 0)
        return model;
    model.HasResult = true;
    model.Width = int(width);
    model.Height = int(height);
    model.Escapes.assign(std::size_t(width) * height, 0);
    if (WithPixels)
        model.Pixels.assign(std::size_t(width) * height, TBGRTriple{});

    const auto srcHeight = std::uint32_t(Case.Height);
    const auto srcWidth = std::uint32_t(Case.Width);
    // The box is 2 * halfWidth + 1 pixels a side: factor 4 gives 2, so 5 x 5.
    const auto halfWidth = std::uint32_t(numerics::Round(0.5L * factor));
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t col = 0; col < width; ++col) {
            std::uint32_t srcCol = std::uint32_t(numerics::Round(col * factor));
            std::uint32_t srcRow = std::uint32_t(numerics::Round(row * factor));
            if (srcRow > srcHeight - 1)
                srcRow = srcHeight - 1;
            if (srcCol > srcWidth - 1)
                srcCol = srcWidth - 1;
            const std::size_t index = std::size_t(row) * width + col;

            // Unsigned as in the members: where a side minus 2 wraps, "> 1" has failed first.
            const bool interior = srcRow > 1 && srcCol > 1 && srcRow < srcHeight - 2 && srcCol < srcWidth - 2;
            if (!interior) {
                if (WithPixels) {
                    const std::uint8_t* pixel = Case.PixelAt(int(srcCol), int(srcRow));
                    model.Pixels[index] = {pixel[0], pixel[1], pixel[2]};
                }
                continue;
            }
            // Only the far sides need a test: an interior point lies at least Round(factor) from
            // the start, never less than halfWidth. With height 11 and factor 7.2, row 1 samples
            // source row 7 and halfWidth is 4, so the box would reach row 11, past the last row
            // 10.
            const bool pastRow = srcRow + halfWidth > srcHeight - 1;
            const bool pastColumn = srcCol + halfWidth > srcWidth - 1;
            if (pastRow || pastColumn) {
                model.Escapes[index] = 1;
                model.AnyBoxPastLastRow = model.AnyBoxPastLastRow || pastRow;
                if (!model.FirstEscape)
                    model.FirstEscape = pastRow && pastColumn ? TBoxEscape::PastBoth
                                        : pastRow             ? TBoxEscape::PastLastRow
                                                              : TBoxEscape::PastLastColumn;
                continue;
            }
            if (!WithPixels)
                continue;
            std::uint32_t count = 0, sumBlue = 0, sumGreen = 0, sumRed = 0;
            for (std::uint32_t boxRow = srcRow - halfWidth; boxRow <= srcRow + halfWidth; ++boxRow)
                for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                    const std::uint8_t* pixel = Case.PixelAt(int(boxCol), int(boxRow));
                    ++count;
                    sumBlue += pixel[0];
                    sumGreen += pixel[1];
                    sumRed += pixel[2];
                }
            // Integer division drops the fraction: a sum of 2549 over 25 pixels gives 101.
            model.Pixels[index] = {std::uint8_t(sumBlue / count), std::uint8_t(sumGreen / count),
                                   std::uint8_t(sumRed / count)};
        }
    }
    return model;
}
