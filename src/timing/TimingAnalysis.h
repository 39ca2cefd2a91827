#pragma once

// What the repeated timings of `bench --runs` say: per implementation its run statistics, the
// paired ratio to the baseline with its interval, detection floor and verdict, how much of the
// ratio's variation lies between processes, whether the difference is within what code
// placement alone moves, whether the machine ran at two speeds, and how many threads it ran with.

#include <optional>
#include <string>
#include <vector>

#include "benchmark/Workload.h"
#include "statistics/TwoSpeeds.h"
#include "statistics/Verdicts.h"
#include "timing/TimingRuns.h"

// Above this interquartile range over the median the runs of an implementation are noisy: the
// middle half of its runs spreads as far as a standard deviation of almost 4 % would, where a
// quiet pinned machine keeps it within 1 to 3 %.
inline constexpr double kNoisyIqrPercent = 5.0;

// One item of the workload in rounds of its own, for one implementation (or yardstick): its
// interval (kCallsPerItem calls) per round and process, and what the analysis makes of them.
struct TItemSummary {
    std::vector<std::vector<double>> ProcessScores;  // one list per process, in round order
    std::string Error;                               // the message of the call that raised, in any process
    std::optional<TRunStatistics> Statistics;        // of the interval, when it has a round
    // The interval's time (the median of one process's rounds, or over three or more processes
    // the processes' medians) with its interval, at the items' share of the confidence; in the
    // scores' units.
    std::optional<statistics::TEstimate> Time;
    std::optional<statistics::TPairedRatio> Ratio;  // to the baseline's same item, paired by round
    // Its time over the read limit's in the same round (median over the rounds), and net of the
    // fixed cost of its path: (time - the null's time) over the read limit's.
    std::optional<double> XLimit;
    std::optional<double> NetXLimit;
    std::optional<double> NetMedianScore;  // the median over the rounds of time - the null's time

    std::vector<double> AllScores() const;
    // The interval's time: Time's value where there is one, else the median of every round.
    std::optional<double> TypicalScore() const;
};

struct TImplementationSummary {
    std::string Name;
    char Tag = '0';
    TTimedRole Role = TTimedRole::Implementation;
    bool Candidate = false;
    std::vector<std::vector<double>> ProcessScores;  // one list per process, in round order
    std::string Error;                               // the first failure in any process
    std::optional<TRunStatistics> Statistics;        // of every score, when there is one
    bool IsBaseline = false;
    std::optional<statistics::TPairedRatio> Ratio;  // to the baseline; none for it or after a failure
    // Code placement: the implementation both this one and the baseline are variants of (their
    // difference is placement alone), else the reach of the placement ratio of this one's or the
    // baseline's variants timed in the same run (the larger), and whether the ratio's interval
    // lies within it.
    std::string PlacementOf;
    std::optional<double> PlacementReach;
    bool WithinPlacementSpread = false;
    // The two speeds of each process's runs, where they fell into two groups.
    std::vector<std::optional<statistics::TTwoSpeeds>> ProcessSpeeds;
    int Threads = 0;  // the most threads the process had after one of its runs (at least that many ran)
    // A candidate's library and the SHA-256 of its content as it was timed, which names the
    // build; both empty for the eleven. Filled in by the caller, who knows the candidates.
    std::string File;
    std::string Sha256;
    // The whole run as a multiple of the read limit (see TItemSummary), and its times net of the
    // fixed cost of its path, per round.
    std::optional<double> XLimit;
    std::optional<double> NetXLimit;
    std::optional<TRunStatistics> NetStatistics;
    bool AgainstThreadedLimit = false;  // it ran threads, and is set against the read limit of --cpus
    std::vector<TItemSummary> Items;    // per item of the workload, when the items were timed apart

    std::vector<double> AllScores() const;
    bool IsNoisy() const { return Statistics && Statistics->IqrPercent > kNoisyIqrPercent; }
    // Whether an item's error is its refusal of that bitmap (the implementation ran other parts
    // of the workload) rather than the failure that kept it from running at all (a candidate not
    // timed, say), which every part then repeats.
    bool RefusedItem(std::size_t Item) const;
};

// The ratio of the slowest alignment variant of one implementation to its fastest, paired by
// round as every ratio is: how far placement alone moves that implementation's time.
struct TPlacementRatio {
    std::string Implementation;
    std::string Fastest;
    std::string Slowest;
    statistics::TPairedRatio Ratio;
};

struct TTimingSummary {
    std::vector<TImplementationSummary> Implementations;
    int Baseline = -1;  // index into Implementations; -1 when no implementation completed a run
    int Processes = 1;
    std::vector<TPlacementRatio> Placements;
    // The intervals made (ratios to the baseline and placement ratios) and the confidence of
    // each, Bonferroni's share of 95 % so that all of them hold together.
    int Comparisons = 0;
    double Confidence = statistics::kDefaultConfidence;
    // The yardsticks timed in the same rounds (the null implementations and the read kernels), in
    // the order they were timed; never among Implementations.
    std::vector<TImplementationSummary> Yardsticks;
    // The items' intervals (each implementation's time per item, and its ratio to the baseline's)
    // as one family of their own: their count, and each one's confidence (Bonferroni).
    int ItemComparisons = 0;
    double ItemConfidence = statistics::kDefaultConfidence;

    // The yardstick of that role, or nullptr.
    const TImplementationSummary* Yardstick(TTimedRole Role) const;
    // The null implementation of Implementation's path (a candidate's or the eleven's), or nullptr.
    const TImplementationSummary* FixedCostOf(const TImplementationSummary& Implementation) const;
    // The read limit Implementation is set against: the threaded one when it ran threads and
    // there is one, else the one-thread limit; nullptr when there is none.
    const TImplementationSummary* ReadLimitOf(const TImplementationSummary& Implementation) const;
    int ItemCount() const;
};

// How SummarizeTimings works: the baseline (an index among the implementations, the yardsticks
// not counted), the confidence all intervals of a family hold together, and the threads the
// measuring process had before its runs (an implementation that had more ran threads of its own).
struct TSummaryOptions {
    std::optional<int> Baseline;
    double Confidence = statistics::kDefaultConfidence;
    int ThreadsBeforeRuns = 0;
};

// Combines the results of one or more processes (each holding the same implementations in the
// same order, as RunInterleaved returns them). Baseline is an index into that order; without it
// the first implementation that completed its runs is the baseline. Ratios pair the scores of
// one round of one process; only rounds that both implementations completed count. Confidence is
// what all intervals together hold; each holds its Bonferroni share.
TTimingSummary SummarizeTimings(const std::vector<std::vector<TTimingResult>>& Processes,
                                std::optional<int> Baseline = std::nullopt,
                                double Confidence = statistics::kDefaultConfidence);
// The same with every option. The yardsticks (any role but Implementation) go to Yardsticks, in
// any position of the processes' lists; each implementation's figures against them pair by round
// and process.
TTimingSummary SummarizeTimings(const std::vector<std::vector<TTimingResult>>& Processes,
                                const TSummaryOptions& Options);

// A call's time from the interval of an item's kCallsPerItem calls, in milliseconds; its
// nanoseconds per source pixel and its gigabytes of source read per second (width x height x 4
// bytes per call over its time; none for a time of 0).
double CallMilliseconds(double ItemScore);
double NanosecondsPerPixel(double ItemScore, const TWorkloadItemFacts& Item);
std::optional<double> GigabytesPerSecond(double ItemScore, const TWorkloadItemFacts& Item);

// Each implementation's runs of every process in one result, as a single process's would be:
// for the analyses that know nothing of processes (report lines, alignment of medians).
std::vector<TTimingResult> PooledResults(const TTimingSummary& Summary);

// The ratio column: "baseline", "1.43x slower [1.40, 1.46]", with ", within code-placement
// spread (+-8.1 %)" or ", code placement (variants of NAME)" when that applies, or "-" when there
// is no ratio.
std::string DescribeVerdict(const TImplementationSummary& Implementation);

// The largest detection floor of the summary's intervals (ratios and placement ratios of the
// whole run, or without a whole run the items' ratios), in per cent; none when an interval
// cannot judge (too few rounds or processes) or there is none.
std::optional<double> LargestFloorPercent(const TTimingSummary& Summary);

// One implementation whose runs fell into two speeds, over the processes where they did.
struct TTwoSpeedNote {
    std::string Name;
    double FastMs = 0;
    double SlowMs = 0;
    int Processes = 0;  // in which its runs fell into two groups
    int OfProcesses = 0;
};
std::vector<TTwoSpeedNote> TwoSpeedNotes(const TTimingSummary& Summary);
// "the machine ran at two speeds, 19 and 31 ms, in 23 of 30 processes"
std::string DescribeTwoSpeeds(const TTwoSpeedNote& Note);
