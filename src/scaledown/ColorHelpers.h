#pragma once

#include <array>
#include <cstdint>

#include "platform/Colors.h"

// A pixel's three colour bytes in memory order: index 0 blue, 1 green, 2 red.
using TBGRTriple = std::array<std::uint8_t, 3>;

// Moves bits 0-7 to 16-23 and back, keeps 8-15, clears 24-31: turns a pixel-order value
// (00RRGGBB) into a TColor (00BBGGRR) and a TColor into a pixel-order value. Inline because it
// runs once per pixel inside the scale-down loops.
constexpr std::uint32_t SwapRedBlue(std::uint32_t Value)
{
    return ((Value & 0x000000FFu) << 16) | (Value & 0x0000FF00u) | ((Value & 0x00FF0000u) >> 16);
}

// Splits a colour read through the canvas into the pixel's bytes in memory order.
constexpr void ColorToBGR(TColor Color, TBGRTriple& Triple)
{
    Triple[0] = std::uint8_t(Color >> 16);
    Triple[1] = std::uint8_t(Color >> 8);
    Triple[2] = std::uint8_t(Color);
}

// The pixel-order value blue + green x 256 + red x 65536 of three colour bytes.
constexpr std::uint32_t PackPixelOrder(std::uint32_t Blue, std::uint32_t Green, std::uint32_t Red)
{
    return Blue | (Green << 8) | (Red << 16);
}

// The TColor of a triple, packed through SwapRedBlue as the reference and the tests pack it.
constexpr TColor TripleToColor(const TBGRTriple& Triple)
{
    return SwapRedBlue(PackPixelOrder(Triple[0], Triple[1], Triple[2]));
}
