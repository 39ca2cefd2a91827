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
    Benchmark,       // the benchmark set's own factor for the size
};

// What part of a run a case belongs to: most cases are drawn freely; the others stand at fixed
// case numbers (see CaseShapeOf), so that every run of the default length holds them all.
enum class TCaseShape {
    Drawn,        // sides 1 to 300 (often 1 to 6), now and then 1000-4000 by 1-6
    SmallGrid,    // one of the 16 x 16 sizes from 1 x 1 to 16 x 16
    Benchmark,    // one of the benchmark set's seven sizes, at its factor in the first round
    Large,        // up to 4000 x 3000, its size held to a bound on the work it takes
    Concurrency,  // 32-128 a side: also called from several threads at once
};

struct TDeepCase {
    int Width = 0;
    int Height = 0;
    float ScaleFactor = 1.0f;
    TFactorKind FactorKind = TFactorKind::One;
    TCaseShape Shape = TCaseShape::Drawn;
    bool PhotoLike = false;  // pixels of a photograph's kind (validation/PhotoLike.h), not random bytes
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

// Where the cases of fixed shape stand, by case number. The periods are chosen so that no two
// kinds meet on one number (250 and 100 are multiples of 5, at residues 0, 1 and 2 of it) and a
// default run of 2000 cases holds all 256 small sizes, 8 large cases and 20 concurrency cases.
inline constexpr std::uint64_t kSmallGridPeriod = 5;
inline constexpr std::uint64_t kSmallGridOffset = 2;
inline constexpr int kSmallGridSide = 16;
inline constexpr std::uint64_t kLargeCasePeriod = 250;
inline constexpr std::uint64_t kLargeCaseOffset = 125;
inline constexpr std::uint64_t kConcurrencyCasePeriod = 100;
inline constexpr std::uint64_t kConcurrencyCaseOffset = 51;
// Of every eight large cases, the first seven take the benchmark set's sizes in its order; the
// eighth is drawn up to kLargeCaseMaxWidth x kLargeCaseMaxHeight.
inline constexpr int kLargeCaseRound = 8;
inline constexpr int kLargeCaseMaxWidth = 4000;
inline constexpr int kLargeCaseMaxHeight = 3000;
// The most work a drawn large case may take (see CaseWork): a 4000 x 3000 source at 2.0. A
// source near factor 1 takes nine reads a result pixel and is drawn smaller, so that a default
// run of the eleven stays within its few CPU-seconds whatever its seed.
inline constexpr std::uint64_t kLargeCaseWorkLimit = 4000ull * 3000ull * 10ull / 4ull;

// The shape of case number Index, which only depends on the number.
TCaseShape CaseShapeOf(std::uint64_t Index);

// The pixel reads and writes the reference makes for a source of that size at that factor
// (without the border's cheaper copies): result pixels times (box pixels + 1).
std::uint64_t CaseWork(int Width, int Height, float ScaleFactor);

// Case number Index of Seed, of the shape CaseShapeOf gives: a factor of one of the kinds above
// (the benchmark's own for its sizes in their first round), and pixels that are random in every
// byte, or photo-like for half of the benchmark and large cases.
TDeepCase GenerateCase(std::uint64_t Seed, std::uint64_t Index);
// A case of Case's size, factor and shape with pixels of its own, random in every byte: the
// Sibling-th (from 0) of case Index of Seed. Calls on different pictures at once show a race
// that calls on one picture hide, where every thread writes the same bytes into shared memory.
TDeepCase SiblingCase(const TDeepCase& Case, std::uint64_t Seed, std::uint64_t Index, int Sibling);
// The same case without its pixels (Pixels stays empty): its size, factor, shape and content
// kind, at a fraction of the cost.
TDeepCase GenerateCaseShape(std::uint64_t Seed, std::uint64_t Index);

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
