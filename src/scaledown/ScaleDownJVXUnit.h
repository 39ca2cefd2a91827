/*
 * Declares ten entry points with one shared signature: each takes the source by const reference
 * and a single-precision factor, and returns a bitmap that the caller owns through the unique_ptr.
 */
#pragma once

// The box-average implementations: the reference ScaleDownJVXPas1, which defines correct
// output, and nine variants that compute the same box average with different pixel access.

#include <memory>

#include "platform/Bitmap.h"
#include "scaledown/UnitBuild.h"

SCALEDOWN_UNIT_BEGIN

SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas1(const TBitmap& Source, float ScaleFactor);
// From here on the signatures match the reference exactly, so a caller can run a variant and the
// reference on the same source and factor and compare the two results; a parameter changed in one
// has to change in all ten.
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas2(const TBitmap& Source, float ScaleFactor);
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas3(const TBitmap& Source, float ScaleFactor);
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas4(const TBitmap& Source, float ScaleFactor);
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas5(const TBitmap& Source, float ScaleFactor);
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas6(const TBitmap& Source, float ScaleFactor);
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas7(const TBitmap& Source, float ScaleFactor);
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas8(const TBitmap& Source, float ScaleFactor);
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas9(const TBitmap& Source, float ScaleFactor);
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownJVXPas10(const TBitmap& Source, float ScaleFactor);

SCALEDOWN_UNIT_END
