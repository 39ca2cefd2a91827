#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "statistics/Intervals.h"

namespace {

using namespace statistics;

// C(n, k) / 2^n summed for k = 0..Upto, with integer binomials: an independent route to the
// probabilities the library takes from logarithms of the gamma function.
double ExactBinomialHalfCdf(int Count, int Upto)
{
    long double sum = 0, coefficient = 1;
    for (int k = 0; k <= Upto; ++k) {
        sum += coefficient;
        coefficient = coefficient * (Count - k) / (k + 1);
    }
    return double(sum / std::pow(2.0L, Count));
}

// P(Binomial(N, P) >= AtLeast).
double BinomialUpperTail(int N, double P, int AtLeast)
{
    double sum = 0, coefficient = 1;
    for (int k = 0; k <= N; ++k) {
        if (k >= AtLeast)
            sum += coefficient * std::pow(P, k) * std::pow(1 - P, N - k);
        coefficient = coefficient * (N - k) / (k + 1);
    }
    return sum;
}

TEST(MedianIntervalRanks, MatchTheBinomialTable)
{
    struct TCase {
        int count, lower, upper;
    };
    // The usual table of distribution-free 95 % intervals for the median; below six samples
    // nothing reaches 95 % and the whole range is taken.
    const TCase cases[] = {{1, 1, 1}, {2, 1, 2},  {5, 1, 5},   {6, 1, 6},
                           {9, 2, 8}, {10, 2, 9}, {20, 6, 15}, {100, 40, 61}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        const auto ranks = MedianIntervalRanks(c.count);
        EXPECT_EQ(ranks.Lower, c.lower);
        EXPECT_EQ(ranks.Upper, c.upper);
        EXPECT_NEAR(ranks.Coverage, 1 - 2 * ExactBinomialHalfCdf(c.count, c.lower - 1), 1e-12);
    }
    // By hand: 20 samples miss the median below x(6) with P(B <= 5) = 21700 / 2^20.
    EXPECT_NEAR(MedianIntervalRanks(20).Coverage, 1 - 2 * 21700.0 / 1048576.0, 1e-12);
    EXPECT_NEAR(MedianIntervalRanks(5).Coverage, 0.9375, 1e-12);
    EXPECT_THROW(MedianIntervalRanks(0), std::invalid_argument);
}

TEST(MedianWithOrderStatisticInterval, TakesTheSixthAndFifteenthOfTwenty)
{
    std::vector<double> samples(20);
    std::iota(samples.begin(), samples.end(), 1.0);
    std::reverse(samples.begin(), samples.end());
    const auto estimate = MedianWithOrderStatisticInterval(samples);
    EXPECT_DOUBLE_EQ(estimate.Value, 10.5);
    EXPECT_DOUBLE_EQ(estimate.Interval.Low, 6);
    EXPECT_DOUBLE_EQ(estimate.Interval.High, 15);
    EXPECT_NEAR(estimate.Coverage, 0.9586, 1e-4);
}

TEST(BootstrapMedian, OneGroupMatchesTheExactBootstrapDistribution)
{
    // Resampling 1..11 with replacement, the median is at most k exactly when six or more of
    // the eleven draws are, with probability P(Binomial(11, k / 11) >= 6). Its 2.5 % point is
    // therefore 3 (P = 0.051, while 2 has only 0.0072) and its 97.5 % point 9 (0.9928, while 8
    // has 0.9488): far enough from the cut for 10000 resamples to land on them.
    std::vector<double> samples(11);
    std::iota(samples.begin(), samples.end(), 1.0);
    ASSERT_LT(BinomialUpperTail(11, 2 / 11.0, 6), 0.015);
    ASSERT_GT(BinomialUpperTail(11, 3 / 11.0, 6), 0.035);
    ASSERT_LT(BinomialUpperTail(11, 8 / 11.0, 6), 0.965);
    ASSERT_GT(BinomialUpperTail(11, 9 / 11.0, 6), 0.985);

    const auto estimate = BootstrapMedian({samples});
    EXPECT_DOUBLE_EQ(estimate.Value, 6);
    EXPECT_DOUBLE_EQ(estimate.Interval.Low, 3);
    EXPECT_DOUBLE_EQ(estimate.Interval.High, 9);
    EXPECT_DOUBLE_EQ(estimate.Coverage, 0.95);
}

TEST(BootstrapMedian, TwoLevelsWidenTheIntervalByTheVariationBetweenGroups)
{
    // Seven processes, each steady within itself at its own level 1..7. Only drawing the
    // processes moves the median: it is the median of seven draws from 1..7, at most k with
    // P(Binomial(7, k / 7) >= 4), whose 2.5 % and 97.5 % points are 2 and 6.
    std::vector<std::vector<double>> groups;
    std::vector<double> pooled;
    for (int level = 1; level <= 7; ++level) {
        groups.push_back(std::vector<double>(4, level));
        pooled.insert(pooled.end(), 4, level);
    }
    ASSERT_LT(BinomialUpperTail(7, 1 / 7.0, 4), 0.015);
    ASSERT_GT(BinomialUpperTail(7, 2 / 7.0, 4), 0.035);
    ASSERT_LT(BinomialUpperTail(7, 5 / 7.0, 4), 0.965);
    ASSERT_GT(BinomialUpperTail(7, 6 / 7.0, 4), 0.985);

    const auto twoLevel = BootstrapMedian(groups);
    EXPECT_DOUBLE_EQ(twoLevel.Value, 4);
    EXPECT_DOUBLE_EQ(twoLevel.Interval.Low, 2);
    EXPECT_DOUBLE_EQ(twoLevel.Interval.High, 6);

    // The same 28 values taken as one process's rounds claim far more certainty.
    const auto oneLevel = BootstrapMedian({pooled});
    EXPECT_GE(oneLevel.Interval.Low, 3);
    EXPECT_LE(oneLevel.Interval.High, 5);
}

TEST(BootstrapMedian, SameSeedSameIntervalAndOtherSeedsAgreeClosely)
{
    std::vector<std::vector<double>> groups{
        {10.1, 10.4, 9.8, 10.0, 10.9, 10.2}, {11.0, 10.7, 10.5, 11.3, 10.8}, {9.9, 10.3, 10.6, 10.0, 10.2, 10.1, 10.4}};
    const auto first = BootstrapMedian(groups);
    const auto again = BootstrapMedian(groups);
    EXPECT_EQ(first.Interval.Low, again.Interval.Low);
    EXPECT_EQ(first.Interval.High, again.Interval.High);
    const auto other = BootstrapMedian(groups, {kDefaultResamples, 12345, 0.95});
    EXPECT_NEAR(other.Interval.Low, first.Interval.Low, 0.15);
    EXPECT_NEAR(other.Interval.High, first.Interval.High, 0.15);
    EXPECT_LE(first.Interval.Low, first.Value);
    EXPECT_GE(first.Interval.High, first.Value);
}

TEST(BootstrapMedian, RefusesWhatHasNoMedian)
{
    EXPECT_THROW(BootstrapMedian({}), std::invalid_argument);
    EXPECT_THROW(BootstrapMedian({{1.0}, {}}), std::invalid_argument);
    EXPECT_THROW(BootstrapMedian({{1.0}}, {0, 1, 0.95}), std::invalid_argument);
}

TEST(BootstrapRatioOfMedians, SteadyOldMeasurementLeavesTheNewOnesBootstrap)
{
    // The old runs never vary, so every resampled ratio is the resampled median of 1..11 over
    // 10: the interval is the one of the exact bootstrap above, divided by 10.
    std::vector<double> fresh(11);
    std::iota(fresh.begin(), fresh.end(), 1.0);
    const auto ratio = BootstrapRatioOfMedians({{10, 10, 10, 10}}, {fresh});
    EXPECT_DOUBLE_EQ(ratio.Value, 0.6);
    EXPECT_DOUBLE_EQ(ratio.Interval.Low, 0.3);
    EXPECT_DOUBLE_EQ(ratio.Interval.High, 0.9);

    const auto steady = BootstrapRatioOfMedians({{10, 10}, {10}}, {{12, 12, 12}});
    EXPECT_DOUBLE_EQ(steady.Value, 1.2);
    EXPECT_DOUBLE_EQ(steady.Interval.Low, 1.2);
    EXPECT_DOUBLE_EQ(steady.Interval.High, 1.2);

    EXPECT_THROW(BootstrapRatioOfMedians({{0, 0}}, {{1}}), std::invalid_argument);
}

TEST(SplitVariance, WorkedByHand)
{
    struct TCase {
        const char* name;
        std::vector<std::vector<double>> groups;
        double between, within, share;
    };
    const TCase cases[] = {
        // Means 2 and 5 around 3.5: between-groups mean square 13.5, within 4 / 4 = 1, so the
        // between variance is (13.5 - 1) / 3.
        {"balanced", {{1, 2, 3}, {4, 5, 6}}, 12.5 / 3, 1, (12.5 / 3) / (12.5 / 3 + 1)},
        // Means 3 and 8 around 6: mean squares 30 and 10 / 3; effective size (5 - 13 / 5) = 2.4;
        // between (30 - 10 / 3) / 2.4 = 100 / 9, share 10 / 13.
        {"unbalanced", {{2, 4}, {6, 8, 10}}, 100.0 / 9, 10.0 / 3, 10.0 / 13},
        {"equal means give no between variance", {{1, 3}, {3, 1}}, 0, 2, 0},
        {"one group has nothing to split", {{1, 2, 3}}, 0, 1, 0},
        {"every group steady", {{4, 4}, {6, 6}}, 2, 0, 1},
        {"nothing varies", {{5, 5}, {5}}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto split = SplitVariance(c.groups);
        EXPECT_NEAR(split.Between, c.between, 1e-12);
        EXPECT_NEAR(split.Within, c.within, 1e-12);
        EXPECT_NEAR(split.BetweenShare, c.share, 1e-12);
    }
}

}  // namespace
