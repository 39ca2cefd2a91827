#include "validation/SyntheticPictures.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

// SplitMix64, written out so that a seed draws the same picture with every standard library.
std::uint64_t Mix(std::uint64_t Value)
{
    Value = (Value ^ (Value >> 30)) * 0xBF58476D1CE4E5B9ull;
    Value = (Value ^ (Value >> 27)) * 0x94D049BB133111EBull;
    return Value ^ (Value >> 31);
}

class TDraws {
public:
    explicit TDraws(std::uint64_t Seed) : state_(Seed) {}
    std::uint64_t Next() { return Mix(state_ += 0x9E3779B97F4A7C15ull); }
    // From Low to High, both included.
    std::int64_t Between(std::int64_t Low, std::int64_t High)
    {
        return Low + std::int64_t(Next() % std::uint64_t(High - Low + 1));
    }

private:
    std::uint64_t state_;
};

constexpr int kChannels = 3;
// Gradients are kept in 1/1024 of a channel step per pixel.
constexpr std::int64_t kGradientScale = 1024;

// A colour that changes linearly across the picture.
struct TGradient {
    std::array<std::int64_t, kChannels> Base{};
    std::array<std::int64_t, kChannels> PerColumn{};
    std::array<std::int64_t, kChannels> PerRow{};

    std::int64_t At(int Channel, std::int64_t X, std::int64_t Y) const
    {
        return Base[std::size_t(Channel)] +
               (PerColumn[std::size_t(Channel)] * X + PerRow[std::size_t(Channel)] * Y) / kGradientScale;
    }
};

// Up to Swing channel steps from one side of the picture to the other.
TGradient DrawGradient(TDraws& Draws, int Width, int Height, std::int64_t Swing)
{
    TGradient gradient;
    for (std::size_t c = 0; c < kChannels; ++c) {
        gradient.Base[c] = Draws.Between(0, 255);
        gradient.PerColumn[c] = Draws.Between(-Swing, Swing) * kGradientScale / std::max(Width, 1);
        gradient.PerRow[c] = Draws.Between(-Swing, Swing) * kGradientScale / std::max(Height, 1);
    }
    return gradient;
}

enum class TShapeKind { Rectangle, Disc, HalfPlane, Line };

// A region with an edge of its own, filled with its own gradient. Later shapes lie over earlier
// ones, so that edges cross and meet as they do where objects overlap.
struct TShape {
    TShapeKind Kind = TShapeKind::Rectangle;
    std::int64_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // rectangle; disc: centre and radius
    std::int64_t A = 0, B = 0, C = 0, Reach = 0;            // half plane A x + B y < C; line |A x + B y - C| <= Reach
    TGradient Fill;

    bool Contains(std::int64_t X, std::int64_t Y) const
    {
        switch (Kind) {
            case TShapeKind::Rectangle:
                return X >= Left && X < Right && Y >= Top && Y < Bottom;
            case TShapeKind::Disc:
                return (X - Left) * (X - Left) + (Y - Top) * (Y - Top) <= Right * Right;
            case TShapeKind::HalfPlane:
                return A * X + B * Y < C;
            case TShapeKind::Line:
                return std::llabs(A * X + B * Y - C) <= Reach;
        }
        return false;
    }
};

TShape DrawShape(TDraws& Draws, int Width, int Height)
{
    TShape shape;
    shape.Kind = TShapeKind(Draws.Between(0, 3));
    const std::int64_t x = Draws.Between(0, std::max(Width - 1, 0));
    const std::int64_t y = Draws.Between(0, std::max(Height - 1, 0));
    const std::int64_t side = std::max(Width, Height);
    switch (shape.Kind) {
        case TShapeKind::Rectangle:
            shape.Left = x;
            shape.Top = y;
            shape.Right = x + Draws.Between(1, std::max<std::int64_t>(Width / 2, 1));
            shape.Bottom = y + Draws.Between(1, std::max<std::int64_t>(Height / 2, 1));
            break;
        case TShapeKind::Disc:
            shape.Left = x;
            shape.Top = y;
            shape.Right = Draws.Between(1, std::max<std::int64_t>(side / 3, 1));
            break;
        case TShapeKind::HalfPlane:
        case TShapeKind::Line:
            shape.A = Draws.Between(-1000, 1000);
            shape.B = Draws.Between(-1000, 1000);
            if (shape.A == 0 && shape.B == 0)
                shape.A = 1;
            shape.C = shape.A * x + shape.B * y;
            // One to three pixels wide, measured across the steeper axis.
            shape.Reach = Draws.Between(1, 3) * std::max(std::llabs(shape.A), std::llabs(shape.B)) / 2;
            break;
    }
    // Regions with fine texture of their own, lines of hard contrast.
    shape.Fill = DrawGradient(Draws, Width, Height, shape.Kind == TShapeKind::Line ? 20 : 120);
    return shape;
}

std::uint8_t Clamped(std::int64_t Value)
{
    return std::uint8_t(std::clamp<std::int64_t>(Value, 0, 255));
}

}  // namespace

void DrawRandomPicture(TBitmap& Bitmap, std::uint64_t Seed)
{
    TDraws draws(Seed);
    for (int y = 0; y < Bitmap.Height(); ++y) {
        std::uint8_t* row = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x) {
            const std::uint64_t bits = draws.Next();
            for (int byte = 0; byte < 4; ++byte) row[x * 4 + byte] = std::uint8_t(bits >> (8 * byte));
        }
    }
}

void DrawPhotoLikePicture(TBitmap& Bitmap, std::uint64_t Seed)
{
    const int width = Bitmap.Width();
    const int height = Bitmap.Height();
    TDraws draws(Seed);
    const TGradient background = DrawGradient(draws, width, height, 200);

    // A slow wave across the background, as light falls across a wall.
    const std::int64_t waveX = draws.Between(-64, 64);
    const std::int64_t waveY = draws.Between(-64, 64);
    const std::int64_t wavePeriod = draws.Between(40, 400) * 64;
    std::array<std::int64_t, kChannels> waveDepth{};
    for (auto& depth : waveDepth) depth = draws.Between(0, 60);

    std::vector<TShape> shapes(std::size_t(draws.Between(4, 12)));
    for (TShape& shape : shapes) shape = DrawShape(draws, width, height);
    const std::int64_t noise = draws.Between(2, 12);
    const std::uint64_t noiseSeed = draws.Next();

    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = Bitmap.ScanLine(y);
        for (int x = 0; x < width; ++x) {
            const TGradient* fill = &background;
            for (auto shape = shapes.rbegin(); shape != shapes.rend(); ++shape)
                if (shape->Contains(x, y)) {
                    fill = &shape->Fill;
                    break;
                }
            std::int64_t phase = (waveX * x + waveY * y) % wavePeriod;
            if (phase < 0)
                phase += wavePeriod;
            // A triangle wave from -1/2 to +1/2 of the depth.
            const std::int64_t wave2 = std::llabs(2 * phase - wavePeriod);  // 0 .. wavePeriod
            const std::uint64_t grain = Mix(noiseSeed ^ (std::uint64_t(std::uint32_t(y)) << 32 | std::uint32_t(x)));
            for (int c = 0; c < kChannels; ++c) {
                const std::int64_t shade =
                    waveDepth[std::size_t(c)] * wave2 / wavePeriod - waveDepth[std::size_t(c)] / 2;
                const std::int64_t speck = std::int64_t((grain >> (16 * c)) % std::uint64_t(2 * noise + 1)) - noise;
                row[x * 4 + c] = Clamped(fill->At(c, x, y) + shade + speck);
            }
            row[x * 4 + 3] = 255;
        }
    }
}
