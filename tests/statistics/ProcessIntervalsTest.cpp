#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "statistics/ProcessIntervals.h"
#include "statistics/Random.h"
#include "statistics/StudentT.h"

namespace {

using namespace statistics;

TEST(BonferroniConfidence, SharesTheMissesOut)
{
    EXPECT_DOUBLE_EQ(BonferroniConfidence(0.95, 1), 0.95);
    EXPECT_DOUBLE_EQ(BonferroniConfidence(0.95, 0), 0.95);
    EXPECT_NEAR(BonferroniConfidence(0.95, 2), 0.975, 1e-15);
    EXPECT_NEAR(BonferroniConfidence(0.95, 10), 0.995, 1e-15);
}

TEST(DetectionFloorPercent, HalfTheWidthOverTheValue)
{
    EXPECT_NEAR(DetectionFloorPercent({1.02, {0.99, 1.05}, 0.95}), 3.0 / 1.02, 1e-9);
    EXPECT_NEAR(DetectionFloorPercent({2.0, {1.9, 2.1}, 0.95}), 5.0, 1e-9);
    EXPECT_DOUBLE_EQ(DetectionFloorPercent({1.0, {1.0, 1.0}, 0.95}), 0.0);
}

TEST(MeanOfProcessMedians, TheScatterOfTheMediansOrTheRoundsWithinWhicheverIsLarger)
{
    // Medians 0.1, 0.2, 0.3 (each process's rounds lie 0.01 either side of it): their own scatter,
    // s^2 = 0.01, gives the mean a variance of 0.01 / 3, far above what the rounds allow.
    const TProcessMean apart = MeanOfProcessMedians({{0.09, 0.1, 0.11}, {0.19, 0.2, 0.21}, {0.29, 0.3, 0.31}});
    EXPECT_NEAR(apart.Mean, 0.2, 1e-12);
    EXPECT_NEAR(apart.Variance, 0.01 / 3, 1e-12);
    EXPECT_DOUBLE_EQ(apart.Df, 2);
    EXPECT_EQ(apart.Processes, 3);

    // Three processes whose medians agree exactly, each of rounds -1, 0, 1: the medians' scatter
    // is 0, the rounds are not. MAD 1, so sigma 1.4826 and a median's variance pi/2 x 1.4826^2 / 3
    // each; the mean of three of them a ninth of three times that.
    const TProcessMean agreeing = MeanOfProcessMedians({{-1, 0, 1}, {-1, 0, 1}, {1, 0, -1}});
    EXPECT_DOUBLE_EQ(agreeing.Mean, 0);
    EXPECT_NEAR(agreeing.Variance, std::numbers::pi / 2 * 1.4826 * 1.4826 / 3 / 3, 1e-12);

    EXPECT_THROW(MeanOfProcessMedians({}), std::invalid_argument);
    EXPECT_THROW(MeanOfProcessMedians({{1}, {}}), std::invalid_argument);
}

TEST(RatioOverProcesses, TOverTheProcessMediansWithKMinusOneDegrees)
{
    const std::vector<std::vector<double>> logs{{0.09, 0.1, 0.11}, {0.19, 0.2, 0.21}, {0.29, 0.3, 0.31}};
    const TRatioInterval ratio = RatioOverProcesses(logs);
    const double reach = StudentTQuantile(0.975, 2) * std::sqrt(0.01 / 3);  // 4.303 x 0.0577
    EXPECT_EQ(ratio.Method, TIntervalMethod::ProcessT);
    EXPECT_EQ(ratio.Processes, 3);
    EXPECT_NEAR(ratio.Ratio.Value, std::exp(0.2), 1e-12);
    EXPECT_NEAR(ratio.Ratio.Interval.Low, std::exp(0.2 - reach), 1e-12);
    EXPECT_NEAR(ratio.Ratio.Interval.High, std::exp(0.2 + reach), 1e-12);
    EXPECT_DOUBLE_EQ(ratio.Ratio.Coverage, 0.95);

    // Two processes: an interval (t with one degree of freedom), but no confidence claimed.
    const TRatioInterval two = RatioOverProcesses({logs[0], logs[1]});
    EXPECT_EQ(two.Method, TIntervalMethod::TooFewProcesses);
    EXPECT_DOUBLE_EQ(two.Ratio.Coverage, 0);
    EXPECT_LT(two.Ratio.Interval.Low, std::exp(0.15));

    // One process: the order statistics of its rounds, whose coverage says what they can hold.
    const TRatioInterval one = RatioOverProcesses({{0.0, 0.1, 0.2}});
    EXPECT_EQ(one.Method, TIntervalMethod::RoundOrderStatistics);
    EXPECT_NEAR(one.Ratio.Value, std::exp(0.1), 1e-12);
    EXPECT_NEAR(one.Ratio.Coverage, 0.75, 1e-12);
    EXPECT_NEAR(one.Ratio.Interval.High, std::exp(0.2), 1e-12);
}

TEST(ChangeOfProcessMeans, WelchOverTheTwoSidesAndNoConfidenceBelowThreeProcesses)
{
    const TProcessMean old{0.10, 0.0004, 2, 3}, fresh{0.20, 0.0009, 4, 5};
    const TEstimate change = ChangeOfProcessMeans(old, fresh);
    const double variance = 0.0013;
    const double df = variance * variance / (0.0004 * 0.0004 / 2 + 0.0009 * 0.0009 / 4);
    const double reach = StudentTQuantile(0.975, df) * std::sqrt(variance);
    EXPECT_NEAR(change.Value, std::exp(0.1), 1e-12);
    EXPECT_NEAR(change.Interval.Low, std::exp(0.1 - reach), 1e-12);
    EXPECT_NEAR(change.Interval.High, std::exp(0.1 + reach), 1e-12);
    EXPECT_DOUBLE_EQ(change.Coverage, 0.95);

    const TProcessMean two{0.10, 0.0004, 1, 2};
    EXPECT_DOUBLE_EQ(ChangeOfProcessMeans(two, fresh).Coverage, 0);
    EXPECT_THROW(ChangeOfProcessMeans(TProcessMean{}, fresh), std::invalid_argument);
}

// Normal deviates from the seeded source, by Box and Muller.
class TNormal {
public:
    explicit TNormal(std::uint64_t Seed) : random_(Seed) {}
    double Next()
    {
        const double u = (double(random_.Next() >> 11) + 0.5) / 9007199254740992.0;
        const double v = double(random_.Next() >> 11) / 9007199254740992.0;
        return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
    }
    TRandom& Random() { return random_; }

private:
    TRandom random_;
};

// One process of Rounds log ratios: the process's own offset (between) plus each round's noise
// (within). Heavy is a share of rounds taken from a second state of the machine four times as
// noisy, as a machine that flips between speeds gives them.
std::vector<double> SimulatedProcess(TNormal& Normal, double TrueLog, double Between, double Within, int Rounds,
                                     double Heavy = 0)
{
    const double offset = Between * Normal.Next();
    std::vector<double> logs;
    for (int r = 0; r < Rounds; ++r) {
        const bool wild = Heavy > 0 && double(Normal.Random().Next() >> 11) / 9007199254740992.0 < Heavy;
        logs.push_back(TrueLog + offset + (wild ? 4 * Within : Within) * Normal.Next());
    }
    return logs;
}

bool Covers(const TEstimate& Estimate, double TrueRatio)
{
    return Estimate.Interval.Low <= TrueRatio && TrueRatio <= Estimate.Interval.High;
}

// The coverage the intervals claim, checked where it matters: few processes, and everything from
// no variation between them to four times the variance within.
TEST(RatioOverProcesses, HoldsItsCoverageOverBetweenToWithinRatiosFromNoneToFour)
{
    constexpr int kTrials = 4000;
    const double within = 0.03, trueLog = std::log(1.07);
    for (const int processes : {3, 5}) {
        for (const double varianceRatio : {0.0, 0.25, 1.0, 4.0}) {
            for (const double heavy : {0.0, 0.2}) {
                TNormal normal(0x5EED0000u + std::uint64_t(processes * 1000 + varianceRatio * 100 + heavy * 10));
                int covered = 0;
                for (int trial = 0; trial < kTrials; ++trial) {
                    std::vector<std::vector<double>> groups;
                    for (int p = 0; p < processes; ++p)
                        groups.push_back(
                            SimulatedProcess(normal, trueLog, within * std::sqrt(varianceRatio), within, 20, heavy));
                    covered += Covers(RatioOverProcesses(groups).Ratio, 1.07) ? 1 : 0;
                }
                const double coverage = double(covered) / kTrials;
                SCOPED_TRACE("K = " + std::to_string(processes) + ", between / within " +
                             std::to_string(varianceRatio) + ", wild share " + std::to_string(heavy));
                EXPECT_GE(coverage, 0.93);
            }
        }
    }
}

// The same for the change between two measurements: paired ratios of three processes a side.
TEST(ChangeOfProcessMeans, HoldsItsCoverageOverBetweenToWithinRatiosFromNoneToFour)
{
    constexpr int kTrials = 4000;
    const double within = 0.03;
    for (const int processes : {3, 5}) {
        for (const double varianceRatio : {0.0, 0.25, 1.0, 4.0}) {
            TNormal normal(0xC0FFEEu + std::uint64_t(processes * 1000 + varianceRatio * 100));
            int covered = 0;
            for (int trial = 0; trial < kTrials; ++trial) {
                std::vector<std::vector<double>> old, fresh;
                for (int p = 0; p < processes; ++p) {
                    old.push_back(SimulatedProcess(normal, 0.0, within * std::sqrt(varianceRatio), within, 20));
                    fresh.push_back(
                        SimulatedProcess(normal, std::log(1.1), within * std::sqrt(varianceRatio), within, 20));
                }
                covered +=
                    Covers(ChangeOfProcessMeans(MeanOfProcessMedians(old), MeanOfProcessMedians(fresh)), 1.1) ? 1 : 0;
            }
            SCOPED_TRACE("K = " + std::to_string(processes) + ", between / within " + std::to_string(varianceRatio));
            EXPECT_GE(double(covered) / kTrials, 0.93);
        }
    }
}

// --precision adds processes until the interval is narrow enough: a rule that stops when the data
// happen to look tight. Its intervals must still hold what they claim.
TEST(RatioOverProcesses, HoldsItsCoverageWhenProcessesAreAddedUntilItIsNarrowEnough)
{
    constexpr int kTrials = 2000;
    const double within = 0.03;
    for (const double varianceRatio : {0.0, 0.25, 1.0, 4.0}) {
        for (const double target : {1.0, 2.0}) {
            TNormal normal(0xB0B0u + std::uint64_t(varianceRatio * 100 + target));
            int covered = 0;
            for (int trial = 0; trial < kTrials; ++trial) {
                std::vector<std::vector<double>> groups;
                TRatioInterval interval;
                for (;;) {
                    groups.push_back(
                        SimulatedProcess(normal, std::log(1.07), within * std::sqrt(varianceRatio), within, 20));
                    if (groups.size() < 3)
                        continue;
                    interval = RatioOverProcesses(groups);
                    if (DetectionFloorPercent(RatioOverProcesses(groups, StoppingConfidence(0.95)).Ratio) <= target ||
                        groups.size() == 30)
                        break;
                }
                covered += Covers(interval.Ratio, 1.07) ? 1 : 0;
            }
            SCOPED_TRACE("between / within " + std::to_string(varianceRatio) + ", target " + std::to_string(target));
            EXPECT_GE(double(covered) / kTrials, 0.93);
        }
    }
}

// In one process --precision adds rounds instead, half as many again as it has (at least five)
// after a first ten, until the order-statistic interval of the median ratio is narrow enough.
TEST(RatioOverProcesses, OneProcessHoldsItsCoverageWhenRoundsAreAddedUntilItIsNarrowEnough)
{
    constexpr int kTrials = 2000;
    for (const double target : {1.0, 2.0}) {
        TNormal normal(0xF00Du + std::uint64_t(target * 10));
        int covered = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            std::vector<double> rounds;
            TRatioInterval interval;
            int next = 10;
            for (;;) {
                for (int r = 0; r < next; ++r) rounds.push_back(std::log(1.07) + 0.03 * normal.Next());
                interval = RatioOverProcesses({rounds});
                const TRatioInterval check = RatioOverProcesses({rounds}, StoppingConfidence(0.95));
                if ((check.Ratio.Coverage >= StoppingConfidence(0.95) &&
                     DetectionFloorPercent(check.Ratio) <= target) ||
                    rounds.size() >= 400)
                    break;
                next = std::max(5, int(rounds.size()) / 2);
            }
            covered += Covers(interval.Ratio, 1.07) ? 1 : 0;
        }
        SCOPED_TRACE("target " + std::to_string(target));
        EXPECT_GE(double(covered) / kTrials, 0.93);
    }
}

// Two speeds of a machine, each compared with itself over three to five processes a side, and
// combined: the interval still holds what it claims, whichever speed has more processes.
TEST(CombineStrata, HoldsItsCoverageOverTwoSpeedsOfFewProcesses)
{
    constexpr int kTrials = 3000;
    const double within = 0.03;
    for (const double varianceRatio : {0.0, 1.0, 4.0}) {
        TNormal normal(0xABCDu + std::uint64_t(varianceRatio * 10));
        int covered = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            std::vector<TStratumChange> strata;
            // The fast speed with three processes a side, the slow one with five; at each the
            // ratio has a level of its own, and the change (10 %) is the same at both.
            for (const auto& [processes, level] : {std::pair{3, 0.0}, std::pair{5, 0.05}}) {
                std::vector<std::vector<double>> old, fresh;
                for (int p = 0; p < processes; ++p) {
                    old.push_back(SimulatedProcess(normal, level, within * std::sqrt(varianceRatio), within, 10));
                    fresh.push_back(
                        SimulatedProcess(normal, level + std::log(1.1), within * std::sqrt(varianceRatio), within, 10));
                }
                strata.push_back(WelchStratum(MeanOfProcessMedians(old), MeanOfProcessMedians(fresh)));
            }
            const TEstimate change = CombineStrata(strata);
            EXPECT_DOUBLE_EQ(change.Coverage, 0.95);
            covered += Covers(change, 1.1) ? 1 : 0;
        }
        SCOPED_TRACE("between / within " + std::to_string(varianceRatio));
        EXPECT_GE(double(covered) / kTrials, 0.93);
    }
    // A stratum of two processes claims nothing for the whole.
    EXPECT_DOUBLE_EQ(CombineStrata({{0.1, 0.001, 4, 3}, {0.1, 0.001, 2, 2}}).Coverage, 0);
    EXPECT_THROW(CombineStrata({}), std::invalid_argument);
}

}  // namespace
