/*
 * Gathers the analyses of a set of timed runs, and turns report lines back into timing results.
 * AnalyseRuns summarizes the processes first, then pools the runs out of that summary; the
 * medians' alignment and the report lines both come from the pooled runs. TimingResultsOfReport
 * goes the other way, from lines to results.
 */
#include "timing/RunAnalysis.h"

#include <algorithm>
#include <charconv>

#include "platform/Exception.h"
#include "scaledown/Registry.h"

std::vector<TImplementationAlignment> AlignmentSpreadPerImplementation(const TReportLines& Report)
{
    // Each implementation's lines in report order; the analysis then runs on each set alone.
    std::vector<TReportLines> linesOf(static_cast<std::size_t>(kScaleDownFunctionCount));
    // Lines of functions that are not built-in variants are left out. The index found here is also
    // the place in ScaleDownFunctions, which gives the name below.
    for (int i = 0; i < Report.Count(); ++i)
        if (const auto implementation = FindVariantImplementation(FunctionNameOf(Report.Strings(i))))
            linesOf[std::size_t(*implementation)].Add(Report.Strings(i));

    std::vector<TImplementationAlignment> alignments;
    for (std::size_t implementation = 0; implementation < linesOf.size(); ++implementation) {
        if (linesOf[implementation].Count() == 0)
            continue;
        TImplementationAlignment alignment;
        alignment.Implementation = std::string(ScaleDownFunctions()[implementation].Name);
        AlignmentSpread(linesOf[implementation], alignment.Fields);
        alignments.push_back(alignment);
    }
    return alignments;
}

TRunsAnalysis AnalyseRuns(const std::vector<std::vector<TTimingResult>>& Processes, std::optional<int> Baseline)
{
    TSummaryOptions options;
    options.Baseline = Baseline;
    return AnalyseRuns(Processes, options);
}

TRunsAnalysis AnalyseRuns(const std::vector<std::vector<TTimingResult>>& Processes, const TSummaryOptions& Options)
{
    TRunsAnalysis analysis;
    analysis.Summary = SummarizeTimings(Processes, Options);
    const std::vector<TTimingResult> pooled = PooledResults(analysis.Summary);
    analysis.AlignmentOfMedians = SummarizeAlignment(pooled);
    TRunReport report = ReportOfRuns(pooled);
    analysis.ReportComplete = report.Complete;
    // The lines are sorted before the analyses read them, so Fields and the stored Report rest on
    // the same order.
    SortReport(report.Lines);
    MaxSpread(report.Lines, analysis.Fields);
    AlignmentSpread(report.Lines, analysis.Fields);
    analysis.AlignmentPerImplementation = AlignmentSpreadPerImplementation(report.Lines);
    // Moved last, because the calls above still read report.Lines.
    analysis.Report = std::move(report.Lines);
    return analysis;
}

std::vector<TTimingResult> TimingResultsOfReport(const TReportLines& Report)
{
    std::vector<TTimingResult> results;
    // The tab makes the outcome match only as a whole last field, not as the tail of a longer one.
    const std::string failedSuffix = "\t" + std::string(kBenchmarkFailedOutcome);
    for (int i = 0; i < Report.Count(); ++i) {
        const std::string& line = Report.Strings(i);
        const std::string_view name = FunctionNameOf(line);
        const bool failed = line.size() >= failedSuffix.size() &&
                            line.compare(line.size() - failedSuffix.size(), failedSuffix.size(), failedSuffix) == 0;
        const std::string_view outcome = LastFieldOf(line);
        double score = 0;
        const auto [end, error] = std::from_chars(outcome.data(), outcome.data() + outcome.size(), score);
        // A failure line has no number to parse and must get past this test; its score stays
        // unused. Other lines need an outcome that is a number from end to end.
        if (!failed && (error != std::errc() || end != outcome.data() + outcome.size()))
            continue;
        auto result = std::find_if(results.begin(), results.end(),
                                   [&](const TTimingResult& Result) { return Result.Name == name; });
        if (result == results.end()) {
            // The tag is the character after the name and one separator: for a name of 3
            // characters, the one at index 4. A line that ends sooner gives '?'.
            const std::size_t tagAt = name.size() + 1;
            // Index is the position in this list, counted from 0 by first appearance, not a place
            // in the registry.
            result = results.insert(
                results.end(),
                TTimingResult{int(results.size()), std::string(name), tagAt < line.size() ? line[tagAt] : '?', {}, {}});
        }
        // Once a name has failed, its later lines are dropped; the scores read before the failure
        // stay.
        if (!result->Error.empty())
            continue;
        if (failed)
            result->Error = "benchmark failed";
        else
            result->Scores.push_back(score);
    }
    return results;
}
