// Text: what people read in a terminal. Tables are aligned in columns with figures to a fixed
// number of decimals and a full stop; every text that comes from outside (names read from a
// saved file, context fields, warnings, errors, candidate messages, file names) goes through
// EscapeForTerminal, so that none can end a line, drive the terminal or forge a row.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

#include "export/Exporters.h"
#include "export/TextFormat.h"
#include "scaledown/Registry.h"
#include "statistics/Intervals.h"
#include "text/Escape.h"
#include "text/Format.h"

namespace {

// printf onto the end of Out.
[[gnu::format(printf, 2, 3)]] void Appendf(std::string& Out, const char* Format, ...)
{
    va_list arguments;
    va_start(arguments, Format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, Format, arguments);
    va_end(arguments);
    if (length > 0) {
        const std::size_t at = Out.size();
        Out.resize(at + std::size_t(length) + 1);
        std::vsnprintf(Out.data() + at, std::size_t(length) + 1, Format, again);
        Out.resize(at + std::size_t(length));
    }
    va_end(again);
}

std::string Escaped(std::string_view Text)
{
    return EscapeForTerminal(Text);
}

void AppendReport(std::string& Out, const TReportLines& Report)
{
    for (int i = 0; i < Report.Count(); ++i) Appendf(Out, "%s\n", Report.Strings(i).c_str());
}

void AppendAnalysis(std::string& Out, const TAnalysisFields& Fields)
{
    if (Fields.MaxSpreadBenchPercentage.empty())
        Appendf(Out, "Max spread [%%]: - (no two results of one function)\n");
    else
        Appendf(Out, "Max spread [%%]: %s (%s)\n", Fields.MaxSpreadBenchPercentage.c_str(), SpreadGradeOf(Fields));
    Appendf(Out, "Function name: %s\n", Fields.FunctionName.empty() ? "-" : Escaped(Fields.FunctionName).c_str());
    if (Fields.AlignMaxSpreadBenchPercentage.empty())
        Appendf(Out, "Alignment spread [%%]: - (no alignment variants)\n");
    else
        Appendf(Out, "Alignment spread [%%]: %s (%s, %s)\n", Fields.AlignMaxSpreadBenchPercentage.c_str(),
                Escaped(Fields.AlignFunctionName1).c_str(), Escaped(Fields.AlignFunctionName2).c_str());
}

// One line per implementation, when there are two or more (with one, the report's own line
// says it all).
void AppendAlignmentPerImplementation(std::string& Out, const std::vector<TImplementationAlignment>& Alignments)
{
    if (Alignments.size() < 2)
        return;
    Appendf(Out, "Alignment spread per implementation [%%]:\n");
    for (const auto& alignment : Alignments) {
        const TAnalysisFields& fields = alignment.Fields;
        if (fields.AlignMaxSpreadBenchPercentage.empty())
            Appendf(Out, "  %s: -\n", alignment.Implementation.c_str());
        else
            Appendf(Out, "  %s: %s (%s, %s)\n", alignment.Implementation.c_str(),
                    fields.AlignMaxSpreadBenchPercentage.c_str(), Escaped(fields.AlignFunctionName1).c_str(),
                    Escaped(fields.AlignFunctionName2).c_str());
    }
}

bool IsNoisy(const TImplementationSummary& Implementation)
{
    return Implementation.Statistics && Implementation.Statistics->SpreadPercent > kNoisySpreadPercent;
}

void AppendTimingTable(std::string& Out, const TTimingSummary& Summary, int Runs)
{
    const bool processes = Summary.Processes > 1;
    // As wide as the longest name: a candidate's may be longer than the eleven's.
    int nameWidth = 18;
    for (const auto& implementation : Summary.Implementations)
        nameWidth = std::max(nameWidth, int(Escaped(implementation.Name).size()));
    Appendf(Out, "%-*s %-3s %5s %11s %11s %11s %9s %7s", nameWidth, "name", "tag", "runs", "min ms", "median ms",
            "max ms", "spread %", "score");
    if (processes)
        Appendf(Out, "  %9s", "between %");
    Appendf(Out, "  vs %s (95 %% interval)\n",
            Summary.Baseline < 0 ? "baseline"
                                 : Escaped(Summary.Implementations[std::size_t(Summary.Baseline)].Name).c_str());
    for (const auto& implementation : Summary.Implementations) {
        const std::string name = Escaped(implementation.Name);
        const std::size_t completed = implementation.AllScores().size();
        const int planned = Runs * Summary.Processes;
        if (!implementation.Error.empty()) {
            Appendf(Out, "%-*s %-3c failed after %zu of %d runs: %s\n", nameWidth, name.c_str(), implementation.Tag,
                    completed, planned, Escaped(implementation.Error).c_str());
            continue;
        }
        const TRunStatistics& statistics = *implementation.Statistics;
        Appendf(Out, "%-*s %-3c %5zu %11s %11s %11s %8s%s %7u", nameWidth, name.c_str(), implementation.Tag, completed,
                FormatFixed(statistics.MinMs, 3).c_str(), FormatFixed(statistics.MedianMs, 3).c_str(),
                FormatFixed(statistics.MaxMs, 3).c_str(), FormatFixed(statistics.SpreadPercent, 1).c_str(),
                IsNoisy(implementation) ? "*" : " ", statistics.MinScore);
        if (processes)
            Appendf(Out, "  %9s",
                    implementation.Ratio
                        ? FormatFixed(implementation.Ratio->LogVariance.BetweenShare * 100.0, 0).c_str()
                        : "-");
        Appendf(Out, "  %s\n", Escaped(DescribeVerdict(implementation)).c_str());
    }
}

void AppendAlignmentSummaries(std::string& Out, const std::vector<TAlignmentSummary>& Summaries)
{
    if (Summaries.empty())
        return;
    Appendf(Out, "\n%-18s %-18s %11s %-18s %11s %9s\n", "alignment", "fastest", "median ms", "slowest", "median ms",
            "spread %");
    for (const auto& summary : Summaries)
        Appendf(Out, "%-18s %-18s %11s %-18s %11s %9s\n", summary.Implementation.c_str(),
                Escaped(summary.FastestName).c_str(), FormatFixed(summary.FastestMedianMs, 3).c_str(),
                Escaped(summary.SlowestName).c_str(), FormatFixed(summary.SlowestMedianMs, 3).c_str(),
                FormatFixed(summary.SpreadPercent, 1).c_str());
}

// What the table's marks mean, when it has them: "*" for a noisy implementation, the share of
// the variance between processes, intervals that reach less than 95 % for want of rounds.
void AppendTimingNotes(std::string& Out, const TTimingSummary& Summary)
{
    bool anyNoisy = false;
    for (const auto& implementation : Summary.Implementations)
        anyNoisy = anyNoisy || (implementation.Error.empty() && IsNoisy(implementation));
    // Below six rounds no pair of order statistics reaches 95 %: the interval is the whole
    // range, and the table's heading would claim more than it holds.
    double lowestCoverage = 1.0;
    for (const auto& implementation : Summary.Implementations)
        if (implementation.Ratio)
            lowestCoverage = std::min(lowestCoverage, implementation.Ratio->Ratio.Coverage);
    const bool shortOfCoverage = lowestCoverage < statistics::kDefaultConfidence - 1e-9;
    // A verdict between implementations that have alignment variants can only be weighed against
    // code placement when their variants were timed in the same run.
    bool placementMeasured = false;
    bool placementMatters = false;
    for (const auto& implementation : Summary.Implementations) {
        placementMeasured = placementMeasured || implementation.PlacementSpreadPercent > 0;
        const std::optional<int> index = FindScaleDown(implementation.Name);
        placementMatters = placementMatters || (implementation.Ratio && index && *index < kScaleDownFunctionCount);
    }
    const bool placementUnknown = placementMatters && !placementMeasured;
    if (anyNoisy || Summary.Processes > 1 || shortOfCoverage || placementUnknown)
        Appendf(Out, "\n");
    if (anyNoisy)
        Appendf(Out, "* %s\n", kNoisyAdvice);
    if (shortOfCoverage)
        Appendf(Out,
                "fewer than 6 rounds: an interval is the whole range of the ratios, which holds their median with\n"
                "only %s %% confidence, too little for \"faster\" or \"slower\"; --runs 6 or more reach 95 %%\n",
                FormatFixed(lowestCoverage * 100.0, 1).c_str());
    if (Summary.Processes > 1)
        Appendf(Out, "between %%: the share of the ratio's variance that lies between the %d processes\n",
                Summary.Processes);
    if (placementUnknown)
        Appendf(Out,
                "code placement alone moves a timing by a few per cent; --variants times each one's four\n"
                "alignment variants, and a verdict then says when it lies within that spread\n");
}

std::string SignedFixed(double Value, int Digits)
{
    return (Value >= 0 ? "+" : "") + FormatFixed(Value, Digits);
}

std::string FormatPValue(double P)
{
    return P < 0.0001 ? "<0.0001" : FormatFixed(P, 4);
}

std::string DescribeSide(const TCompareSide& Side)
{
    if (!Side.Context)
        return Escaped(Side.File) + " (no context saved)";
    return Escaped(Side.File) + ": " + Escaped(DescribeContext(Side.Context->Context));
}

void AppendList(std::string& Out, const TListResult& Result)
{
    for (const auto& item : Result.Items) {
        if (Result.Variants) {
            Appendf(Out, "%d\t%s\t%c\t%d\n", item.Index, Escaped(item.Name).c_str(), item.Tag, item.Offset.value_or(0));
            continue;
        }
        Appendf(Out, "%d\t%s\t%c", item.Index, Escaped(item.Name).c_str(), item.Tag);
        if (!item.File.empty())
            Appendf(Out, "\t%s", Escaped(item.File).c_str());
        Appendf(Out, "\n");
    }
}

void AppendScale(std::string& Out, const TScaleResult& Result)
{
    Appendf(Out, "%s %dx%d -> %s %dx%d (%s, factor %s)\n", Escaped(Result.Input).c_str(), Result.InputWidth,
            Result.InputHeight, Escaped(Result.Output).c_str(), Result.OutputWidth, Result.OutputHeight,
            Escaped(Result.Implementation).c_str(), FormatShortest(Result.Factor).c_str());
}

void AppendValidation(std::string& Out, const TValidationResult& Result)
{
    AppendReport(Out, Result.Report);
    if (Result.Explanations)
        for (const auto& explanation : *Result.Explanations) Appendf(Out, "%s\n", Escaped(explanation).c_str());
}

void AppendDeepValidation(std::string& Out, const TDeepValidationResult& Result)
{
    Appendf(Out, "%s", DeepValidationHeader(Result).c_str());
    for (const auto& outcome : Result.Outcomes) Appendf(Out, "%s\n", Escaped(DeepOutcomeLine(Result, outcome)).c_str());
    const std::size_t count = Result.Outcomes.size();
    const int failed = Result.FailedCount();
    Appendf(Out, "deep validation: %zu implementation%s, %d passed, %d failed, %s s\n", count, count == 1 ? "" : "s",
            int(count) - failed, failed, FormatFixed(Result.ElapsedSeconds, 2).c_str());
}

void AppendBench(std::string& Out, const TBenchResult& Result)
{
    Out += ContextHeader(Result.Context);
    AppendReport(Out, Result.Report);
    Appendf(Out, "\n");
    AppendAnalysis(Out, Result.Fields);
    AppendAlignmentPerImplementation(Out, Result.AlignmentPerImplementation);
}

void AppendBenchRuns(std::string& Out, const TBenchRunsResult& Result)
{
    const TRunsAnalysis& analysis = Result.Analysis;
    Out += ContextHeader(Result.Context);
    AppendTimingTable(Out, analysis.Summary, Result.Runs);
    AppendAlignmentSummaries(Out, analysis.AlignmentOfMedians);
    Appendf(Out, "\n");
    AppendAnalysis(Out, analysis.Fields);
    AppendAlignmentPerImplementation(Out, analysis.AlignmentPerImplementation);
    AppendTimingNotes(Out, analysis.Summary);
}

void AppendCompare(std::string& Out, const TCompareResult& Result)
{
    const TComparison& comparison = Result.Comparison;
    Appendf(Out, "old: %s\nnew: %s\n", DescribeSide(Result.Old).c_str(), DescribeSide(Result.New).c_str());
    for (const auto& warning : comparison.Warnings) Appendf(Out, "warning: %s\n", Escaped(warning).c_str());
    Appendf(Out, "\n");
    int nameWidth = 18;  // as wide as the longest name, a candidate's included
    for (const auto& implementation : comparison.Compared)
        nameWidth = std::max(nameWidth, int(Escaped(implementation.Name).size()));
    const auto range = [](double Low, double High) {
        return "[" + SignedFixed(Low, 1) + ", " + SignedFixed(High, 1) + "]";
    };
    Appendf(Out, "%-*s %14s %14s %9s  %-18s %8s  %-18s  %s\n", nameWidth, "name", "old median ms", "new median ms",
            "change %", "95 % interval", "p", "processes 95 %", "verdict");
    for (const auto& implementation : comparison.Compared) {
        const auto& change = implementation.Change;
        const auto interval = change.ChangePercentInterval();
        const std::string processes = change.ProcessRatio ? range((change.ProcessRatio->Interval.Low - 1.0) * 100.0,
                                                                  (change.ProcessRatio->Interval.High - 1.0) * 100.0)
                                                          : std::string("-");
        Appendf(Out, "%-*s %14s %14s %9s  %-18s %8s  %-18s  %s\n", nameWidth, Escaped(implementation.Name).c_str(),
                FormatFixed(change.OldMedian, 3).c_str(), FormatFixed(change.NewMedian, 3).c_str(),
                SignedFixed(change.ChangePercent(), 1).c_str(), range(interval.Low, interval.High).c_str(),
                FormatPValue(change.Test.PValue).c_str(), processes.c_str(), statistics::VerdictText(change.Verdict));
    }
    const auto list = [&](const std::string& What, const std::vector<std::string>& Names) {
        if (Names.empty())
            return;
        std::string joined;
        for (const auto& name : Names) joined += (joined.empty() ? "" : ", ") + Escaped(name);
        Appendf(Out, "%s: %s\n", What.c_str(), joined.c_str());
    };
    list("only in " + Escaped(Result.Old.File), comparison.OnlyInOld);
    list("only in " + Escaped(Result.New.File), comparison.OnlyInNew);
    list("no runs to compare", comparison.WithoutRuns);
    list("not compared, a run failed", comparison.Failed);
}

class TTextExporter : public TExporter {
public:
    void Write(const TResult& Result, std::ostream& Out) const override
    {
        std::string text;
        std::visit(
            [&](const auto& Value) {
                using T = std::decay_t<decltype(Value)>;
                if constexpr (std::is_same_v<T, TListResult>)
                    AppendList(text, Value);
                else if constexpr (std::is_same_v<T, TScaleResult>)
                    AppendScale(text, Value);
                else if constexpr (std::is_same_v<T, TValidationResult>)
                    AppendValidation(text, Value);
                else if constexpr (std::is_same_v<T, TDeepValidationResult>)
                    AppendDeepValidation(text, Value);
                else if constexpr (std::is_same_v<T, TBenchResult>)
                    AppendBench(text, Value);
                else if constexpr (std::is_same_v<T, TBenchRunsResult>)
                    AppendBenchRuns(text, Value);
                else if constexpr (std::is_same_v<T, TCompareResult>)
                    AppendCompare(text, Value);
                else
                    static_assert(sizeof(T) == 0, "a result without its text");
            },
            Result);
        Out << text;
    }
};

}  // namespace

const char* SpreadGradeOf(const TAnalysisFields& Fields)
{
    if (Fields.MaxSpreadBenchPercentage.empty())
        return "none";
    if (Fields.MaxSpreadColor == clGreen)
        return "green";
    if (Fields.MaxSpreadColor == clYellow)
        return "yellow";
    if (Fields.MaxSpreadColor == clRed)
        return "red";
    return "none";
}

std::string ContextHeader(const TMachineContext& Context)
{
    std::string header = "context: " + Escaped(DescribeContext(Context)) + "\n";
    for (const auto& warning : ContextWarnings(Context)) header += "warning: " + Escaped(warning) + "\n";
    return header + "\n";
}

std::string DeepValidationHeader(const TDeepValidationResult& Result)
{
    std::string header;
    Appendf(header, "deep validation: %d cases of seed %llu (--seed %llu repeats them), %d threads\n", Result.Cases,
            static_cast<unsigned long long>(Result.Seed), static_cast<unsigned long long>(Result.Seed), Result.Jobs);
    return header;
}

std::string DeepOutcomeLine(const TDeepValidationResult& Result, const TDeepOutcome& Outcome)
{
    if (!Outcome.Error.empty())
        return Outcome.Name + ": Failed: " + Outcome.Error;
    if (!Outcome.Failure)
        return Outcome.Name + ": Passed " + std::to_string(Outcome.CasesPassed) + " cases";
    const TDeepFailureFacts& failure = *Outcome.Failure;
    std::string line = Outcome.Name + ": Failed on case " + std::to_string(failure.CaseIndex) + " of seed " +
                       std::to_string(Result.Seed) + ", after " + std::to_string(Outcome.CasesPassed) + " passed (" +
                       std::to_string(failure.Width) + "x" + std::to_string(failure.Height) + ", factor " +
                       failure.Factor + "); minimal case " + failure.MinimalCase + "; " + failure.FirstDifference +
                       "; reproduce: " + failure.Reproduce;
    if (failure.KeptCase.empty())
        line += " (--keep DIR writes " + failure.CaseFile + ")";
    return line;
}

std::unique_ptr<TExporter> MakeTextExporter()
{
    return std::make_unique<TTextExporter>();
}
