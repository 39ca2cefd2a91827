#pragma once

// Sources that look like what users scale, for the checks beyond the four series: uniformly
// random pixels (a plain white or uniform source hides most faults, since every box of it has
// the same average), and photo-like pictures: smooth gradients, sharp edges between regions of
// their own gradients, thin lines and sensor noise. Each is drawn from a seed of its own, with
// integer arithmetic only, so that a failing case can name its content and be drawn again, the
// same on every machine. Neither touches the four series' random source.

#include <cstdint>

#include "platform/Bitmap.h"

// Every byte of every pixel (blue, green, red and the fourth) drawn from 0 to 255. Bitmap must
// be pf32bit; its size stays.
void DrawRandomPicture(TBitmap& Bitmap, std::uint64_t Seed);

// A photo-like picture over the whole bitmap, its fourth bytes 255. Bitmap must be pf32bit; its
// size stays. Two seeds give different pictures; one seed gives the same picture at the same
// size.
void DrawPhotoLikePicture(TBitmap& Bitmap, std::uint64_t Seed);
