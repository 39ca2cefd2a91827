#pragma once

// From samples to the verdicts the tool prints: paired ratios against a baseline, the change
// between a saved run and a new one, and whether a difference is smaller than what moving the
// code in memory alone does.

#include <optional>
#include <string>
#include <vector>

#include "statistics/Intervals.h"
#include "statistics/MannWhitney.h"
#include "statistics/ProcessIntervals.h"

namespace statistics {

// TooFewRounds: no interval reaches the confidence asked for (one process of fewer rounds than
// it needs); TooFewProcesses: two processes, too few to claim any confidence for what varies
// between invocations. Neither is "no clear difference": that would claim the run looked.
enum class TVerdict { Faster, Slower, NoClearDifference, TooFewRounds, TooFewProcesses };

// "faster", "slower", "no clear difference", "too few rounds to judge", "too few processes to
// judge".
const char* VerdictText(TVerdict Verdict);

// True for a verdict that says how the two compare (faster, slower or no clear difference).
bool IsJudged(TVerdict Verdict);

// A ratio (time over the baseline's time) whose whole interval lies above 1 is slower, below 1
// faster; an interval that holds 1 is no clear difference.
TVerdict ClassifyRatio(const TInterval& Interval);

// The median of paired ratios with its interval and how much of their variation lies between
// processes. Each group holds one process's ratios, one per round.
struct TPairedRatio {
    TEstimate Ratio;
    TIntervalMethod Method = TIntervalMethod::RoundOrderStatistics;
    double Confidence = kDefaultConfidence;  // asked for; Ratio.Coverage is what the interval holds
    TVarianceSplit LogVariance;              // of the logarithms of the ratios, so that 2x and 0.5x weigh alike
    TVerdict Verdict = TVerdict::NoClearDifference;
    double FloorPercent() const { return DetectionFloorPercent(Ratio); }
};

// RatioOverProcesses of the ratios' logarithms: with one process the distribution-free
// order-statistic interval of the median ratio, with three or more the t interval over the
// processes' medians (two claim no confidence). The verdict is ClassifyRatio's when the interval
// holds the confidence asked for, else TooFewRounds (one process) or TooFewProcesses. Raises
// std::invalid_argument when there is no group, a group is empty or a ratio is not above 0.
TPairedRatio EstimatePairedRatio(const std::vector<std::vector<double>>& RatioGroups,
                                 double Confidence = kDefaultConfidence);

// The verdict an estimate of that method and coverage allows.
TVerdict JudgeRatio(const TEstimate& Ratio, TIntervalMethod Method, double Confidence);

// "1.43x slower [1.40, 1.46]", "1.25x faster [1.22, 1.28]", "no clear difference [0.98, 1.03]",
// "too few rounds to judge: 3.20 [1.90, 4.30]".
// A faster ratio is written as its inverse (how many times faster), with the interval inverted
// to match, so that the figures read the same way round as the word. Two decimals, more when the
// bound nearest 1 would otherwise print as 1.00: "1.020x slower [1.003, 1.130]".
std::string DescribeRatio(const TEstimate& Ratio, TVerdict Verdict);

// The change of absolute times from a saved measurement to a new one, which compare shows as
// context beside the paired change: the ratio of medians new / old with its
// bootstrap interval, the Mann-Whitney test of the two, and the mark. "faster" or "slower" only
// when both agree: the interval of the ratio leaves out 1 and p is below 1 - confidence.
// Requiring both keeps a mark from resting on the U test alone, which counts every run of a
// process as independent when the bootstrap knows they are not.
//
// When both sides hold two or more processes, the processes have a say as well: the ratio of
// the geometric means of their medians, with Welch's t interval on the logarithms, must leave
// out 1 on the same side. A process is the measurement's independent repeat (its own start, its
// own spell of the machine); with three of them a side, the t distribution's tails widen the
// interval as far as three numbers warrant, where a bootstrap of three groups, which can only
// draw the same three values again, stays narrow.
struct TChange {
    double OldMedian = 0;
    double NewMedian = 0;
    TEstimate Ratio;  // new median / old median
    TMannWhitney Test;
    std::optional<TEstimate> ProcessRatio;  // new / old of the process medians, as above
    TVerdict Verdict = TVerdict::NoClearDifference;
    double ChangePercent() const { return (Ratio.Value - 1.0) * 100.0; }
    TInterval ChangePercentInterval() const
    {
        return {(Ratio.Interval.Low - 1.0) * 100.0, (Ratio.Interval.High - 1.0) * 100.0};
    }
};
TChange CompareMeasurements(const std::vector<std::vector<double>>& OldGroups,
                            const std::vector<std::vector<double>>& NewGroups, const TBootstrapOptions& Options = {});

// True when the whole interval of a ratio lies within what moving the code alone makes: from
// 1 / Reach to Reach, where Reach is the upper end of the interval of the ratio of the slowest
// alignment variant to the fastest (so the slowest variant itself always lies within). Never for
// a Reach not above 1.
bool IsWithinPlacement(const TInterval& Interval, double Reach);

}  // namespace statistics
