/*
 * Measures how far a scaled-down bitmap departs from the one the reference routine makes of the
 * same source. The reference runs first, through the caller's wrapper if there is one, and leaves
 * either a bitmap or an error text in locals that the closure shares with its surrounding
 * function. A failure ends the work with a summary and no picture. Otherwise the pixel comparison
 * supplies the counts for the summary and the picture, which is handed on to the caller.
 */
#include "validation/PictureDifference.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <utility>

#include "scaledown/Registry.h"
#include "scaledown/ScaleDownJVXUnit.h"

namespace {

// The registry's name of the reference, so the summary names it as the lists do.
std::string ReferenceName()
{
    // Looked up by function address, so a renamed entry shows up here by itself; the literal
    // serves only when the lookup finds nothing.
    const auto entry = FindScaleDownEntry(&ScaleDownJVXPas1);
    return entry ? std::string(entry->Name) : std::string("ScaleDownJVXPas1");
}

}  // namespace

TPictureDifference ComparePictures(const TBitmap& Result, const TBitmap& Reference)
{
    TPictureDifference difference;
    const int width = Result.Width();
    const int height = Result.Height();
    const int commonWidth = std::min(width, Reference.Width());
    const int commonHeight = std::min(height, Reference.Height());
    // Widened before multiplying, since 50000 x 50000 would overflow a 32-bit int. A 100 x 80
    // result against a 101 x 80 reference counts 8000 pixels.
    difference.ComparedPixels = std::int64_t(commonWidth) * commonHeight;
    difference.Picture = std::make_unique<TBitmap>();
    // Set ahead of the early return, so that an empty picture has this format too.
    difference.Picture->SetPixelFormat(pf32bit);
    if (width == 0 || height == 0)
        return difference;

    difference.Picture->SetSize(width, height);
    const int resultBpp = Result.BytesPerPixel();
    const int referenceBpp = Reference.BytesPerPixel();
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* resultRow = Result.ScanLine(row);
        // Null below the common region, which keeps the loop from reading rows the reference
        // lacks; those pixels are only dimmed.
        const std::uint8_t* referenceRow = row < commonHeight ? Reference.ScanLine(row) : nullptr;
        std::uint8_t* shownRow = difference.Picture->ScanLine(row);
        for (int col = 0; col < width; ++col) {
            const std::uint8_t* resultPixel = resultRow + std::size_t(col) * resultBpp;
            std::uint8_t* shownPixel = shownRow + std::size_t(col) * 4;
            bool differs = false;
            if (referenceRow && col < commonWidth) {
                const std::uint8_t* referencePixel = referenceRow + std::size_t(col) * referenceBpp;
                differs = resultPixel[0] != referencePixel[0] || resultPixel[1] != referencePixel[1] ||
                          resultPixel[2] != referencePixel[2];
            }
            if (differs) {
                ++difference.DifferingPixels;
                std::memcpy(shownPixel, kDifferenceColor, 4);
            } else {
                // At most 255 / 3 = 85, well below the 255 in the marking colour.
                shownPixel[0] = std::uint8_t(resultPixel[0] / 3);
                shownPixel[1] = std::uint8_t(resultPixel[1] / 3);
                shownPixel[2] = std::uint8_t(resultPixel[2] / 3);
                shownPixel[3] = 255;
            }
        }
    }
    return difference;
}

TReferenceDifference DifferenceFromReference(const TBitmap& Source, float ScaleFactor, const TBitmap& Result,
                                             const std::function<void(const std::function<void()>&)>& RunReference)
{
    const std::string referenceName = ReferenceName();
    std::unique_ptr<TBitmap> expected;
    std::optional<std::string> failure;
    // Only the reference's own exceptions are caught here: one of RunReference says something
    // went wrong around the run, and is its caller's to handle.
    const std::function<void()> runReference = [&] {
        try {
            expected = ScaleDownJVXPas1(Source, ScaleFactor);
        } catch (const std::exception& error) {
            failure = error.what();
        }
    };
    if (RunReference)
        RunReference(runReference);
    else
        runReference();

    TReferenceDifference shown;
    // Also reached when RunReference returns without having called its argument: both locals are
    // then still empty and the text ends in "no result".
    if (failure || !expected) {
        shown.Summary = "No difference to show: the reference " + referenceName +
                        " failed on this picture and factor: " + failure.value_or("no result");
        return shown;
    }
    TPictureDifference difference = ComparePictures(Result, *expected);
    shown.Summary = std::to_string(difference.DifferingPixels) + " of " + std::to_string(difference.ComparedPixels) +
                    " pixels differ";
    // Pixels outside the common region are in neither count, so "0 of 8000 pixels differ" can
    // still hide a size mismatch unless it is spelled out.
    if (Result.Width() != expected->Width() || Result.Height() != expected->Height())
        shown.Summary += " (sizes differ: " + std::to_string(Result.Width()) + " x " + std::to_string(Result.Height()) +
                         " against " + std::to_string(expected->Width()) + " x " + std::to_string(expected->Height()) +
                         " from " + referenceName + ")";
    shown.Picture = std::move(difference.Picture);
    return shown;
}
