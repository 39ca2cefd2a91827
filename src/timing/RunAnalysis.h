#pragma once

// Everything bench --runs says about its rounds besides the table's own figures: the runs as
// report lines with the spread analyses every Benchmark gets, how far the medians of alignment
// variants lie apart, and the alignment spread per implementation. The CLI feeds it the rounds
// of RunInterleaved; a window can feed it the runs its report holds (TimingResultsOfReport).

#include <optional>
#include <string>
#include <vector>

#include "report/Analysis.h"
#include "report/Report.h"
#include "timing/TimingAnalysis.h"
#include "timing/TimingRuns.h"

// AlignmentSpread over the variant lines of one implementation at a time. The report's own
// alignment spread compares names by their stem, and the variants of two implementations can
// share one (ScaleDownJVXPas1a and ScaleDownJVXPas2b both give "ScaleDownJVXPas"); these never
// pair two implementations.
struct TImplementationAlignment {
    std::string Implementation;
    TAnalysisFields Fields;
};
// One entry per implementation whose variants the report holds, in list order.
std::vector<TImplementationAlignment> AlignmentSpreadPerImplementation(const TReportLines& Report);

struct TRunsAnalysis {
    TTimingSummary Summary;
    std::vector<TAlignmentSummary> AlignmentOfMedians;
    // The runs as the report would hold them (ReportOfRuns), sorted as every Benchmark's are.
    TReportLines Report;
    bool ReportComplete = true;  // false when the report filled up; Report then holds the first runs
    TAnalysisFields Fields;      // MaxSpread and AlignmentSpread of Report
    std::vector<TImplementationAlignment> AlignmentPerImplementation;
};

// The summary of the processes' rounds (SummarizeTimings, with Baseline as it takes it) and
// every analysis of their pooled runs.
TRunsAnalysis AnalyseRuns(const std::vector<std::vector<TTimingResult>>& Processes,
                          std::optional<int> Baseline = std::nullopt);
TRunsAnalysis AnalyseRuns(const std::vector<std::vector<TTimingResult>>& Processes, const TSummaryOptions& Options);

// The benchmark runs a report holds, as RunInterleaved returns them: one result per function
// name in the order of its first line, with its scores in report order (so that the runs of one
// pass over the list pair up as a round does); a failure line (kBenchmarkFailedOutcome) ends that
// name's runs with its Error. Lines whose outcome is no score, validation lines say, are passed
// over.
std::vector<TTimingResult> TimingResultsOfReport(const TReportLines& Report);
