#pragma once

// The rounds of Bench Test that a report holds, and their paired ratios. Bench Test runs in a
// fixed order (items 0 to n - 1, then item i, for each i), not turned from round to round as
// `bench --runs` turns it: the i-th run of each implementation forms round i. Its lines carry
// their Bench Test and round (TLineRecord), so the rounds pair up however the report was sorted
// since; Clean Results leaves incomplete rounds, which are left out.

#include <optional>
#include <string_view>
#include <vector>

#include "report/Report.h"
#include "timing/TimingAnalysis.h"
#include "timing/TimingRuns.h"

struct TBenchTestRounds {
    // The implementations of the latest Bench Test, in its order, each with its exact scores of
    // the rounds kept: Scores[k] of each one that did not fail is round k. One whose run failed
    // in a Bench Test counted has its Error, and its scores are no rounds.
    std::vector<TTimingResult> Results;
    int BenchTests = 0;  // Bench Tests of the same implementations as the latest, whose rounds count
    int Rounds = 0;      // the rounds complete for every implementation that did not fail
};

// The rounds of every Bench Test in Report that ran the implementations of the latest one.
TBenchTestRounds BenchTestRoundsOfReport(const TReportLines& Report);

// The paired ratios of those rounds to Baseline (by name; when no implementation has that name,
// the summary's own choice), with their intervals and verdicts as bench --runs gives them
// (SummarizeTimings over one process). None when the report holds no complete round.
struct TBenchTestSummary {
    TTimingSummary Summary;
    int BenchTests = 0;
    int Rounds = 0;
};
std::optional<TBenchTestSummary> SummarizeBenchTest(const TReportLines& Report, std::string_view Baseline);
