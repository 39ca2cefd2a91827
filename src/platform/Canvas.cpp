// Kept in its own translation unit so that no caller can inline a pixel access: the per-pixel
// call is exactly the cost the implementations that use it are compared on.
#include "platform/Bitmap.h"

TColor TCanvas::Pixels(int X, int Y) const
{
    const std::uint8_t* pixel = owner_.PixelAddress(X, Y);
    if (pixel == nullptr)
        return kInvalidColor;
    return RGBToColor(pixel[2], pixel[1], pixel[0]);
}

void TCanvas::SetPixels(int X, int Y, TColor Color)
{
    std::uint8_t* pixel = owner_.PixelAddress(X, Y);
    if (pixel == nullptr)
        return;
    pixel[0] = BlueOf(Color);
    pixel[1] = GreenOf(Color);
    pixel[2] = RedOf(Color);
}
