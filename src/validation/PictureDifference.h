#pragma once

// Where a result departs from the reference's result on the same picture and factor: the counts
// and the picture the image window's difference view shows, worked out on bitmaps alone.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Bitmap.h"

// The outcome of comparing a result with the reference's over their common top-left region.
struct TPictureDifference {
    std::int64_t DifferingPixels = 0;
    std::int64_t ComparedPixels = 0;
    // pf32bit, of Result's size (empty when Result is): a dimmed copy of Result (each of blue,
    // green and red divided by 3, fourth byte 255) with every pixel whose blue, green or red
    // differs from Reference in kDifferenceColor; outside the common region only dimmed.
    std::unique_ptr<TBitmap> Picture;
};

// Blue, green, red and fourth byte of a differing pixel: magenta, which no dimmed pixel can be.
inline constexpr std::uint8_t kDifferenceColor[4] = {255, 0, 255, 255};

// Compares blue, green and red of Result and Reference pixel by pixel over the region both
// cover, starting at the top-left corner; the fourth byte is not compared. Any pixel format
// with 3 or 4 bytes a pixel is read as it is stored.
TPictureDifference ComparePictures(const TBitmap& Result, const TBitmap& Reference);

// What the difference view shows for one scale-down.
struct TReferenceDifference {
    // "<n> of <m> pixels differ", with " (sizes differ: <w> x <h> against <w> x <h> from
    // ScaleDownJVXPas1)" when the two results differ in size; or, when the reference raised,
    // "No difference to show: the reference ScaleDownJVXPas1 failed on this picture and factor:
    // <its message>".
    std::string Summary;
    // The difference picture (see TPictureDifference); null when the reference raised.
    std::unique_ptr<TBitmap> Picture;
};

// Runs the reference ScaleDownJVXPas1 on Source at ScaleFactor and compares Result with its
// result. The reference runs inside RunReference, which must call what it is given (the image
// window passes one that answers the desktop meanwhile); without one it is called directly. An
// exception of the reference becomes the summary; one raised by RunReference itself passes out.
TReferenceDifference DifferenceFromReference(
    const TBitmap& Source, float ScaleFactor, const TBitmap& Result,
    const std::function<void(const std::function<void()>&)>& RunReference = {});
