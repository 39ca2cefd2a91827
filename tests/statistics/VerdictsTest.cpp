#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "statistics/StudentT.h"
#include "statistics/Verdicts.h"

namespace {

using namespace statistics;

TEST(ClassifyRatio, SideOfOneDecides)
{
    struct TCase {
        TInterval interval;
        TVerdict verdict;
    };
    const TCase cases[] = {
        {{1.01, 1.2}, TVerdict::Slower},
        {{0.8, 0.99}, TVerdict::Faster},
        {{0.98, 1.03}, TVerdict::NoClearDifference},
        {{1.0, 1.1}, TVerdict::NoClearDifference},
        {{0.9, 1.0}, TVerdict::NoClearDifference},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.interval.Low) + " .. " + std::to_string(c.interval.High));
        EXPECT_EQ(ClassifyRatio(c.interval), c.verdict);
    }
    EXPECT_STREQ(VerdictText(TVerdict::Faster), "faster");
    EXPECT_STREQ(VerdictText(TVerdict::Slower), "slower");
    EXPECT_STREQ(VerdictText(TVerdict::NoClearDifference), "no clear difference");
}

TEST(DescribeRatio, FasterReadsAsHowManyTimesFaster)
{
    EXPECT_EQ(DescribeRatio({1.43, {1.40, 1.46}, 0.95}, TVerdict::Slower), "1.43x slower [1.40, 1.46]");
    // 1 / 0.8 = 1.25, 1 / 0.82 = 1.22, 1 / 0.78 = 1.28.
    EXPECT_EQ(DescribeRatio({0.8, {0.78, 0.82}, 0.95}, TVerdict::Faster), "1.25x faster [1.22, 1.28]");
    EXPECT_EQ(DescribeRatio({1.01, {0.98, 1.03}, 0.95}, TVerdict::NoClearDifference),
              "no clear difference [0.98, 1.03]");
    // A bound that two decimals would show as 1.00 gets as many more as it needs.
    EXPECT_EQ(DescribeRatio({1.02, {1.003, 1.13}, 0.95}, TVerdict::Slower), "1.020x slower [1.003, 1.130]");
    EXPECT_EQ(DescribeRatio({0.9, {0.8, 0.9999}, 0.95}, TVerdict::Faster), "1.1111x faster [1.0001, 1.2500]");
}

TEST(EstimatePairedRatio, OneProcessUsesOrderStatisticsSeveralTOverTheirMedians)
{
    // Ratios 1.00 .. 1.19: median 1.095, the sixth and fifteenth of twenty bound it.
    std::vector<double> ratios;
    for (int i = 0; i < 20; ++i) ratios.push_back(1.0 + i / 100.0);
    const auto single = EstimatePairedRatio({ratios});
    EXPECT_EQ(single.Method, TIntervalMethod::RoundOrderStatistics);
    // The median of an even count in logarithms: the geometric mean of the middle two.
    EXPECT_NEAR(single.Ratio.Value, std::sqrt(1.09 * 1.10), 1e-12);
    EXPECT_NEAR(single.Ratio.Interval.Low, 1.05, 1e-12);
    EXPECT_NEAR(single.Ratio.Interval.High, 1.14, 1e-12);
    EXPECT_EQ(single.Verdict, TVerdict::Slower);
    EXPECT_DOUBLE_EQ(single.LogVariance.BetweenShare, 0);
    EXPECT_NEAR(single.FloorPercent(), 4.5 / std::sqrt(1.09 * 1.10), 1e-9);

    // Three processes that each agree with themselves but sit at 0.9, 1.0 and 1.1: the rounds
    // alone would call that a clear result; the processes say it is not.
    const auto spread =
        EstimatePairedRatio({std::vector<double>(20, 0.9), std::vector<double>(20, 1.0), std::vector<double>(20, 1.1)});
    EXPECT_EQ(spread.Method, TIntervalMethod::ProcessT);
    EXPECT_NEAR(spread.Ratio.Value, std::cbrt(0.9 * 1.1), 1e-12);
    EXPECT_LT(spread.Ratio.Interval.Low, 0.9);
    EXPECT_GT(spread.Ratio.Interval.High, 1.1);
    EXPECT_EQ(spread.Verdict, TVerdict::NoClearDifference);
    EXPECT_DOUBLE_EQ(spread.LogVariance.BetweenShare, 1);

    // At a Bonferroni share the interval widens and a verdict needs more.
    const auto strict = EstimatePairedRatio({ratios}, 0.995);
    EXPECT_LT(strict.Ratio.Interval.Low, single.Ratio.Interval.Low);
    EXPECT_DOUBLE_EQ(strict.Confidence, 0.995);

    EXPECT_THROW(EstimatePairedRatio({{1.0, 0.0}}), std::invalid_argument);
    EXPECT_THROW(EstimatePairedRatio({}), std::invalid_argument);
}

// Below six rounds no interval of one process reaches 95 %, however clear the rounds look; two
// processes claim no confidence at all. Neither is ground for a verdict, nor for "no clear
// difference": they say they are too few.
TEST(EstimatePairedRatio, AnIntervalShortOfTheConfidenceSaysItIsTooFew)
{
    struct Case {
        const char* what;
        std::vector<std::vector<double>> groups;
        TVerdict verdict;
    };
    const Case cases[] = {
        {"one round", {{1.11}}, TVerdict::TooFewRounds},
        {"five rounds of a 3.2 x difference", {{3.2, 4.3, 3.5, 3.9, 4.1}}, TVerdict::TooFewRounds},
        {"two processes of one round", {{1.15}, {1.26}}, TVerdict::TooFewProcesses},
        {"two processes of twenty rounds",
         {std::vector<double>(20, 1.2), std::vector<double>(20, 1.21)},
         TVerdict::TooFewProcesses},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto estimate = EstimatePairedRatio(c.groups);
        EXPECT_EQ(estimate.Verdict, c.verdict);
        EXPECT_FALSE(IsJudged(estimate.Verdict));
    }
    EXPECT_EQ(DescribeRatio({3.9, {3.2, 4.3}, 0.9375}, TVerdict::TooFewRounds),
              "too few rounds to judge: 3.90 [3.20, 4.30]");
    EXPECT_STREQ(VerdictText(TVerdict::TooFewProcesses), "too few processes to judge");
    const auto enough = EstimatePairedRatio({std::vector<double>(6, 1.2)});
    EXPECT_NEAR(enough.Ratio.Coverage, 0.96875, 1e-12);
    EXPECT_EQ(enough.Verdict, TVerdict::Slower);
}

TEST(CompareMeasurements, SameRunsNoClearDifferenceSlowedRunsSlower)
{
    std::vector<double> old;
    for (int i = 0; i < 20; ++i) old.push_back(10.0 + (i * 7 % 20) / 10.0);  // 10.0 .. 11.9, shuffled

    const auto same = CompareMeasurements({old}, {old});
    EXPECT_DOUBLE_EQ(same.Ratio.Value, 1.0);
    EXPECT_DOUBLE_EQ(same.ChangePercent(), 0.0);
    EXPECT_DOUBLE_EQ(same.Test.PValue, 1.0);
    EXPECT_EQ(same.Verdict, TVerdict::NoClearDifference);

    std::vector<double> slowed;
    for (const double time : old) slowed.push_back(time * 1.3);
    const auto slower = CompareMeasurements({old}, {slowed});
    EXPECT_NEAR(slower.ChangePercent(), 30.0, 1e-9);
    EXPECT_GT(slower.ChangePercentInterval().Low, 0.0);
    EXPECT_LT(slower.Test.PValue, 0.001);
    EXPECT_EQ(slower.Verdict, TVerdict::Slower);
    EXPECT_NEAR(slower.OldMedian, 10.95, 1e-12);

    const auto faster = CompareMeasurements({slowed}, {old});
    EXPECT_EQ(faster.Verdict, TVerdict::Faster);
    EXPECT_LT(faster.ChangePercentInterval().High, 0.0);
}

TEST(CompareMeasurements, AnIntervalClearOfOneIsNotEnoughWithoutTheTest)
{
    // Eleven runs packed round the median, 2 % apart between old and new, and five fast and five
    // slow runs on either side that the two share. The resampled medians stay inside the packs,
    // so the ratio's interval leaves out 1; the U test sees twenty-one runs that mostly overlap.
    std::vector<double> old, fresh;
    for (int i = 0; i < 5; ++i) {
        old.insert(old.end(), {1.0 + i, 20.0 + i});
        fresh.insert(fresh.end(), {1.5 + i, 20.5 + i});
    }
    for (int i = 0; i < 11; ++i) {
        old.push_back(10.0 + i / 100.0);
        fresh.push_back(10.2 + i / 100.0);
    }
    const auto change = CompareMeasurements({old}, {fresh});
    EXPECT_GT(change.Ratio.Interval.Low, 1.0);
    EXPECT_GT(change.Test.PValue, 0.05);
    EXPECT_EQ(change.Verdict, TVerdict::NoClearDifference);
}

// Twenty rounds of one process spread evenly over 19 % around its median, as busy rounds are.
std::vector<double> ProcessRuns(double Median)
{
    std::vector<double> runs;
    for (int i = 0; i < 20; ++i) runs.push_back(Median * (1.0 + 0.1 * ((i * 7 % 20) - 9.5) / 10.0));
    return runs;
}

TEST(CompareMeasurements, ProcessesThatDisagreeWithEachOtherGiveNoMark)
{
    // Each process as noisy as a busy machine makes it; the new processes lie 6 % lower on
    // average, one of them close to the old ones. The runs, sixty a side, look clearly apart;
    // three processes a side do not. Welch by hand: the log means differ by d, and the interval
    // is d +- t(0.975, df) x se from the two samples' own variances.
    const std::vector<double> oldMedians{26.378, 26.047, 26.931}, newMedians{25.9, 23.6, 24.9};
    std::vector<std::vector<double>> oldGroups, newGroups;
    for (const double median : oldMedians) oldGroups.push_back(ProcessRuns(median));
    for (const double median : newMedians) newGroups.push_back(ProcessRuns(median));
    const auto change = CompareMeasurements(oldGroups, newGroups);
    ASSERT_LT(change.Ratio.Interval.High, 1.0);
    ASSERT_LT(change.Test.PValue, 0.05);
    ASSERT_TRUE(change.ProcessRatio);
    const auto logs = [](const std::vector<double>& Values) {
        std::vector<double> result;
        for (const double value : Values) result.push_back(std::log(value));
        return result;
    };
    const auto mean = [](const std::vector<double>& Values) { return (Values[0] + Values[1] + Values[2]) / 3; };
    const auto variance = [&](const std::vector<double>& Values) {
        const double m = mean(Values);
        double sum = 0;
        for (const double value : Values) sum += (value - m) * (value - m);
        return sum / 2;
    };
    const auto oldLogs = logs(oldMedians), newLogs = logs(newMedians);
    const double d = mean(newLogs) - mean(oldLogs);
    const double a = variance(oldLogs) / 3, b = variance(newLogs) / 3;
    const double df = (a + b) * (a + b) / (a * a / 2 + b * b / 2);
    EXPECT_GT(df, 2.0);
    EXPECT_LT(df, 4.0);
    const double reach = StudentTQuantile(0.975, df) * std::sqrt(a + b);
    EXPECT_NEAR(change.ProcessRatio->Value, std::exp(d), 1e-12);
    EXPECT_NEAR(change.ProcessRatio->Interval.Low, std::exp(d - reach), 1e-12);
    EXPECT_NEAR(change.ProcessRatio->Interval.High, std::exp(d + reach), 1e-12);
    EXPECT_GT(change.ProcessRatio->Interval.High, 1.0);
    EXPECT_EQ(change.Verdict, TVerdict::NoClearDifference);

    // Slowed by 30 % in every process: the processes agree with the runs.
    std::vector<std::vector<double>> slowedGroups;
    for (const double median : oldMedians) slowedGroups.push_back(ProcessRuns(median * 1.3));
    const auto slower = CompareMeasurements(oldGroups, slowedGroups);
    EXPECT_GT(slower.ProcessRatio->Interval.Low, 1.0);
    EXPECT_EQ(slower.Verdict, TVerdict::Slower);

    // One process a side: nothing to ask the processes.
    EXPECT_FALSE(CompareMeasurements({oldGroups[0]}, {newGroups[1]}).ProcessRatio);
    EXPECT_EQ(CompareMeasurements({oldGroups[0]}, {newGroups[1]}).Verdict, TVerdict::Faster);
}

TEST(IsWithinPlacement, AnIntervalWithinTheVariantRatiosReachOnEitherSideOfOne)
{
    EXPECT_TRUE(IsWithinPlacement({1.03, 1.07}, 1.081));
    EXPECT_FALSE(IsWithinPlacement({1.03, 1.09}, 1.081));
    EXPECT_TRUE(IsWithinPlacement({0.93, 1.0}, 1.081));  // 1 / 1.081 = 0.925
    EXPECT_FALSE(IsWithinPlacement({0.92, 1.0}, 1.081));
    EXPECT_TRUE(IsWithinPlacement({1.06, 1.08}, 1.08));  // the slowest variant itself
    EXPECT_FALSE(IsWithinPlacement({1.0, 1.0}, 1.0));
}

}  // namespace
