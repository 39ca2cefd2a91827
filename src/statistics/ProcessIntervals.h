#pragma once

// Intervals whose independent repeats are processes. Rounds within one process share its code
// placement, its memory layout and its spell of the machine, so a second invocation can land
// outside an interval built from the rounds alone. What varies between invocations shows only
// between processes: each process gives one figure (the median of its rounds), and the interval
// is Student's t over those figures, with as many degrees of freedom as processes less one.
//
// Ratios are taken in logarithms throughout, so that 2x and 0.5x weigh alike and a ratio of
// ratios is a difference.

#include <vector>

#include "statistics/Intervals.h"

namespace statistics {

// The confidence each of Comparisons intervals needs so that all of them hold at once with
// Confidence (Bonferroni: the misses may add up, so each gets its share of 1 - Confidence).
// Comparisons below 1 count as 1.
double BonferroniConfidence(double Confidence, int Comparisons);

// The smallest difference an interval can tell apart: its half-width relative to its value, in
// per cent. A ratio of 1.02 [0.99, 1.05] tells apart differences of 2.9 % and more.
double DetectionFloorPercent(const TEstimate& Ratio);

// The confidence at which a run that goes on until its intervals are narrow enough (bench
// --precision) judges whether they are: stricter than the intervals' own, by a fifth of the
// misses. Stopping the first time an interval looks narrow would stop most often on a spell of
// processes that happen to agree, and the interval it stopped on would fall short of its
// coverage; judged at this confidence it holds (the simulation in the tests shows it).
double StoppingConfidence(double Confidence);

// A mean over processes with its standard error and degrees of freedom.
struct TProcessMean {
    double Mean = 0;
    double Variance = 0;  // of the mean: the square of its standard error
    double Df = 0;        // processes less one
    int Processes = 0;
};

// The mean of the per-process medians of LogGroups (one group per process, each its rounds'
// logarithms). Its variance is the larger of what the medians' own scatter says (s^2 / K) and
// what the rounds within the processes alone give the mean of K medians (for each process pi/2
// times the square of its scaled median absolute deviation over its rounds, the variance of a
// median of normal samples), so that three processes that happen to agree closely do not make
// a narrower interval than their rounds allow. Raises std::invalid_argument for no group or an
// empty one.
TProcessMean MeanOfProcessMedians(const std::vector<std::vector<double>>& LogGroups);

// How an interval of a ratio was made, and whether it may claim its confidence.
enum class TIntervalMethod {
    RoundOrderStatistics,  // one process: the distribution-free interval of the rounds' median
    ProcessT,              // three or more processes: t over the process medians
    TooFewProcesses,       // two processes: an interval is shown, no confidence is claimed
};

struct TRatioInterval {
    TEstimate Ratio;  // Coverage: what it may claim (0 when it claims none)
    TIntervalMethod Method = TIntervalMethod::RoundOrderStatistics;
    int Processes = 1;
};

// The ratio whose logarithms are LogGroups, one group per process: with one process the median
// of its rounds with the order-statistic interval (which holds less than Confidence below six
// rounds, and says so); with two or more exp of the mean of the process medians with the t
// interval of MeanOfProcessMedians (with two, whose t has a single degree of freedom, Coverage
// is 0: two numbers tell too little of their scatter to claim any confidence). Raises
// std::invalid_argument as MeanOfProcessMedians does.
TRatioInterval RatioOverProcesses(const std::vector<std::vector<double>>& LogGroups,
                                  double Confidence = kDefaultConfidence);

// The change of a paired ratio between two measurements: exp of the difference of the two
// sides' means of process medians, with Welch's interval (each side's own variance, the degrees
// of freedom from the Welch-Satterthwaite formula). A side of fewer than three processes claims
// no confidence (Coverage 0). Raises std::invalid_argument when a side has no process.
TEstimate ChangeOfProcessMeans(const TProcessMean& Old, const TProcessMean& New,
                               double Confidence = kDefaultConfidence);

// Changes measured apart in strata (the speeds of a machine that flips between two, say: a ratio
// can differ between them, so each is compared with itself) and combined: each stratum's
// difference of means with its Welch variance and degrees of freedom, weighted by the inverse of
// its variance; the combined interval takes the fewest degrees of freedom of any stratum, which
// never claims more than the weakest of them warrants. Each stratum needs its own processes on
// both sides (Processes counts the fewer side). Raises std::invalid_argument for no stratum.
struct TStratumChange {
    double Difference = 0;  // new mean less old mean, in logarithms
    double Variance = 0;
    double Df = 0;
    int Processes = 0;
};
TStratumChange WelchStratum(const TProcessMean& Old, const TProcessMean& New);
TEstimate CombineStrata(const std::vector<TStratumChange>& Strata, double Confidence = kDefaultConfidence);

}  // namespace statistics
