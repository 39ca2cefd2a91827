#pragma once

#include <cstdint>

// A colour value as the drawing layer takes it: hexadecimal 00BBGGRR, red in the low byte.
using TColor = std::uint32_t;

constexpr TColor RGBToColor(std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue)
{
    return TColor(Red) | (TColor(Green) << 8) | (TColor(Blue) << 16);
}
constexpr std::uint8_t RedOf(TColor Color)
{
    return std::uint8_t(Color);
}
constexpr std::uint8_t GreenOf(TColor Color)
{
    return std::uint8_t(Color >> 8);
}
constexpr std::uint8_t BlueOf(TColor Color)
{
    return std::uint8_t(Color >> 16);
}

// The colour constants the windows use, as the classic desktop palette defines them.
constexpr TColor clBlack = RGBToColor(0, 0, 0);
constexpr TColor clWhite = RGBToColor(255, 255, 255);
constexpr TColor clRed = RGBToColor(255, 0, 0);
constexpr TColor clGreen = RGBToColor(0, 128, 0);
constexpr TColor clBlue = RGBToColor(0, 0, 255);
constexpr TColor clYellow = RGBToColor(255, 255, 0);
constexpr TColor clInfoBk = RGBToColor(255, 255, 225);   // tooltip background
constexpr TColor clInfoText = RGBToColor(0, 0, 0);       // tooltip text
constexpr TColor clBtnFace = RGBToColor(240, 240, 240);  // dialog and button face
