/*
 * Checks the generator of test cases: a seed and a case number alone must fix a case, and a run
 * must hold the mix of sizes, factors and contents that the validation relies on. The distribution
 * tests loop over case numbers, count what was drawn and compare the totals with lower bounds or
 * exact numbers after the loop. Where pixels do not matter they ask for the shape alone, which one
 * test shows to equal the full case. The last tests turn cases into bitmaps and text and check
 * that bytes and factors survive.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "benchmark/Benchmark.h"
#include "deepvalidation/DeepCase.h"
#include "deepvalidation/DeepValidation.h"

namespace {

constexpr int kDrawn = 2000;

// Changing either argument by one must change the pixels, since a generator that ignored the seed
// or the number would still pass the equalities. Only pixels are compared there, because two
// different cases may well share a size or a factor.
TEST(DeepCase, TheSameSeedAndNumberGiveTheSameCase)
{
    const TDeepCase a = GenerateCase(42, 17), b = GenerateCase(42, 17);
    EXPECT_EQ(a.Width, b.Width);
    EXPECT_EQ(a.Height, b.Height);
    EXPECT_EQ(a.ScaleFactor, b.ScaleFactor);
    EXPECT_EQ(a.Pixels, b.Pixels);
    EXPECT_NE(GenerateCase(42, 18).Pixels, a.Pixels);
    EXPECT_NE(GenerateCase(43, 17).Pixels, a.Pixels);
}

TEST(DeepCase, ACaseOfAGivenSeedIsTheSameOnEveryMachine)
{
    // Pinned, so that a seed printed by one build repeats on another: the generator owns all
    // its arithmetic. A change here changes every reported seed's cases.
    const TDeepCase drawn = GenerateCase(1, 0);
    EXPECT_EQ(drawn.Width, 2966);
    EXPECT_EQ(drawn.Height, 4);
    EXPECT_EQ(drawn.ScaleFactor, 5.25f);
}

// The counts leave out the cases of fixed shape while the bounds are fractions of all kDrawn
// cases, so each kind of factor needs 2000 / 25 = 80 cases from the drawn ones alone.
TEST(DeepCase, DrawsEveryKindOfFactorAndSideInTheWantedShares)
{
    std::map<TFactorKind, int> kinds;
    int smallSide = 0, longOrTall = 0, nearOutputTies = 0, nearSampleTies = 0, fourthBytesVary = 0;
    for (int index = 0; index < kDrawn; ++index) {
        const TDeepCase drawn = GenerateCase(9, std::uint64_t(index));
        SCOPED_TRACE(DescribeCase(drawn));
        ASSERT_GE(drawn.Width, 1);
        ASSERT_GE(drawn.Height, 1);
        ASSERT_EQ(drawn.Pixels.size(), std::size_t(drawn.Width) * std::size_t(drawn.Height) * 4);
        // The cases of fixed shape have tests of their own below.
        if (drawn.Shape != TCaseShape::Drawn)
            continue;
        ++kinds[drawn.FactorKind];
        // One side of 1000 or more makes a case long, and its other side may then be 6 at most,
        // which keeps it to 4000 x 6 = 24,000 pixels. A side from 301 to 999 fits neither branch:
        // 500 x 4 fails the limit of 300.
        const bool isLong = drawn.Width >= 1000 || drawn.Height >= 1000;
        if (isLong) {
            ++longOrTall;
            EXPECT_LE(std::max(drawn.Width, drawn.Height), 4000);
            EXPECT_LE(std::min(drawn.Width, drawn.Height), 6);
        } else {
            EXPECT_LE(std::max(drawn.Width, drawn.Height), 300);
        }
        smallSide += std::min(drawn.Width, drawn.Height) <= 6 ? 1 : 0;

        ASSERT_TRUE(drawn.ScaleFactor >= 1.0f && std::isfinite(drawn.ScaleFactor));
        switch (drawn.FactorKind) {
            case TFactorKind::One:
                EXPECT_EQ(drawn.ScaleFactor, 1.0f);
                break;
            case TFactorKind::JustAboveOne:
                EXPECT_GT(drawn.ScaleFactor, 1.0f);
                EXPECT_LT(drawn.ScaleFactor, 1.01f);
                break;
            case TFactorKind::Uniform:
                EXPECT_LE(drawn.ScaleFactor, 400.0f);
                break;
            case TFactorKind::OutputSizeTie:
                // One side on a tie is enough, so the smaller distance counts: a width of 5 at
                // factor 2 gives 2.5, whatever the height.
                nearOutputTies += std::min(QuotientTieDistance(drawn.Width, drawn.ScaleFactor),
                                           QuotientTieDistance(drawn.Height, drawn.ScaleFactor)) <= kNearTieDistance;
                break;
            case TFactorKind::SamplePointTie: {
                bool near = false;
                // Sample points are multiples of the factor, so this looks for a c whose product
                // lies near a half, such as 3 * 2.5 = 7.5, and stops at the first. It starts at 1
                // because 0 times the factor is never a tie.
                for (int c = 1; c < std::max(drawn.Width, drawn.Height) && !near; ++c)
                    near = ProductTieDistance(c, drawn.ScaleFactor) <= kNearTieDistance;
                nearSampleTies += near;
                break;
            }
            case TFactorKind::Simple:
                // Simple factors are whole quarters: 5.25 * 4 = 21 passes, while 2.7 * 4 is about
                // 10.8 and fails.
                EXPECT_EQ(drawn.ScaleFactor * 4, std::floor(drawn.ScaleFactor * 4));
                break;
            case TFactorKind::Benchmark:
                ADD_FAILURE() << "a drawn case with the benchmark's factor";
                break;
        }
        // Byte 7 is the fourth byte of the second pixel and byte 3 that of the first. A picture of
        // one pixel never enters the loop, and the break counts a case once.
        for (std::size_t i = 7; i < drawn.Pixels.size(); i += 4)
            if (drawn.Pixels[i] != drawn.Pixels[3]) {
                ++fourthBytesVary;
                break;
            }
    }
    for (const TFactorKind kind : {TFactorKind::One, TFactorKind::Simple, TFactorKind::JustAboveOne,
                                   TFactorKind::Uniform, TFactorKind::OutputSizeTie, TFactorKind::SamplePointTie})
        EXPECT_GE(kinds[kind], kDrawn / 25) << "kind " << int(kind);
    EXPECT_GE(smallSide, kDrawn / 5);
    EXPECT_GE(longOrTall, kDrawn / 60);
    // The search finds a tie within 1e-6 for nearly every case that asks for one.
    EXPECT_GE(nearOutputTies, kinds[TFactorKind::OutputSizeTie] * 95 / 100);
    // The multiplication has to come before the division: in integers 90 / 100 is 0, and the check
    // could no longer fail.
    EXPECT_GE(nearSampleTies, kinds[TFactorKind::SamplePointTie] * 90 / 100);
    EXPECT_GE(fourthBytesVary, kDrawn / 2);
}

// The set drops repeats, so it reaches 16 x 16 = 256 only if each pair came up at least once, with
// 3 x 5 and 5 x 3 counted apart.
TEST(DeepCase, EveryWidthAndHeightFrom1To16ComesUpInEveryDefaultRun)
{
    for (const std::uint64_t seed : {0u, 1u, 977u}) {
        std::set<std::pair<int, int>> sizes;
        for (int index = 0; index < kDefaultDeepCases; ++index) {
            const TDeepCase shape = GenerateCaseShape(seed, std::uint64_t(index));
            if (shape.Width <= kSmallGridSide && shape.Height <= kSmallGridSide)
                sizes.emplace(shape.Width, shape.Height);
        }
        EXPECT_EQ(sizes.size(), std::size_t(kSmallGridSide * kSmallGridSide)) << "seed " << seed;
    }
}

TEST(DeepCase, ADefaultRunHoldsTheBenchmarkSizesAtTheirFactorsALargePictureAndTwentyConcurrencyCases)
{
    std::map<TCaseShape, int> shapes;
    std::set<std::pair<int, int>> benchmarkSizes;
    int photographs = 0;
    for (int index = 0; index < kDefaultDeepCases; ++index) {
        const TDeepCase shape = GenerateCaseShape(4, std::uint64_t(index));
        SCOPED_TRACE("case " + std::to_string(index) + ": " + DescribeCase(shape));
        ++shapes[shape.Shape];
        photographs += shape.PhotoLike ? 1 : 0;
        switch (shape.Shape) {
            case TCaseShape::Benchmark: {
                // The number of sizes seen so far is the index of the next expected bitmap. This
                // needs the benchmark cases to come up in the order of kBenchmarkSet and their
                // sizes to differ: a repeated size would not grow the set, and the next case would
                // be compared with the wrong entry.
                const auto& bitmap = kBenchmarkSet[benchmarkSizes.size()];
                EXPECT_EQ(shape.Width, bitmap.Width);
                EXPECT_EQ(shape.Height, bitmap.Height);
                EXPECT_EQ(shape.ScaleFactor, bitmap.ScaleFactor);
                benchmarkSizes.emplace(shape.Width, shape.Height);
                break;
            }
            case TCaseShape::Large:
                EXPECT_GE(shape.Width * shape.Height, 200'000);
                EXPECT_TRUE(shape.PhotoLike);
                break;
            case TCaseShape::Concurrency:
                EXPECT_GE(std::min(shape.Width, shape.Height), 32);
                EXPECT_LE(std::max(shape.Width, shape.Height), 128);
                break;
            case TCaseShape::SmallGrid:
            case TCaseShape::Drawn:
                EXPECT_FALSE(shape.PhotoLike);
                break;
        }
    }
    // No two kinds of fixed shape meet on one case number, so each has all its cases.
    EXPECT_EQ(shapes[TCaseShape::SmallGrid], kDefaultDeepCases / 5);
    EXPECT_EQ(shapes[TCaseShape::Benchmark], 7);
    EXPECT_EQ(shapes[TCaseShape::Large], 1);
    EXPECT_EQ(shapes[TCaseShape::Concurrency], kDefaultDeepCases / 100);
    EXPECT_EQ(benchmarkSizes.size(), kBenchmarkSet.size());
    // Both contents at the large sizes: four of the seven benchmark sizes and the largest.
    EXPECT_EQ(photographs, 5);
}

TEST(DeepCase, ALargeCaseReachesFourThousandByThreeThousandButNeverPastItsWorkLimit)
{
    // The assertion on Shape in the loop guards this arithmetic, so a change to the constants
    // shows up there and not as a puzzling size.
    const std::uint64_t largeIndex = kLargeCaseOffset + kLargeCasePeriod * (kLargeCaseRound - 1);
    int aboveSixMegapixels = 0;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        const TDeepCase shape = GenerateCaseShape(seed, largeIndex);
        SCOPED_TRACE(DescribeCase(shape));
        ASSERT_EQ(shape.Shape, TCaseShape::Large);
        EXPECT_LE(shape.Width, kLargeCaseMaxWidth);
        EXPECT_LE(shape.Height, kLargeCaseMaxHeight);
        EXPECT_LE(CaseWork(shape.Width, shape.Height, shape.ScaleFactor), kLargeCaseWorkLimit);
        aboveSixMegapixels += shape.Width * shape.Height > 6'000'000 ? 1 : 0;
    }
    // One seed in ten has to give a really large picture. Without this lower bound a generator
    // that kept each large case small would pass the upper limits above.
    EXPECT_GE(aboveSixMegapixels, 30);
    // The work of the bound itself, worked out by hand: 2000 x 1500 result pixels, boxes of 9.
    EXPECT_EQ(CaseWork(4000, 3000, 2.0f), 2000ull * 1500ull * 10ull);
    EXPECT_EQ(CaseWork(4000, 3000, 2.0f), kLargeCaseWorkLimit);
}

// Tests that look at shapes only, such as the one on sizes from 1 to 16, say something about the
// real cases only because of this equality.
TEST(DeepCase, TheShapeOfACaseWithoutItsPixelsIsTheCaseItself)
{
    for (const std::uint64_t index : {0u, 2u, 51u, 125u, 1875u}) {
        const TDeepCase full = GenerateCase(8, index), shape = GenerateCaseShape(8, index);
        SCOPED_TRACE(DescribeCase(full));
        EXPECT_EQ(shape.Width, full.Width);
        EXPECT_EQ(shape.Height, full.Height);
        EXPECT_EQ(shape.ScaleFactor, full.ScaleFactor);
        EXPECT_EQ(shape.Shape, full.Shape);
        EXPECT_EQ(shape.PhotoLike, full.PhotoLike);
        EXPECT_TRUE(shape.Pixels.empty());
        if (full.PhotoLike) {
            for (std::size_t i = 3; i < full.Pixels.size(); i += 4) ASSERT_EQ(full.Pixels[i], 255);
        }
    }
}

TEST(DeepCase, TheFactorTextReadsBackAsTheSameFloat)
{
    for (int index = 0; index < kDrawn; ++index) {
        const float factor = GenerateCase(3, std::uint64_t(index)).ScaleFactor;
        const std::string text = FactorText(factor);
        float back = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), back);
        // Both conditions are needed: from_chars stops without an error at the first character it
        // cannot use, so trailing rubbish shows only in the end pointer.
        ASSERT_TRUE(error == std::errc() && end == text.data() + text.size()) << text;
        ASSERT_EQ(back, factor) << text;
    }
    EXPECT_EQ(FactorText(2.0f), "2");
    EXPECT_EQ(FactorText(2.7f), "2.7");
    // This is the next float above 1. Fewer digits, such as 1.000000, would read back as 1 itself.
    EXPECT_EQ(FactorText(1.0f + 0x1.0p-23f), "1.0000001");
}

TEST(DeepCase, TheSourceBitmapHoldsEveryByteAndAChangeIsSeen)
{
    const TDeepCase drawn = GenerateCase(5, 2);
    const auto source = MakeSourceBitmap(drawn);
    ASSERT_EQ(source->PixelFormat(), pf32bit);
    ASSERT_EQ(source->Width(), drawn.Width);
    ASSERT_EQ(source->Height(), drawn.Height);
    EXPECT_TRUE(SourceMatchesCase(*source, drawn));
    // Row 0 is the top row of the case.
    EXPECT_EQ(source->ScanLine(0)[3], drawn.PixelAt(0, 0)[3]);

    // This is the last byte of the last row, changed by a single bit, so a comparison that stops
    // short of the end would miss it.
    source->ScanLine(drawn.Height - 1)[std::size_t(drawn.Width) * 4 - 1] ^= 1;  // a fourth byte too
    EXPECT_FALSE(SourceMatchesCase(*source, drawn));
    const auto resized = MakeSourceBitmap(drawn);
    resized->SetWidth(drawn.Width + 1);
    EXPECT_FALSE(SourceMatchesCase(*resized, drawn));
}

TEST(DeepCase, SmallCasesAreDescribedWithTheirPixels)
{
    TDeepCase small;
    small.Width = 2;
    small.Height = 2;
    small.ScaleFactor = 2.5f;
    small.Pixels = {1, 2, 3, 9, 4, 5, 6, 9, 7, 8, 9, 9, 10, 11, 12, 9};
    EXPECT_EQ(DescribeCase(small), "2x2, factor 2.5, pixels as blue,green,red row by row: 1,2,3 4,5,6; 7,8,9 10,11,12");
    EXPECT_EQ(DescribeCase(small, true),
              "2x2, factor 2.5, pixels as blue,green,red,fourth byte row by row: 1,2,3,9 4,5,6,9; 7,8,9,9 10,11,12,9");
    // Pixels still holds the 16 bytes of the 2 x 2 case, where 17 x 1 would need 68, so the
    // description must leave them alone at this width.
    small.Width = 17;
    small.Height = 1;
    EXPECT_EQ(DescribeCase(small), "17x1, factor 2.5");
}

}  // namespace
