#pragma once

// The block-average implementation: the source cut into a grid of blocks from the top-left
// corner, each averaged (all four bytes) with a 16-bit fixed-point reciprocal.

#include <memory>

#include "Bitmap.h"

// Returns the new result (owned by the caller), DW x DH as the contract rounds; raises the
// contract's three input messages and nothing else.
std::unique_ptr<TBitmap> ScaleDownWQZPas1(const TBitmap& Source, float ScaleFactor);
