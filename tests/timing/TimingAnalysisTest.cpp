#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "benchmark/Benchmark.h"
#include "platform/Exception.h"
#include "timing/Gates.h"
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

// Scores of Rounds rounds: Base times Factor, with a little of each round's own noise that the
// pairing does not cancel (Wobble, alternately above and below).
std::vector<double> Scaled(const std::vector<double>& Base, double Factor, double Wobble = 0)
{
    std::vector<double> scores;
    for (std::size_t r = 0; r < Base.size(); ++r)
        scores.push_back(Base[r] * Factor * (1.0 + (r % 2 == 0 ? Wobble : -Wobble) * double(r % 3) / 2.0));
    return scores;
}

const std::vector<double> kBase{5, 8, 6, 7, 10, 5, 6, 9, 7, 8, 6, 5, 7, 8, 9, 6, 5, 7, 8, 6};

TEST(SummarizeTimings, PairsTheRoundsWithTheFirstNamedAsBaseline)
{
    // B is the fastest, but A is named first and is the baseline: the default never picks the
    // luckiest of equals. B takes half of A's time in every round however the round went: every
    // paired ratio is 0.5, so the interval is exactly [0.5, 0.5].
    const auto summary = SummarizeTimings({{Result("A", Scaled(kBase, 2)), Result("B", kBase)}});
    ASSERT_EQ(summary.Baseline, 0);
    EXPECT_TRUE(summary.Implementations[0].IsBaseline);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[0]), "baseline");
    ASSERT_TRUE(summary.Implementations[1].Ratio);
    EXPECT_DOUBLE_EQ(summary.Implementations[1].Ratio->Ratio.Value, 0.5);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[1]), "2.00x faster [2.00, 2.00]");
    EXPECT_EQ(summary.Comparisons, 1);
    EXPECT_DOUBLE_EQ(summary.Confidence, 0.95);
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
    // Two comparisons: each interval at 97.5 %, which six rounds cannot reach.
    EXPECT_EQ(summary.Comparisons, 2);
    EXPECT_DOUBLE_EQ(summary.Confidence, 0.975);
    EXPECT_EQ(summary.Implementations[2].Ratio->Verdict, statistics::TVerdict::TooFewRounds);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[2]), "too few rounds to judge: 0.50 [0.50, 0.50]");

    // Chosen by default, the baseline is never one that failed: the others would have nothing to
    // be paired with.
    const auto byDefault =
        SummarizeTimings({{Result("B", {0.5}, "Destination Bitmap to small"), Result("A", two), Result("C", one)}});
    EXPECT_EQ(byDefault.Baseline, 1);

    const auto nothing = SummarizeTimings({{Result("A", {}, "failed"), Result("B", {}, "failed")}});
    EXPECT_EQ(nothing.Baseline, -1);
}

TEST(SummarizeTimings, RatiosOfSeveralProcessesAreTOverTheirMedians)
{
    // Process one: A is 2x B in every round; two: 4x; three: 3x. The rounds agree within each
    // process, so all of the variation lies between the processes, and t with two degrees of
    // freedom over the three log medians decides.
    const std::vector<double> b{1, 2, 3, 4, 5, 6};
    const auto summary = SummarizeTimings({{Result("B", b), Result("A", Scaled(b, 2))},
                                           {Result("B", b), Result("A", Scaled(b, 4))},
                                           {Result("B", b), Result("A", Scaled(b, 3))}});
    EXPECT_EQ(summary.Processes, 3);
    const auto& ratio = *summary.Implementations[1].Ratio;
    EXPECT_EQ(ratio.Method, statistics::TIntervalMethod::ProcessT);
    EXPECT_NEAR(ratio.Ratio.Value, std::cbrt(24.0), 1e-12);
    EXPECT_LT(ratio.Ratio.Interval.Low, 2.0);
    EXPECT_GT(ratio.Ratio.Interval.High, 4.0);
    EXPECT_DOUBLE_EQ(ratio.LogVariance.BetweenShare, 1);
    EXPECT_NEAR(ratio.FloorPercent(),
                (ratio.Ratio.Interval.High - ratio.Ratio.Interval.Low) / 2 / ratio.Ratio.Value * 100, 1e-12);

    // Two processes claim nothing.
    const auto two =
        SummarizeTimings({{Result("B", b), Result("A", Scaled(b, 2))}, {Result("B", b), Result("A", Scaled(b, 2.1))}});
    EXPECT_EQ(two.Implementations[1].Ratio->Verdict, statistics::TVerdict::TooFewProcesses);
    EXPECT_FALSE(LargestFloorPercent(two));

    EXPECT_THROW(SummarizeTimings({{Result("A", {1})}, {Result("B", {1})}}), std::invalid_argument);
}

TEST(SummarizeTimings, PlacementByTheIntervalOfTheSlowestToFastestVariantRatio)
{
    // JVXPas10's variants a and b: b runs 1.08 times a (give or take 1 %) in every round, so the
    // placement ratio's interval reaches about 1.085. JVXPas9 at 1.05 times JVXPas10 lies within
    // it, JVXPas1 at 1.2 times does not; 10b against its own implementation is placement itself.
    const auto summary =
        SummarizeTimings({{Result("ScaleDownJVXPas10", kBase), Result("ScaleDownJVXPas10a", Scaled(kBase, 1.0, 0.002)),
                           Result("ScaleDownJVXPas10b", Scaled(kBase, 1.08, 0.01)),
                           Result("ScaleDownJVXPas9", Scaled(kBase, 1.05, 0.002)),
                           Result("ScaleDownJVXPas1", Scaled(kBase, 1.2, 0.002))}});
    ASSERT_EQ(summary.Placements.size(), 1u);
    const TPlacementRatio& placement = summary.Placements[0];
    EXPECT_EQ(placement.Implementation, "ScaleDownJVXPas10");
    EXPECT_EQ(placement.Slowest, "ScaleDownJVXPas10b");
    EXPECT_EQ(placement.Fastest, "ScaleDownJVXPas10a");
    // Four ratios to the baseline and one placement ratio: Bonferroni over five.
    EXPECT_EQ(summary.Comparisons, 5);
    EXPECT_DOUBLE_EQ(summary.Confidence, 0.99);
    const double reach = placement.Ratio.Ratio.Interval.High;
    EXPECT_GT(reach, 1.08);
    EXPECT_LT(reach, 1.1);

    const auto& within = summary.Implementations[3];
    EXPECT_TRUE(within.WithinPlacementSpread);
    EXPECT_DOUBLE_EQ(*within.PlacementReach, reach);
    EXPECT_NE(DescribeVerdict(within).find("x slower ["), std::string::npos);
    EXPECT_NE(DescribeVerdict(within).find("], within code-placement spread (+-"), std::string::npos);
    EXPECT_FALSE(summary.Implementations[4].WithinPlacementSpread);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[4]).find("within"), std::string::npos);
    EXPECT_EQ(summary.Implementations[2].PlacementOf, "ScaleDownJVXPas10");
    EXPECT_NE(DescribeVerdict(summary.Implementations[2]).find(", code placement (variants of ScaleDownJVXPas10)"),
              std::string::npos);
}

TEST(SummarizeTimings, NamesTwoSpeedsAndCountsThreads)
{
    // In the first process the machine flips between 19 and 31 ms (scores x 300 / 1000); the
    // second runs at one speed.
    std::vector<double> flipping, steady;
    for (int r = 0; r < 20; ++r) {
        flipping.push_back((r % 3 == 0 ? 31.0 : 19.0) * (1 + 0.001 * r) * BenchScoreMultiplier / 1000);
        steady.push_back(19.0 * (1 + 0.001 * r) * BenchScoreMultiplier / 1000);
    }
    TTimingResult threaded = Result("A", flipping);
    threaded.Threads = 4;
    const auto summary = SummarizeTimings({{threaded}, {Result("A", steady)}});
    EXPECT_EQ(summary.Implementations[0].Threads, 4);
    const auto notes = TwoSpeedNotes(summary);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(DescribeTwoSpeeds(notes[0]), "the machine ran at two speeds, 19 and 31 ms, in 1 of 2 processes");
    EXPECT_TRUE(SummarizeTimings({{threaded}}).Implementations[0].IsNoisy());
    EXPECT_FALSE(SummarizeTimings({{Result("A", steady)}}).Implementations[0].IsNoisy());
}

TEST(GateOnSlower, FailsOnlyWhereTheLowEndLiesBeyondTheLimitAndTellsUnjudgedApart)
{
    const auto summary = SummarizeTimings(
        {{Result("Base", kBase), Result("Slow", Scaled(kBase, 1.2, 0.002)), Result("Near", Scaled(kBase, 1.03, 0.002)),
          Result("Broken", {1}, "Destination Bitmap to small")}});
    const TGateOutcome tenPercent = GateOnSlower(summary, 10);
    ASSERT_EQ(tenPercent.Exceeded.size(), 1u);
    EXPECT_EQ(tenPercent.Exceeded[0].Name, "Slow");
    EXPECT_NE(tenPercent.Exceeded[0].Why.find("+20.0 % ["), std::string::npos);
    ASSERT_EQ(tenPercent.Unjudged.size(), 1u);
    EXPECT_EQ(tenPercent.Unjudged[0].Name, "Broken");
    EXPECT_EQ(GateExitStatus(tenPercent), kGateExceeded);

    const TGateOutcome generous = GateOnSlower(summary, 25);
    EXPECT_TRUE(generous.Exceeded.empty());
    EXPECT_EQ(GateExitStatus(generous), kGateUnjudged);

    const auto clean = SummarizeTimings({{Result("Base", kBase), Result("Near", Scaled(kBase, 1.03, 0.002))}});
    EXPECT_EQ(GateExitStatus(GateOnSlower(clean, 10)), kGatePassed);
    EXPECT_EQ(GateExitStatus(GateOnSlower(clean, 1)), kGateExceeded);
    // Too few rounds: neither passed nor failed.
    const auto few = SummarizeTimings({{Result("Base", {1, 2, 3}), Result("Slow", {3, 6, 9})}});
    EXPECT_EQ(GateExitStatus(GateOnSlower(few, 10)), kGateUnjudged);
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
