#pragma once

// What the repeated timings of `bench --runs` say: per implementation its run statistics, the
// paired ratio to the baseline with its interval and verdict, how much of the ratio's variation
// lies between processes, and whether the difference is within what code placement alone moves.

#include <optional>
#include <string>
#include <vector>

#include "statistics/Verdicts.h"
#include "timing/TimingRuns.h"

struct TImplementationSummary {
    std::string Name;
    char Tag = '0';
    std::vector<std::vector<double>> ProcessScores;  // one list per process, in round order
    std::string Error;                               // the first failure in any process
    std::optional<TRunStatistics> Statistics;        // of every score, when there is one
    bool IsBaseline = false;
    std::optional<statistics::TPairedRatio> Ratio;  // to the baseline; none for it or after a failure
    // The larger alignment spread (SummarizeAlignment's) of this implementation's and the
    // baseline's variants timed in the same run, 0 when neither has two, and whether the ratio's
    // interval lies within it.
    double PlacementSpreadPercent = 0;
    bool WithinPlacementSpread = false;
    // A candidate's library and the SHA-256 of its content as it was timed, which names the
    // build; both empty for the eleven. Filled in by the caller, who knows the candidates.
    std::string File;
    std::string Sha256;

    std::vector<double> AllScores() const;
};

struct TTimingSummary {
    std::vector<TImplementationSummary> Implementations;
    int Baseline = -1;  // index into Implementations; -1 when no implementation completed a run
    int Processes = 1;
};

// Combines the results of one or more processes (each holding the same implementations in the
// same order, as RunInterleaved returns them). Baseline is an index into that order; without it
// the implementation with the smallest median time is the baseline. Ratios pair the scores of one
// round of one process; only rounds that both implementations completed count.
TTimingSummary SummarizeTimings(const std::vector<std::vector<TTimingResult>>& Processes,
                                std::optional<int> Baseline = std::nullopt);

// Each implementation's runs of every process in one result, as a single process's would be:
// for the analyses that know nothing of processes (report lines, alignment of medians).
std::vector<TTimingResult> PooledResults(const TTimingSummary& Summary);

// The ratio column: "baseline", "1.43x slower [1.40, 1.46]", with ", within code-placement
// spread (8.1 %)" when that applies, or "-" when there is no ratio.
std::string DescribeVerdict(const TImplementationSummary& Implementation);
