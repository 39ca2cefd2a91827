#pragma once

// The input checks and output size that every implementation performs first, in this order,
// with these messages. Kept in one place so that the messages cannot drift apart.

#include <cstdint>
#include <memory>

#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/Numerics.h"

namespace contract {

inline constexpr const char* kOnlyPf32bit = "Only pf32bit PixelFormat supported";
inline constexpr const char* kScaleFactorTooSmall = "ScaleFactor must be bigger than 1";
inline constexpr const char* kDestinationTooSmall = "Destination Bitmap to small";
inline constexpr const char* kSrcRowOutOfRange = "SrcRow out of range";
inline constexpr const char* kSrcColOutOfRange = "SrcCol out of range";

// Steps 1 and 2: the format, then the factor. `!(f >= 1)` also rejects NaN.
inline void CheckInput(const TBitmap& Source, float ScaleFactor)
{
    if (Source.PixelFormat() != pf32bit)
        throw Exception(kOnlyPf32bit);
    if (!(ScaleFactor >= 1.0f))
        throw Exception(kScaleFactorTooSmall);
}

// Step 3: the result exists (and is released by its owner) before the size test can fail.
inline std::unique_ptr<TBitmap> NewResult()
{
    auto result = std::make_unique<TBitmap>();
    result->SetPixelFormat(pf32bit);
    return result;
}

struct TOutputSize {
    std::uint32_t Height;
    std::uint32_t Width;
};

// Step 4: DH = Round(H / f), DW = Round(W / f) in extended precision, halves to even; either 0
// raises. Height first, as the sizes are read.
inline TOutputSize OutputSize(int Width, int Height, float ScaleFactor)
{
    const long double factor = ScaleFactor;
    const auto height = static_cast<std::uint32_t>(numerics::Round(Height / factor));
    const auto width = static_cast<std::uint32_t>(numerics::Round(Width / factor));
    if (height == 0 || width == 0)
        throw Exception(kDestinationTooSmall);
    return {height, width};
}
inline TOutputSize OutputSize(const TBitmap& Source, float ScaleFactor)
{
    return OutputSize(Source.Width(), Source.Height(), ScaleFactor);
}

// Step 5: height before width.
inline void SizeResult(TBitmap& Result, TOutputSize Size)
{
    Result.SetHeight(int(Size.Height));
    Result.SetWidth(int(Size.Width));
}

}  // namespace contract
