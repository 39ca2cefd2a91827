#pragma once

// Confidence intervals for medians and ratios of medians, and how the variation of grouped
// samples splits between the groups and within them.
//
// A group is the samples of one process: rounds within one process share its memory layout and
// its spell of machine load, so they are not independent of each other the way samples from
// different processes are. Every function that takes groups resamples them in two levels for
// that reason: first the groups, then the samples within each chosen group.

#include <cstdint>
#include <vector>

namespace statistics {

inline constexpr double kDefaultConfidence = 0.95;
inline constexpr int kDefaultResamples = 10000;
inline constexpr std::uint64_t kDefaultSeed = 0x5CA1EDu;

struct TInterval {
    double Low = 0;
    double High = 0;
};

// A point estimate with its interval. Coverage is the confidence the interval was built for; an
// order-statistic interval of few samples reaches less than asked, and says so here.
struct TEstimate {
    double Value = 0;
    TInterval Interval;
    double Coverage = 0;
};

// The 1-based ranks L and U of the distribution-free interval [x(L), x(U)] for the median of
// Count samples: the narrowest symmetric pair whose coverage, from the binomial distribution
// with p = 1/2, is at least Confidence. Below six samples no pair reaches 95 %; then the whole
// range is taken and Coverage tells how far it falls short. Count must be at least 1.
struct TOrderStatisticRanks {
    int Lower = 1;
    int Upper = 1;
    double Coverage = 0;
};
TOrderStatisticRanks MedianIntervalRanks(int Count, double Confidence = kDefaultConfidence);

// The median with that order-statistic interval. It assumes only that the samples are
// independent and drawn from one distribution. Raises std::invalid_argument for no samples.
TEstimate MedianWithOrderStatisticInterval(std::vector<double> Samples, double Confidence = kDefaultConfidence);

struct TBootstrapOptions {
    int Resamples = kDefaultResamples;
    std::uint64_t Seed = kDefaultSeed;
    double Confidence = kDefaultConfidence;
};

// The median of all samples pooled, with a percentile-bootstrap interval: groups drawn with
// replacement, then each chosen group's samples drawn with replacement, the median of the
// pooled draw taken each time. With one group this is the ordinary bootstrap of the median.
// A resample's median is found without drawing all of its samples, by drawing only the order
// statistics its search looks at: a million samples cost little more than a thousand.
// Raises std::invalid_argument when there is no group or a group has no sample.
TEstimate BootstrapMedian(const std::vector<std::vector<double>>& Groups, const TBootstrapOptions& Options = {});

// The ratio median(New) / median(Old) of two independent measurements, each given as groups,
// with a percentile-bootstrap interval (both sides resampled as BootstrapMedian does, each
// resample's ratio of medians taken). Raises std::invalid_argument as BootstrapMedian does and
// when the old median is not above 0.
TEstimate BootstrapRatioOfMedians(const std::vector<std::vector<double>>& Old,
                                  const std::vector<std::vector<double>>& New, const TBootstrapOptions& Options = {});

// The one-way random-effects split of the variance of grouped samples (method of moments):
// Within is the pooled within-group variance, Between the variance of the group means less
// what the within-group variance alone would give them (never below 0), BetweenShare
// Between / (Between + Within), 0 when both are 0. With one group, or only one sample in every
// group, there is nothing to split: Between and BetweenShare are 0. Raises
// std::invalid_argument when there is no group or a group has no sample.
struct TVarianceSplit {
    double Between = 0;
    double Within = 0;
    double BetweenShare = 0;
};
TVarianceSplit SplitVariance(const std::vector<std::vector<double>>& Groups);

}  // namespace statistics
