#pragma once

#include <memory>

#include "platform/Bitmap.h"

// A new pf32bit source of that size, every pixel white with a fourth byte of 255, sized height
// first as every implementation sizes its result.
inline std::unique_ptr<TBitmap> MakeSource(int Width, int Height)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetHeight(Height);
    bitmap->SetWidth(Width);
    return bitmap;
}
