#pragma once

#include <cstdint>

#include "deepvalidation/DeepCase.h"

// A case of that size and factor whose bytes (all four of each pixel) follow a fixed pattern
// that varies from pixel to pixel, so that a box average and a border copy never agree by chance.
inline TDeepCase PatternCase(int Width, int Height, float ScaleFactor)
{
    TDeepCase deepCase;
    deepCase.Width = Width;
    deepCase.Height = Height;
    deepCase.ScaleFactor = ScaleFactor;
    deepCase.Pixels.resize(std::size_t(Width) * std::size_t(Height) * 4);
    std::uint32_t state = 12345;
    for (auto& byte : deepCase.Pixels) {
        state = state * 1103515245u + 12345u;
        byte = std::uint8_t(state >> 23);
    }
    return deepCase;
}
