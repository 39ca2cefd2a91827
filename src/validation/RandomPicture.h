#pragma once

// Sources of uniformly random pixels drawn from a seed of their own, for the checks beyond the
// four series: white (as the timed runs see it) or a uniform colour hides most faults, since
// every box of such a source has the same average. A seed gives the same picture on every
// machine, so a failing case can name its content, and drawing one leaves the four series'
// random source alone. Photo-like pictures are in PhotoLike.h.

#include <cstdint>

#include "platform/Bitmap.h"

// Every byte of every pixel (blue, green, red and the fourth) drawn from 0 to 255, row by row
// from the top. Bitmap must be pf32bit; its size stays.
void DrawRandomPicture(TBitmap& Bitmap, std::uint64_t Seed);
