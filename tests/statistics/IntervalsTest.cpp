#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <numeric>
#include <stdexcept>
#include <vector>

#include "statistics/Intervals.h"
#include "statistics/Random.h"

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

// The exact distribution of the two-level bootstrap's median, by going through every outcome:
// each ordered choice of groups, then every draw from each chosen group. Value -> probability.
std::map<double, double> ExactTwoLevelMedians(const std::vector<std::vector<double>>& Groups)
{
    std::map<double, double> medians;
    const std::size_t groups = Groups.size();
    std::vector<std::size_t> choice(groups, 0);
    const double choiceShare = std::pow(double(groups), -double(groups));
    for (;;) {
        std::vector<const std::vector<double>*> sources;
        for (const std::size_t g : choice)
            for (std::size_t s = 0; s < Groups[g].size(); ++s) sources.push_back(&Groups[g]);
        double outcomes = 1;
        for (const auto* source : sources) outcomes *= double(source->size());
        std::vector<std::size_t> drawn(sources.size(), 0);
        for (;;) {
            std::vector<double> values;
            for (std::size_t i = 0; i < sources.size(); ++i) values.push_back((*sources[i])[drawn[i]]);
            std::sort(values.begin(), values.end());
            const std::size_t n = values.size();
            const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
            medians[median] += choiceShare / outcomes;
            std::size_t i = 0;
            while (i < drawn.size() && ++drawn[i] == sources[i]->size()) drawn[i++] = 0;
            if (i == drawn.size())
                break;
        }
        std::size_t g = 0;
        while (g < groups && ++choice[g] == groups) choice[g++] = 0;
        if (g == groups)
            return medians;
    }
}

// The smallest value whose cumulative probability reaches Share, and the margins to the cut on
// both sides of it: how far the probabilities below and through it stay from Share.
struct TCut {
    double Value = 0;
    double Margin = 0;
};
TCut CutAt(const std::map<double, double>& Distribution, double Share)
{
    double below = 0;
    for (const auto& [value, probability] : Distribution) {
        if (below + probability >= Share)
            return {value, std::min(Share - below, below + probability - Share)};
        below += probability;
    }
    return {Distribution.rbegin()->first, 0};
}

// A plain two-level bootstrap, every resample drawn whole: the replicate medians, sorted.
std::vector<double> DrawnWholeReplicates(const std::vector<std::vector<double>>& Groups, int Resamples,
                                         std::uint64_t Seed)
{
    TRandom random(Seed);
    std::vector<double> replicates;
    for (int r = 0; r < Resamples; ++r) {
        std::vector<double> pool;
        for (std::size_t g = 0; g < Groups.size(); ++g) {
            const auto& group = Groups[random.Index(Groups.size())];
            for (std::size_t s = 0; s < group.size(); ++s) pool.push_back(group[random.Index(group.size())]);
        }
        std::sort(pool.begin(), pool.end());
        const std::size_t n = pool.size();
        replicates.push_back(n % 2 ? pool[n / 2] : (pool[n / 2 - 1] + pool[n / 2]) / 2);
    }
    std::sort(replicates.begin(), replicates.end());
    return replicates;
}

// Share of the sorted Replicates at or below Value.
double ShareAtMost(const std::vector<double>& Replicates, double Value)
{
    return double(std::upper_bound(Replicates.begin(), Replicates.end(), Value) - Replicates.begin()) /
           double(Replicates.size());
}

// Samples spread like a normal distribution of Mean and Spread, by the inverse of its
// distribution function at evenly spaced shares: the same values on every run.
std::vector<double> NormalSpread(std::size_t Count, double Mean, double Spread, std::uint64_t Seed)
{
    TRandom random(Seed);
    std::vector<double> samples;
    for (std::size_t i = 0; i < Count; ++i) {
        // The inverse error function by Newton's method on erf, good to far below the tolerances.
        const double share = (double(i) + 0.5) / double(Count);
        double z = 0;
        for (int step = 0; step < 100; ++step) {
            const double change =
                (0.5 * std::erfc(-z / std::sqrt(2.0)) - share) / (std::exp(-z * z / 2) / std::sqrt(2 * M_PI));
            z -= change;
            if (std::abs(change) < 1e-12)
                break;
        }
        samples.push_back(Mean + Spread * z);
    }
    // In an order of their own, as runs come.
    for (std::size_t i = samples.size(); i > 1; --i) std::swap(samples[i - 1], samples[random.Index(i)]);
    return samples;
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
    // A million samples, as a long run has them: P(B <= 499019) = 0.024939 and
    // P(B <= 499020) = 0.025056 (the binomial sums worked out apart).
    const auto million = MedianIntervalRanks(1'000'000);
    EXPECT_EQ(million.Lower, 499020);
    EXPECT_EQ(million.Upper, 500981);
    EXPECT_NEAR(million.Coverage, 0.950121, 1e-6);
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

TEST(BootstrapMedian, SeveralGroupsMatchTheExactTwoLevelDistribution)
{
    // Small enough to go through every outcome. The first draws 6, 7 or 8 samples (both parities
    // of the count), the second 4, 6 or 8, whose medians are means of two. At each confidence the
    // interval's ends lie far enough from the cut for 10000 resamples to land on them; the
    // narrower intervals look inside the distribution, where a miscounted draw would show.
    const std::vector<std::vector<double>> fixtures[] = {
        {{5, 9, 22}, {2, 13, 14, 26}},
        {{24, 26}, {18, 9, 15, 12}},
    };
    for (const auto& groups : fixtures) {
        const auto exact = ExactTwoLevelMedians(groups);
        for (const double confidence : {0.95, 0.6, 0.4}) {
            SCOPED_TRACE(std::to_string(groups.front().front()) + " at " + std::to_string(confidence));
            const TCut low = CutAt(exact, (1 - confidence) / 2);
            const TCut high = CutAt(exact, (1 + confidence) / 2);
            ASSERT_GT(low.Margin, 0.008);
            ASSERT_GT(high.Margin, 0.008);
            const auto estimate = BootstrapMedian(groups, {kDefaultResamples, kDefaultSeed, confidence});
            EXPECT_DOUBLE_EQ(estimate.Interval.Low, low.Value);
            EXPECT_DOUBLE_EQ(estimate.Interval.High, high.Value);
        }
    }
}

TEST(BootstrapMedian, AgreesWithResamplesDrawnWholeOnThousandsOfSamples)
{
    // Three processes at their own levels and spreads, of unequal sizes.
    const std::vector<std::vector<double>> groups{NormalSpread(2000, 10.0, 0.4, 1), NormalSpread(3001, 10.3, 0.6, 2),
                                                  NormalSpread(1000, 9.9, 0.2, 3)};
    const auto whole = DrawnWholeReplicates(groups, 4000, 99);
    const auto estimate = BootstrapMedian(groups);
    // Where the interval's ends fall among whole resamples: at their 2.5 % and 97.5 % points, as
    // far as the two sets of resamples let one tell (four of their standard deviations).
    EXPECT_NEAR(ShareAtMost(whole, estimate.Interval.Low), 0.025, 0.012);
    EXPECT_NEAR(ShareAtMost(whole, estimate.Interval.High), 0.975, 0.012);
}

TEST(BootstrapMedian, AMillionSamplesGiveTheMediansLargeSampleInterval)
{
    // One process: the median of n samples of a normal distribution has the standard error
    // sqrt(pi / 2) sigma / sqrt(n), so the 95 % interval reaches 1.96 of them to either side.
    const std::size_t count = 1'000'000;
    const double sigma = 0.5;
    const std::vector<double> samples = NormalSpread(count, 10.0, sigma, 4);
    const double reach = 1.96 * std::sqrt(M_PI / 2) * sigma / std::sqrt(double(count));
    const auto one = BootstrapMedian({samples});
    EXPECT_NEAR(one.Value, 10.0, reach / 10);
    EXPECT_NEAR(10.0 - one.Interval.Low, reach, reach / 10);
    EXPECT_NEAR(one.Interval.High - 10.0, reach, reach / 10);

    // The same million as three processes at levels apart: the interval is the processes'
    // (the median of the three drawn levels, mostly), far wider than the runs alone give.
    std::vector<std::vector<double>> processes(3);
    for (std::size_t i = 0; i < count; ++i) processes[i % 3].push_back(samples[i] + double(i % 3));
    const auto three = BootstrapMedian(processes);
    EXPECT_LT(three.Interval.Low, 10.5);
    EXPECT_GT(three.Interval.High, 11.5);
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

TEST(BootstrapRatioOfMedians, AMillionRunsASideInThreeProcesses)
{
    // What compare meets with bench --runs 333334 --processes 3 on both sides: 1 % slower.
    std::vector<std::vector<double>> oldGroups, newGroups;
    for (std::uint64_t p = 0; p < 3; ++p) {
        oldGroups.push_back(NormalSpread(333'334, 10.0, 0.3, 10 + p));
        newGroups.push_back(NormalSpread(333'334, 10.1, 0.3, 20 + p));
    }
    const auto ratio = BootstrapRatioOfMedians(oldGroups, newGroups);
    EXPECT_NEAR(ratio.Value, 1.01, 1e-3);
    EXPECT_GT(ratio.Interval.Low, 1.005);
    EXPECT_LT(ratio.Interval.High, 1.015);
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
