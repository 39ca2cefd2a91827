// The yardsticks in the analysis of the rounds: kept apart from the implementations, each
// implementation set against the read limit and the fixed cost of its own path round by round,
// and the items of a workload as a family of intervals of their own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timing/RunAnalysis.h"
#include "timing/TimingAnalysis.h"

namespace {

TTimingResult Entry(const std::string& Name, std::vector<double> Scores,
                    std::vector<std::vector<double>> ItemScores = {}, std::vector<std::string> ItemErrors = {})
{
    TTimingResult result;
    result.Name = Name;
    result.Role = RoleOfEntry(Name);
    result.Scores = std::move(Scores);
    result.ItemErrors = ItemErrors.empty() ? std::vector<std::string>(ItemScores.size()) : std::move(ItemErrors);
    result.ItemScores = std::move(ItemScores);
    return result;
}

const std::string kLimit(kReadLimitName), kNull(kFixedCostName), kCandidateNull(kCandidateFixedCostName),
    kThreaded(kThreadedReadLimitName);

TEST(Yardsticks, StandApartFromTheImplementationsTheirComparisonsAndTheReport)
{
    const std::vector<double> six(6, 3.0);
    const TRunsAnalysis analysis =
        AnalyseRuns({{Entry("A", six), Entry(kNull, six), Entry("B", six), Entry(kLimit, six)}});
    const TTimingSummary& summary = analysis.Summary;
    ASSERT_EQ(summary.Implementations.size(), 2u);
    EXPECT_EQ(summary.Implementations[1].Name, "B");
    ASSERT_EQ(summary.Yardsticks.size(), 2u);
    EXPECT_EQ(summary.Yardstick(TTimedRole::FixedCost)->Name, kNull);
    EXPECT_EQ(summary.Yardstick(TTimedRole::ReadLimit)->Name, kLimit);
    EXPECT_EQ(summary.Comparisons, 1) << "B against A, nothing against a yardstick";
    EXPECT_FALSE(summary.Yardsticks[0].Ratio);
    EXPECT_EQ(analysis.Report.Count(), 12) << "six lines each of A and B, none of the yardsticks";
    for (int i = 0; i < analysis.Report.Count(); ++i)
        EXPECT_EQ(analysis.Report.Strings(i).find('('), std::string::npos);
}

TEST(Yardsticks, TheMultipleOfTheLimitPairsTheRoundsAndTheNetOneTakesTheNullOffEachRound)
{
    // Round by round own / limit is 2, 1 and 3: the median 2, where the medians alone (3 over 1)
    // would say 3. Net: (2 - 0.5, 10 - 5, 3 - 0.5) over the limit is 1.5, 0.5 and 2.5.
    const TTimingSummary summary = SummarizeTimings(
        {{Entry("A", {2, 10, 3}), Entry(kLimit, {1, 10, 1}), Entry(kNull, {0.5, 5, 0.5})}}, TSummaryOptions{});
    const TImplementationSummary& a = summary.Implementations[0];
    ASSERT_TRUE(a.XLimit);
    EXPECT_DOUBLE_EQ(*a.XLimit, 2.0);
    ASSERT_TRUE(a.NetXLimit);
    EXPECT_DOUBLE_EQ(*a.NetXLimit, 1.5);
    ASSERT_TRUE(a.NetStatistics);
    // The net times 1.5, 5 and 2.5 in score units: the median 2.5 is 2.5 / 300 s.
    EXPECT_NEAR(a.NetStatistics->MedianMs, 2.5 / 300 * 1000, 1e-9);
    EXPECT_FALSE(summary.Yardstick(TTimedRole::ReadLimit)->XLimit) << "no multiple of itself";
}

TEST(Yardsticks, ACandidateIsSetAgainstItsOwnPathsNullAndAThreadedOneAgainstTheThreadedLimit)
{
    const std::vector<double> four(4, 4.0), two(4, 2.0), one(4, 1.0), half(4, 0.5);
    TTimingResult candidate = Entry("Mine", four);
    candidate.Candidate = true;
    candidate.Threads = 5;
    TTimingResult eleven = Entry("ScaleDownJVXPas10", four);
    eleven.Threads = 1;
    TSummaryOptions options;
    options.ThreadsBeforeRuns = 1;
    const TTimingSummary summary = SummarizeTimings({{eleven, candidate, Entry(kNull, one), Entry(kCandidateNull, two),
                                                      Entry(kLimit, two), Entry(kThreaded, half)}},
                                                    options);
    const TImplementationSummary& own = summary.Implementations[0];
    const TImplementationSummary& mine = summary.Implementations[1];
    EXPECT_FALSE(own.AgainstThreadedLimit);
    EXPECT_DOUBLE_EQ(*own.XLimit, 2.0);     // 4 over the one-thread limit's 2
    EXPECT_DOUBLE_EQ(*own.NetXLimit, 1.5);  // (4 - 1) over 2
    EXPECT_TRUE(mine.AgainstThreadedLimit);
    EXPECT_DOUBLE_EQ(*mine.XLimit, 8.0);     // 4 over the threaded limit's 0.5
    EXPECT_DOUBLE_EQ(*mine.NetXLimit, 4.0);  // (4 - 2) over 0.5
}

TEST(ItemFamily, EachItemsTimeAndRatioAreIntervalsOfOneBonferroniFamily)
{
    // Two items; B is twice A on the first and refused the second. Intervals made: A's time on
    // both items, B's on the first, B's ratio on the first: four, each at 1 - 0.05 / 4.
    const std::vector<double> ten(10, 1.0), twenty(10, 2.0);
    const TTimingSummary summary =
        SummarizeTimings({{Entry("A", ten, {ten, ten}), Entry("B", twenty, {twenty, {}}, {"", "SrcRow out of range"})}},
                         TSummaryOptions{});
    EXPECT_EQ(summary.ItemComparisons, 4);
    EXPECT_DOUBLE_EQ(summary.ItemConfidence, 1 - 0.05 / 4);
    EXPECT_EQ(summary.Comparisons, 1) << "the whole run's family is its own";
    const TImplementationSummary& b = summary.Implementations[1];
    ASSERT_TRUE(b.Items[0].Ratio);
    EXPECT_DOUBLE_EQ(b.Items[0].Ratio->Ratio.Value, 2.0);
    EXPECT_DOUBLE_EQ(b.Items[0].Ratio->Confidence, 1 - 0.05 / 4);
    ASSERT_TRUE(b.Items[0].Time);
    EXPECT_DOUBLE_EQ(b.Items[0].Time->Value, 2.0);
    EXPECT_EQ(b.Items[1].Error, "SrcRow out of range");
    EXPECT_FALSE(b.Items[1].Ratio);
    EXPECT_FALSE(b.Items[1].Time);
}

TEST(ItemFamily, ASweepHasNoWholeRunItsBaselineTimedAnItemAndItsFloorIsTheItems)
{
    const std::vector<double> ten(10, 1.0), twenty(10, 2.0);
    // The first named refused every factor: the baseline is the first that timed one.
    const TTimingSummary summary =
        SummarizeTimings({{Entry("R", {}, {{}, {}}, {"SrcRow out of range", "SrcRow out of range"}),
                           Entry("A", {}, {ten, ten}), Entry("B", {}, {twenty, twenty})}},
                         TSummaryOptions{});
    EXPECT_EQ(summary.Baseline, 1);
    EXPECT_EQ(summary.Comparisons, 0) << "no whole run, no whole run's comparison";
    EXPECT_FALSE(summary.Implementations[2].Ratio);
    ASSERT_TRUE(summary.Implementations[2].Items[1].Ratio);
    // Every paired ratio of B to A is 2 exactly: an interval of no width, a floor of 0.
    ASSERT_TRUE(LargestFloorPercent(summary));
    EXPECT_DOUBLE_EQ(*LargestFloorPercent(summary), 0.0);
}

TEST(ItemFigures, ACallsRateAndCostPerPixelComeFromTheIntervalOfItsTwoCalls)
{
    // A score of 0.003 is 10 us for the two calls: 5 us a call.
    const TWorkloadItemFacts item{100, 50, 2.0f, {}, 0};
    EXPECT_NEAR(CallMilliseconds(0.003), 0.005, 1e-12);
    EXPECT_NEAR(NanosecondsPerPixel(0.003, item), 1.0, 1e-9);                 // 5000 ns for 5000 pixels
    EXPECT_NEAR(*GigabytesPerSecond(0.003, item), 20000 / 5e-6 / 1e9, 1e-9);  // 4 bytes a pixel
    EXPECT_FALSE(GigabytesPerSecond(0.0, item)) << "a timer too coarse gives no rate, not infinity";
}

}  // namespace
