#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>

#include "TestCases.h"
#include "deepvalidation/DeepCase.h"
#include "deepvalidation/Shrink.h"

namespace {

// Checks by hand: the shrinker only ever sees whether a case fails, so any rule on the case
// will do, and the smallest failing case can be worked out on paper.
TFailureCheck FailsWhen(std::function<bool(const TDeepCase&)> Rule)
{
    return [Rule](const TDeepCase& Case) -> std::optional<TDeepMismatch> {
        if (!Rule(Case))
            return std::nullopt;
        TDeepMismatch mismatch;
        mismatch.Candidate = std::to_string(Case.Width) + "x" + std::to_string(Case.Height);
        return mismatch;
    };
}

TShrunkCase Shrink(const TDeepCase& Case, const TFailureCheck& Check)
{
    const auto mismatch = Check(Case);
    EXPECT_TRUE(mismatch.has_value()) << "the starting case must fail";
    return ShrinkFailingCase(Case, *mismatch, Check);
}

std::size_t DistinctPixels(const TDeepCase& Case)
{
    std::set<std::uint32_t> words;
    for (std::size_t i = 0; i < Case.Pixels.size(); i += 4) {
        std::uint32_t word;
        std::memcpy(&word, Case.Pixels.data() + i, 4);
        words.insert(word);
    }
    return words.size();
}

TEST(Shrink, AFailureOfAnyCaseShrinksToOnePixelOfZerosAtFactorOne)
{
    const TShrunkCase shrunk = Shrink(PatternCase(300, 200, 7.3f), FailsWhen([](const TDeepCase&) { return true; }));
    EXPECT_EQ(shrunk.Case.Width, 1);
    EXPECT_EQ(shrunk.Case.Height, 1);
    EXPECT_EQ(shrunk.Case.ScaleFactor, 1.0f);
    EXPECT_EQ(shrunk.Case.Pixels, (std::vector<std::uint8_t>{0, 0, 0, 255}));
    EXPECT_FALSE(shrunk.FourthByteMatters);
    EXPECT_EQ(shrunk.Mismatch.Candidate, "1x1");
}

TEST(Shrink, KeepsTheFactorSimplestAmongTheFailingOnes)
{
    // Shorter decimal text first: 3 is simpler than 2.5.
    const TShrunkCase shrunk = Shrink(PatternCase(40, 40, 2.7182817f),
                                      FailsWhen([](const TDeepCase& Case) { return Case.ScaleFactor >= 2.5f; }));
    EXPECT_EQ(shrunk.Case.ScaleFactor, 3.0f);
    EXPECT_EQ(shrunk.Case.Width * shrunk.Case.Height, 1);
}

TEST(Shrink, KeepsTheTwoColoursAFailureNeedsAndSimplifiesTheirChannels)
{
    // Fails while the pixels in columns 1 and 2 of the top row differ.
    const TShrunkCase shrunk =
        Shrink(PatternCase(50, 30, 1.0f), FailsWhen([](const TDeepCase& Case) {
                   return Case.Width >= 3 && std::memcmp(Case.PixelAt(1, 0), Case.PixelAt(2, 0), 3) != 0;
               }));
    EXPECT_EQ(shrunk.Case.Width, 3);
    EXPECT_EQ(shrunk.Case.Height, 1);
    EXPECT_EQ(DistinctPixels(shrunk.Case), 2u);
    // Every channel is 0 but one channel of one pixel, which is 1.
    int sum = 0;
    for (std::size_t i = 0; i < shrunk.Case.Pixels.size(); ++i)
        if (i % 4 != 3)
            sum += shrunk.Case.Pixels[i];
    EXPECT_EQ(sum, 1);
}

TEST(Shrink, ReducesSidesBeyondTheTinySizesWhenTheFailureNeedsThem)
{
    const TShrunkCase shrunk =
        Shrink(PatternCase(300, 300, 1.5f),
               FailsWhen([](const TDeepCase& Case) { return Case.Width >= 20 && Case.Width * Case.Height >= 100; }));
    EXPECT_EQ(shrunk.Case.Width, 20);
    EXPECT_EQ(shrunk.Case.Height, 5);
}

TEST(Shrink, FindsTheCropThatHoldsAFaultFarFromTheCorner)
{
    // Fails while the picture still holds the source's pixel (250, 120): a crop of either side.
    const TDeepCase original = PatternCase(300, 200, 1.0f);
    std::uint8_t marker[4];
    std::memcpy(marker, original.PixelAt(250, 120), 4);
    const TShrunkCase shrunk = Shrink(original, FailsWhen([&](const TDeepCase& Case) {
                                          for (int y = 0; y < Case.Height; ++y)
                                              for (int x = 0; x < Case.Width; ++x)
                                                  if (std::memcmp(Case.PixelAt(x, y), marker, 3) == 0)
                                                      return true;
                                          return false;
                                      }));
    EXPECT_LE(shrunk.Case.Width * shrunk.Case.Height, 4);
}

TEST(Shrink, SaysSoWhenTheFailureNeedsTheFourthByte)
{
    const TShrunkCase shrunk = Shrink(PatternCase(5, 5, 1.0f), FailsWhen([](const TDeepCase& Case) {
                                          for (std::size_t i = 3; i < Case.Pixels.size(); i += 4)
                                              if (Case.Pixels[i] != 255)
                                                  return true;
                                          return false;
                                      }));
    EXPECT_TRUE(shrunk.FourthByteMatters);
    EXPECT_EQ(shrunk.Case.Width * shrunk.Case.Height, 1);
    EXPECT_NE(shrunk.Case.Pixels[3], 255);
}

TEST(Shrink, StopsAtItsCheckLimitWithAFailingCase)
{
    int checks = 0;
    const TFailureCheck check = [&](const TDeepCase& Case) -> std::optional<TDeepMismatch> {
        ++checks;
        return Case.Width >= 37 ? std::optional<TDeepMismatch>(TDeepMismatch{}) : std::nullopt;
    };
    const TShrunkCase shrunk = ShrinkFailingCase(PatternCase(300, 300, 1.0f), TDeepMismatch{}, check, 10);
    EXPECT_EQ(checks, 10);
    EXPECT_EQ(shrunk.Checks, 10);
    EXPECT_GE(shrunk.Case.Width, 37);
}

TEST(Shrink, TheSameFailureShrinksToTheSameCase)
{
    const auto check = FailsWhen([](const TDeepCase& Case) { return Case.Width % 7 == 3 && Case.ScaleFactor > 1.2f; });
    const TShrunkCase a = Shrink(PatternCase(143, 61, 3.3f), check);
    const TShrunkCase b = Shrink(PatternCase(143, 61, 3.3f), check);
    EXPECT_EQ(a.Case.Width, b.Case.Width);
    EXPECT_EQ(a.Case.Height, b.Case.Height);
    EXPECT_EQ(a.Case.ScaleFactor, b.Case.ScaleFactor);
    EXPECT_EQ(a.Case.Pixels, b.Case.Pixels);
    EXPECT_EQ(a.Checks, b.Checks);
}

TEST(Shrink, FactorsAreOrderedByTheirShortestText)
{
    EXPECT_TRUE(IsSimplerFactor(3.0f, 2.5f));
    EXPECT_TRUE(IsSimplerFactor(2.0f, 3.0f));
    EXPECT_TRUE(IsSimplerFactor(2.5f, 2.7f));
    EXPECT_TRUE(IsSimplerFactor(2.7f, 1.0f + 0x1.0p-23f));
    EXPECT_FALSE(IsSimplerFactor(2.0f, 2.0f));
}

}  // namespace

// Where each check starts a process, a failure that needs a long side (a path for wide pictures)
// is brought to that side within the few hundred checks such a shrink may make, not left near
// the case it started from.
TEST(Shrink, WithoutTinySizesFirstAFailureThatNeedsALongSideReachesItWithinTheFaultCheckLimit)
{
    const TFailureCheck check = FailsWhen([](const TDeepCase& Case) { return Case.Width > 1000; });
    const TDeepCase original = PatternCase(2966, 4, 5.25f);
    const TShrunkCase shrunk =
        ShrinkFailingCase(original, *check(original), check, kFaultShrinkCheckLimit, /*TinySizesFirst=*/false);
    EXPECT_LT(shrunk.Checks, kFaultShrinkCheckLimit);
    EXPECT_EQ(shrunk.Case.Width, 1001);
    EXPECT_EQ(shrunk.Case.Height, 1);
    EXPECT_EQ(shrunk.Case.ScaleFactor, 1.0f);
}

// A side that passed at one factor may fail at another: a simpler factor found later gets every
// side tried again.
TEST(Shrink, WithoutTinySizesFirstASideThatPassedAtAnotherFactorIsTriedAgain)
{
    // Fails at factor 1 from one row on, at other factors only from four rows on.
    const TFailureCheck check = FailsWhen([](const TDeepCase& Case) {
        return Case.Width >= 3 && (Case.ScaleFactor == 1.0f ? Case.Height >= 1 : Case.Height >= 4);
    });
    const TDeepCase original = PatternCase(40, 40, 2.5f);
    const TShrunkCase shrunk =
        ShrinkFailingCase(original, *check(original), check, kFaultShrinkCheckLimit, /*TinySizesFirst=*/false);
    EXPECT_EQ(shrunk.Case.ScaleFactor, 1.0f);
    EXPECT_EQ(shrunk.Case.Width, 3);
    EXPECT_EQ(shrunk.Case.Height, 1);
}
