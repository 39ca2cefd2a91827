#pragma once

// Pictures that look like photographs to a scale-down's arithmetic: smooth gradients, hard edges
// between regions, fine stripes, flat highlights at 255 and shadows at 0, and a little noise.
// Random bytes hide faults that only show on such content (a sum that overflows a narrow type
// over a bright region, a shortcut for flat areas), and a white picture hides nearly everything.
//
// The picture is a function of its size and seed alone, in integer arithmetic, so a seed gives
// the same picture on every machine and with any number of threads.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/Bitmap.h"

// Writes Width x Height pixels (blue, green, red, fourth byte) from Seed: row r starts at
// TopRow + r * RowStep (row 0 the top row; RowStep negative for rows that lie bottom-up). Every
// fourth byte is 255, as a picture loaded from a file without alpha has it.
void FillPhotoLike(std::uint8_t* TopRow, std::ptrdiff_t RowStep, int Width, int Height, std::uint64_t Seed);

// A new pf32bit bitmap of that size holding the picture of Seed.
std::unique_ptr<TBitmap> MakePhotoLikeBitmap(int Width, int Height, std::uint64_t Seed);
