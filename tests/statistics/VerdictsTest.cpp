#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Verdicts.h"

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

TEST(EstimatePairedRatio, OneProcessUsesOrderStatisticsSeveralTheTwoLevelBootstrap)
{
    // Ratios 1.00 .. 1.19: median 1.095, the sixth and fifteenth of twenty bound it.
    std::vector<double> ratios;
    for (int i = 0; i < 20; ++i) ratios.push_back(1.0 + i / 100.0);
    const auto single = EstimatePairedRatio({ratios});
    EXPECT_FALSE(single.Bootstrapped);
    EXPECT_NEAR(single.Ratio.Value, 1.095, 1e-12);
    EXPECT_NEAR(single.Ratio.Interval.Low, 1.05, 1e-12);
    EXPECT_NEAR(single.Ratio.Interval.High, 1.14, 1e-12);
    EXPECT_EQ(single.Verdict, TVerdict::Slower);
    EXPECT_DOUBLE_EQ(single.LogVariance.BetweenShare, 0);

    // Three processes that each agree with themselves but sit at 0.9, 1.0 and 1.1: the rounds
    // alone would call that a clear result; the processes say it is not.
    const auto spread =
        EstimatePairedRatio({std::vector<double>(20, 0.9), std::vector<double>(20, 1.0), std::vector<double>(20, 1.1)});
    EXPECT_TRUE(spread.Bootstrapped);
    EXPECT_DOUBLE_EQ(spread.Ratio.Value, 1.0);
    EXPECT_DOUBLE_EQ(spread.Ratio.Interval.Low, 0.9);
    EXPECT_DOUBLE_EQ(spread.Ratio.Interval.High, 1.1);
    EXPECT_EQ(spread.Verdict, TVerdict::NoClearDifference);
    EXPECT_DOUBLE_EQ(spread.LogVariance.BetweenShare, 1);

    EXPECT_THROW(EstimatePairedRatio({{1.0, 0.0}}), std::invalid_argument);
    EXPECT_THROW(EstimatePairedRatio({}), std::invalid_argument);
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

TEST(PlacementSpread, AnIntervalWithinTheSpreadOnEitherSideOfOne)
{
    EXPECT_TRUE(IsWithinPlacementSpread({1.03, 1.07}, 8.1));
    EXPECT_FALSE(IsWithinPlacementSpread({1.03, 1.09}, 8.1));
    EXPECT_TRUE(IsWithinPlacementSpread({0.93, 1.0}, 8.1));  // 1 / 1.081 = 0.925
    EXPECT_FALSE(IsWithinPlacementSpread({0.92, 1.0}, 8.1));
    EXPECT_FALSE(IsWithinPlacementSpread({1.0, 1.0}, 0.0));
}

}  // namespace
