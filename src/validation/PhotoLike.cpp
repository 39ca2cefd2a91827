#include "validation/PhotoLike.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/SplitMix64.h"

namespace {

class TPhotoRandom {
public:
    explicit TPhotoRandom(std::uint64_t Seed) : state_(Seed) {}
    std::uint64_t Next() { return SplitMix64(state_); }
    // Low to High, both included; the slight bias of a modulo does not matter for a picture.
    int Between(int Low, int High) { return Low + int(Next() % std::uint64_t(High - Low + 1)); }
    bool OneIn(int N) { return Next() % std::uint64_t(N) == 0; }

private:
    std::uint64_t state_;
};

// A colour that changes linearly across the picture, in 16.16 fixed point per channel (blue,
// green, red): Base at the top-left corner, PerColumn and PerRow added per step.
struct TGradient {
    std::int64_t Base[3] = {};
    std::int64_t PerColumn[3] = {};
    std::int64_t PerRow[3] = {};

    std::uint8_t At(int Channel, int X, int Y, int Noise) const
    {
        const std::int64_t value = ((Base[Channel] + PerColumn[Channel] * X + PerRow[Channel] * Y) >> 16) + Noise;
        return std::uint8_t(std::clamp<std::int64_t>(value, 0, 255));
    }
};

// A gradient from a random colour, changing by up to Swing over the picture's width and height.
TGradient DrawGradient(TPhotoRandom& Random, int Width, int Height, int Swing)
{
    TGradient gradient;
    for (int channel = 0; channel < 3; ++channel) {
        gradient.Base[channel] = std::int64_t(Random.Between(0, 255)) << 16;
        gradient.PerColumn[channel] = (std::int64_t(Random.Between(-Swing, Swing)) << 16) / Width;
        gradient.PerRow[channel] = (std::int64_t(Random.Between(-Swing, Swing)) << 16) / Height;
    }
    return gradient;
}

TGradient FlatColour(int Blue, int Green, int Red)
{
    TGradient flat;
    flat.Base[0] = std::int64_t(Blue) << 16;
    flat.Base[1] = std::int64_t(Green) << 16;
    flat.Base[2] = std::int64_t(Red) << 16;
    return flat;
}

enum class TShape { Rectangle, Ellipse, HalfPlane };
enum class TPattern { Plain, Stripes, Checks };

// An object in the picture: where it is, and what fills it. Its edge is hard, as the edge of a
// roof against the sky is one pixel wide in a photograph.
struct TRegion {
    TShape Shape = TShape::Rectangle;
    // Rectangle and ellipse: the bounding box, right and bottom excluded.
    int Left = 0, Top = 0, Right = 0, Bottom = 0;
    // Half-plane: every pixel right of column EdgeColumn + EdgeSlope * row / 256.
    std::int64_t EdgeColumn = 0, EdgeSlope = 0;
    TPattern Pattern = TPattern::Plain;
    int Period = 1;  // of stripes and checks, in pixels
    bool Vertical = false;
    bool Noisy = true;  // highlights and shadows are flat, clipped as a sensor clips them
    TGradient Colour, Second;
};

std::int64_t SquareRootFloor(std::int64_t Value)
{
    // Correctly rounded on every IEEE machine, then made exact for values past 2^52.
    auto root = std::int64_t(std::sqrt(double(Value)));
    while (root > 0 && root * root > Value) --root;
    while ((root + 1) * (root + 1) <= Value) ++root;
    return root;
}

// The columns [First, End) that Region covers in row Y.
void SpanOf(const TRegion& Region, int Y, int Width, int& First, int& End)
{
    First = End = 0;
    switch (Region.Shape) {
        case TShape::Rectangle:
            if (Y >= Region.Top && Y < Region.Bottom) {
                First = Region.Left;
                End = Region.Right;
            }
            break;
        case TShape::Ellipse: {
            // Centre and radii in half pixels, so that even and odd boxes are both symmetric.
            const std::int64_t radiusX = Region.Right - Region.Left, radiusY = Region.Bottom - Region.Top;
            const std::int64_t dy = 2 * std::int64_t(Y) + 1 - (Region.Top + Region.Bottom);
            if (radiusY <= 0 || dy * dy >= radiusY * radiusY)
                break;
            const std::int64_t half =
                SquareRootFloor(radiusX * radiusX * (radiusY * radiusY - dy * dy) / (radiusY * radiusY));
            const std::int64_t centre = Region.Left + Region.Right;
            First = int((centre - half + 1) / 2);
            End = int((centre + half + 1) / 2);
            break;
        }
        case TShape::HalfPlane:
            First = int(std::clamp<std::int64_t>(Region.EdgeColumn + Region.EdgeSlope * Y / 256, 0, Width));
            End = Width;
            break;
    }
    First = std::clamp(First, 0, Width);
    End = std::clamp(End, First, Width);
}

TRegion DrawRegion(TPhotoRandom& Random, int Width, int Height)
{
    TRegion region;
    const int shape = Random.Between(0, 5);
    region.Shape = shape < 3 ? TShape::Rectangle : shape < 5 ? TShape::Ellipse : TShape::HalfPlane;
    const int regionWidth = Random.Between(1, std::max(1, Width * 2 / 3));
    const int regionHeight = Random.Between(1, std::max(1, Height * 2 / 3));
    region.Left = Random.Between(-regionWidth / 2, Width - 1);
    region.Top = Random.Between(-regionHeight / 2, Height - 1);
    region.Right = region.Left + regionWidth;
    region.Bottom = region.Top + regionHeight;
    region.EdgeColumn = Random.Between(0, Width);
    region.EdgeSlope = Random.Between(-512, 512);

    const int look = Random.Between(0, 15);
    if (look < 3) {
        region.Colour = FlatColour(255, 255, 255);
        region.Noisy = false;
    } else if (look < 5) {
        region.Colour = FlatColour(0, 0, 0);
        region.Noisy = false;
    } else if (look < 7) {
        // A clipped colour: one channel at its end, as a red light or a blue sky overexposed.
        region.Colour = FlatColour(Random.Between(0, 255), Random.Between(0, 255), Random.Between(0, 255));
        region.Colour.Base[Random.Between(0, 2)] = std::int64_t(Random.OneIn(2) ? 255 : 0) << 16;
        region.Noisy = false;
    } else {
        region.Colour = DrawGradient(Random, Width, Height, 160);
    }
    if (Random.OneIn(4)) {
        region.Pattern = Random.OneIn(2) ? TPattern::Stripes : TPattern::Checks;
        region.Period = Random.Between(1, 3);
        region.Vertical = Random.OneIn(2);
        region.Second = DrawGradient(Random, Width, Height, 60);
    }
    return region;
}

}  // namespace

void FillPhotoLike(std::uint8_t* TopRow, std::ptrdiff_t RowStep, int Width, int Height, std::uint64_t Seed)
{
    if (Width <= 0 || Height <= 0)
        return;
    std::uint64_t mix = Seed;
    TPhotoRandom random(SplitMix64(mix));
    const TGradient background = DrawGradient(random, Width, Height, 255);
    const int noiseAmplitude = random.Between(0, 6);
    std::vector<TRegion> regions(std::size_t(random.Between(3, 9)));
    for (TRegion& region : regions) region = DrawRegion(random, Width, Height);
    const std::uint64_t noiseSeed = random.Next();

    std::vector<std::int8_t> noise(std::size_t(Width) * 3);
    for (int y = 0; y < Height; ++y) {
        std::uint8_t* row = TopRow + std::ptrdiff_t(y) * RowStep;
        // Each row's noise from its own stream, so that the picture does not depend on the
        // order its rows are drawn in.
        std::uint64_t noiseState = noiseSeed ^ (std::uint64_t(y) * 0xD1B54A32D192ED03ull);
        for (std::size_t i = 0; i < noise.size(); i += 3) {
            const std::uint64_t draw = SplitMix64(noiseState);
            for (std::size_t channel = 0; channel < 3; ++channel)
                noise[i + channel] =
                    std::int8_t(int((draw >> (channel * 16)) % std::uint64_t(2 * noiseAmplitude + 1)) - noiseAmplitude);
        }
        for (int x = 0; x < Width; ++x) {
            std::uint8_t* pixel = row + std::size_t(x) * 4;
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = background.At(channel, x, y, noise[std::size_t(x) * 3 + std::size_t(channel)]);
            pixel[3] = 255;
        }
        for (const TRegion& region : regions) {
            int first = 0, end = 0;
            SpanOf(region, y, Width, first, end);
            for (int x = first; x < end; ++x) {
                bool second = false;
                if (region.Pattern == TPattern::Stripes)
                    second = ((region.Vertical ? x : y) / region.Period) % 2 != 0;
                else if (region.Pattern == TPattern::Checks)
                    second = (x / region.Period + y / region.Period) % 2 != 0;
                const TGradient& colour = second ? region.Second : region.Colour;
                std::uint8_t* pixel = row + std::size_t(x) * 4;
                for (int channel = 0; channel < 3; ++channel)
                    pixel[channel] =
                        colour.At(channel, x, y, region.Noisy ? noise[std::size_t(x) * 3 + std::size_t(channel)] : 0);
            }
        }
    }
}

std::unique_ptr<TBitmap> MakePhotoLikeBitmap(int Width, int Height, std::uint64_t Seed)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetHeight(Height);
    bitmap->SetWidth(Width);
    if (Width > 0 && Height > 0) {
        const std::ptrdiff_t step = Height > 1 ? bitmap->ScanLine(1) - bitmap->ScanLine(0) : 0;
        FillPhotoLike(bitmap->ScanLine(0), step, Width, Height, Seed);
    }
    return bitmap;
}
