#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "timing/TimingAnalysis.h"

namespace {

TTimingResult Result(const std::string& Name, std::vector<double> Scores, std::string Error = {})
{
    TTimingResult result;
    result.Name = Name;
    result.Scores = std::move(Scores);
    result.Error = std::move(Error);
    return result;
}

TEST(SummarizeTimings, PairsTheRoundsWithTheFastestAsBaseline)
{
    // B is the fastest by median. A takes twice B's time in every round however the round went:
    // every paired ratio is 2, so the interval is exactly [2, 2]. C's rounds are 1.6 and 0.8 of
    // B's, alternately: six ratios give the whole range as the interval, which holds 1.
    const auto summary = SummarizeTimings({{Result("A", {2, 8, 4, 6, 10, 2}), Result("B", {1, 4, 2, 3, 5, 1}),
                                            Result("C", {1.6, 3.2, 3.2, 2.4, 8, 0.8})}});
    ASSERT_EQ(summary.Baseline, 1);
    EXPECT_TRUE(summary.Implementations[1].IsBaseline);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[1]), "baseline");
    ASSERT_TRUE(summary.Implementations[0].Ratio);
    EXPECT_DOUBLE_EQ(summary.Implementations[0].Ratio->Ratio.Value, 2);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[0]), "2.00x slower [2.00, 2.00]");
    EXPECT_EQ(summary.Implementations[2].Ratio->Verdict, statistics::TVerdict::NoClearDifference);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[2]), "no clear difference [0.80, 1.60]");
}

TEST(SummarizeTimings, AFailedImplementationGetsNoRatioAndAGivenBaselineIsKept)
{
    const std::vector<double> two(6, 2), one(6, 1);
    const auto summary =
        SummarizeTimings({{Result("A", two), Result("B", {4}, "Destination Bitmap to small"), Result("C", one)}}, 0);
    EXPECT_EQ(summary.Baseline, 0);
    EXPECT_FALSE(summary.Implementations[1].Ratio);
    EXPECT_EQ(summary.Implementations[1].Error, "Destination Bitmap to small");
    EXPECT_EQ(DescribeVerdict(summary.Implementations[1]), "-");
    EXPECT_EQ(DescribeVerdict(summary.Implementations[2]), "2.00x faster [2.00, 2.00]");

    // Chosen by default, the baseline is never one that failed, however fast its few runs were:
    // the others would have nothing to be paired with.
    const auto byDefault =
        SummarizeTimings({{Result("A", two), Result("B", {0.5}, "Destination Bitmap to small"), Result("C", one)}});
    EXPECT_EQ(byDefault.Baseline, 2);
    EXPECT_EQ(DescribeVerdict(byDefault.Implementations[0]), "2.00x slower [2.00, 2.00]");

    const auto nothing = SummarizeTimings({{Result("A", {}, "failed"), Result("B", {}, "failed")}});
    EXPECT_EQ(nothing.Baseline, -1);
}

TEST(SummarizeTimings, RatiosPairRoundsWithinEachProcessAndSplitTheirVariance)
{
    // Process one: A is 2x B in every round; process two: 4x. The rounds agree within each
    // process, so all of the variation lies between the processes.
    const auto summary =
        SummarizeTimings({{Result("A", {2, 4}), Result("B", {1, 2})}, {Result("A", {8, 12}), Result("B", {2, 3})}});
    EXPECT_EQ(summary.Processes, 2);
    EXPECT_EQ(summary.Implementations[0].AllScores(), (std::vector<double>{2, 4, 8, 12}));
    const auto& ratio = *summary.Implementations[0].Ratio;
    EXPECT_TRUE(ratio.Bootstrapped);
    EXPECT_DOUBLE_EQ(ratio.Ratio.Value, 3);
    EXPECT_DOUBLE_EQ(ratio.Ratio.Interval.Low, 2);
    EXPECT_DOUBLE_EQ(ratio.Ratio.Interval.High, 4);
    EXPECT_DOUBLE_EQ(ratio.LogVariance.BetweenShare, 1);

    EXPECT_THROW(SummarizeTimings({{Result("A", {1})}, {Result("B", {1})}}), std::invalid_argument);
}

TEST(SummarizeTimings, SaysWhenADifferenceIsWithinTheCodePlacementSpread)
{
    // JVXPas10's variants a and b have medians 100 and 108 (spread 8 / 104 = 7.7 %); JVXPas9 runs
    // 1.05 times JVXPas10 in every round: within the spread. JVXPas1 at 1.2 times is not.
    const std::vector<double> base(6, 100), nine(6, 105), one(6, 120), a(6, 100), b(6, 108);
    const auto summary = SummarizeTimings(
        {{Result("ScaleDownJVXPas10", base), Result("ScaleDownJVXPas10a", a), Result("ScaleDownJVXPas10b", b),
          Result("ScaleDownJVXPas9", nine), Result("ScaleDownJVXPas1", one)}},
        0);
    const auto& within = summary.Implementations[3];
    EXPECT_NEAR(within.PlacementSpreadPercent, 800.0 / 104.0, 1e-9);
    EXPECT_TRUE(within.WithinPlacementSpread);
    EXPECT_EQ(DescribeVerdict(within), "1.05x slower [1.05, 1.05], within code-placement spread (7.7 %)");
    EXPECT_FALSE(summary.Implementations[4].WithinPlacementSpread);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[4]), "1.20x slower [1.20, 1.20]");
    // A variant's own spread is its implementation's: 10b against the baseline 10.
    EXPECT_NEAR(summary.Implementations[2].PlacementSpreadPercent, 800.0 / 104.0, 1e-9);
}

TEST(PooledResults, OneListOfRunsPerImplementation)
{
    const auto summary = SummarizeTimings({{Result("A", {1, 2})}, {Result("A", {3})}});
    const auto pooled = PooledResults(summary);
    ASSERT_EQ(pooled.size(), 1u);
    EXPECT_EQ(pooled[0].Name, "A");
    EXPECT_EQ(pooled[0].Scores, (std::vector<double>{1, 2, 3}));
}

}  // namespace
