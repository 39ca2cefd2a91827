#pragma once

#include <cstddef>

#include "deepvalidation/DeepCase.h"
#include "support/Bitmaps.h"

// A case of that size and factor whose bytes (all four of each pixel) are random, so that a box
// average and a border copy never agree by chance. The same size gives the same bytes.
inline TDeepCase PatternCase(int Width, int Height, float ScaleFactor)
{
    TDeepCase deepCase;
    deepCase.Width = Width;
    deepCase.Height = Height;
    deepCase.ScaleFactor = ScaleFactor;
    deepCase.Pixels = RandomBytes(std::size_t(Width) * std::size_t(Height) * 4, 12345);
    return deepCase;
}
