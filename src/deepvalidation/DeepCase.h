#pragma once

// One random test case of the deep validation (a source picture and a factor) and the generator
// that draws case number i of a seed. The same seed and index give the same case on every
// machine and with any number of worker threads: the generator owns its arithmetic (no library
// distribution, whose results may differ between standard libraries).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"

// Where a case's factor came from; the near-ties are the ones the fixed validation series miss.
enum class TFactorKind {
    One,             // exactly 1
    Simple,          // a small integer, a half or a quarter (2, 2.5, 1.75)
    JustAboveOne,    // 1 + k x 2^-23: sizes stay, boxes grow to 3 x 3
    Uniform,         // uniform in [1, 400]
    OutputSizeTie,   // side / f within 1e-6 of k + 0.5
    SamplePointTie,  // c x f within 1e-6 of k + 0.5 for a result column or row c
};

struct TDeepCase {
    int Width = 0;
    int Height = 0;
    float ScaleFactor = 1.0f;
    TFactorKind FactorKind = TFactorKind::One;
    // Width x Height pixels of four bytes (blue, green, red, fourth byte), the top row first.
    std::vector<std::uint8_t> Pixels;

    std::uint8_t* PixelAt(int X, int Y)
    {
        return Pixels.data() + (std::size_t(Y) * std::size_t(Width) + std::size_t(X)) * 4;
    }
    const std::uint8_t* PixelAt(int X, int Y) const
    {
        return Pixels.data() + (std::size_t(Y) * std::size_t(Width) + std::size_t(X)) * 4;
    }
};

// How far a near-tie may lie from k + 0.5 to count as one.
inline constexpr long double kNearTieDistance = 1e-6L;

// Case number Index of Seed: sides 1 to 300 (often 1 to 6, now and then 1000-4000 by 1-6), a
// factor of one of the kinds above, every byte of every pixel random.
TDeepCase GenerateCase(std::uint64_t Seed, std::uint64_t Index);

// A new pf32bit bitmap holding the case's pixels (all four bytes).
std::unique_ptr<TBitmap> MakeSourceBitmap(const TDeepCase& Case);

// True when Source still has the case's size, format and every byte of its pixels.
bool SourceMatchesCase(const TBitmap& Source, const TDeepCase& Case);

// The shortest decimal text (full stop) that reads back as exactly this float.
std::string FactorText(float Factor);

// "37x120, factor 2.5" and, for at most 16 pixels, their blue, green and red row by row (and
// their fourth byte, with WithFourthByte).
std::string DescribeCase(const TDeepCase& Case, bool WithFourthByte = false);

// Distance of Numerator / Factor (or Numerator x Factor) from the nearest k + 0.5, in the
// extended precision the implementations compute in.
long double QuotientTieDistance(int Numerator, float Factor);
long double ProductTieDistance(int Multiplier, float Factor);
