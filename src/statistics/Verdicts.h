#pragma once

// From samples to the verdicts the tool prints: paired ratios against a baseline, the change
// between a saved run and a new one, and whether a difference is smaller than what moving the
// code in memory alone does.

#include <optional>
#include <string>
#include <vector>

#include "statistics/Intervals.h"
#include "statistics/MannWhitney.h"

namespace statistics {

enum class TVerdict { Faster, Slower, NoClearDifference };

// "faster", "slower" or "no clear difference".
const char* VerdictText(TVerdict Verdict);

// A ratio (time over the baseline's time) whose whole interval lies above 1 is slower, below 1
// faster; an interval that holds 1 is no clear difference.
TVerdict ClassifyRatio(const TInterval& Interval);

// The median of paired ratios with its interval and how much of their variation lies between
// processes. Each group holds one process's ratios, one per round.
struct TPairedRatio {
    TEstimate Ratio;
    bool Bootstrapped = false;   // two-level bootstrap (several processes) or order statistics (one)
    TVarianceSplit LogVariance;  // of the logarithms of the ratios, so that 2x and 0.5x weigh alike
    TVerdict Verdict = TVerdict::NoClearDifference;
};

// With one process: the distribution-free order-statistic interval of the median ratio. With
// several: the two-level bootstrap (processes, then rounds within them), since rounds of one
// process share its code placement and are not independent of each other. Raises
// std::invalid_argument when there is no group, a group is empty or a ratio is not above 0.
TPairedRatio EstimatePairedRatio(const std::vector<std::vector<double>>& RatioGroups,
                                 const TBootstrapOptions& Options = {});

// "1.43x slower [1.40, 1.46]", "1.25x faster [1.22, 1.28]", "no clear difference [0.98, 1.03]".
// A faster ratio is written as its inverse (how many times faster), with the interval inverted
// to match, so that the figures read the same way round as the word. Two decimals, more when the
// bound nearest 1 would otherwise print as 1.00: "1.020x slower [1.003, 1.130]".
std::string DescribeRatio(const TEstimate& Ratio, TVerdict Verdict);

// The change from a saved measurement to a new one: the ratio of medians new / old with its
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

// True when the whole interval of a ratio lies within SpreadPercent of 1 on either side
// (1 / (1 + s) to 1 + s): the difference is no larger than moving the code alone can make.
bool IsWithinPlacementSpread(const TInterval& Interval, double SpreadPercent);

}  // namespace statistics
