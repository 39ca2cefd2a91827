#pragma once

// The block-average implementation: the source cut into a grid of blocks from the top-left
// corner, each averaged (all four bytes) with a 16-bit fixed-point reciprocal.

#include <memory>

#include "platform/Bitmap.h"
#include "scaledown/UnitBuild.h"

SCALEDOWN_UNIT_BEGIN

// Returns the new result (owned by the caller), DW x DH as the contract rounds; raises the
// contract's three input messages and nothing else.
SCALEDOWN_UNIT_ENTRY std::unique_ptr<TBitmap> ScaleDownWQZPas1(const TBitmap& Source, float ScaleFactor);

SCALEDOWN_UNIT_END
