#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "Analysis.h"
#include "Arguments.h"
#include "Benchmark.h"
#include "CliCommands.h"
#include "Commands.h"
#include "ConsoleView.h"
#include "Exception.h"
#include "Registry.h"
#include "TextOutput.h"
#include "ThreadPriority.h"
#include "TimingRuns.h"

namespace {

constexpr const char* kNoisyAdvice = "spread above 5 %: a quieter machine, more runs (--runs) or --pin CPU help";

void PinToCpu(int Cpu)
{
    // A processor the process may not run on (absent, offline or outside its allowed set) is a
    // wrong argument, not a failure of the run.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && !CPU_ISSET(Cpu, &allowed)) {
        std::string list;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                list += (list.empty() ? "" : ",") + std::to_string(cpu);
        throw TUsageError{"--pin " + std::to_string(Cpu) + ": this process may run only on CPU " + list, kBenchUsage};
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(Cpu, &cpus);
    if (::sched_setaffinity(0, sizeof cpus, &cpus) != 0)
        throw Exception("cannot keep the process on CPU " + std::to_string(Cpu) + ": " + std::strerror(errno));
}

void RaisePriorityForTiming()
{
    switch (RaiseThreadPriorityAboveNormal()) {
        case TPriorityOutcome::Raised:
            break;
        case TPriorityOutcome::NotPermitted:
            std::fprintf(stderr, "scaledown-cli: %s\n", kPriorityNotPermittedNotice);
            break;
        case TPriorityOutcome::Failed:
            std::fprintf(stderr, "scaledown-cli: %s; timing at the current priority\n", kPriorityFailedMessage);
            break;
    }
}

void PrintTimingTable(const std::vector<TTimingResult>& Results, int Runs)
{
    // As wide as the longest name: a candidate's may be longer than the eleven's.
    int nameWidth = 18;
    for (const auto& result : Results) nameWidth = std::max(nameWidth, int(result.Name.size()));
    std::printf("%-*s %-3s %5s %11s %11s %11s %9s %7s\n", nameWidth, "name", "tag", "runs", "min ms", "median ms",
                "max ms", "spread %", "score");
    for (const auto& result : Results) {
        const std::string& name = result.Name;
        if (!result.Error.empty()) {
            std::printf("%-*s %-3c failed after %zu of %d runs: %s\n", nameWidth, name.c_str(), result.Tag,
                        result.Scores.size(), Runs, result.Error.c_str());
            continue;
        }
        const TRunStatistics statistics = ComputeRunStatistics(result.Scores);
        const bool noisy = statistics.SpreadPercent > kNoisySpreadPercent;
        std::printf("%-*s %-3c %5zu %11s %11s %11s %9s %7u%s%s\n", nameWidth, name.c_str(), result.Tag,
                    result.Scores.size(), FormatFixed(statistics.MinMs, 3).c_str(),
                    FormatFixed(statistics.MedianMs, 3).c_str(), FormatFixed(statistics.MaxMs, 3).c_str(),
                    FormatFixed(statistics.SpreadPercent, 1).c_str(), statistics.MinScore, noisy ? "  " : "",
                    noisy ? kNoisyAdvice : "");
    }
}

void PrintAlignmentSummaries(const std::vector<TAlignmentSummary>& Summaries)
{
    if (Summaries.empty())
        return;
    std::printf("\n%-18s %-18s %11s %-18s %11s %9s\n", "alignment", "fastest", "median ms", "slowest", "median ms",
                "spread %");
    for (const auto& summary : Summaries)
        std::printf("%-18s %-18s %11s %-18s %11s %9s\n", summary.Implementation.c_str(), summary.FastestName.c_str(),
                    FormatFixed(summary.FastestMedianMs, 3).c_str(), summary.SlowestName.c_str(),
                    FormatFixed(summary.SlowestMedianMs, 3).c_str(), FormatFixed(summary.SpreadPercent, 1).c_str());
}

void PrintTimingJson(const std::vector<TTimingResult>& Results, int Runs, std::optional<int> PinnedCpu,
                     const TReportLines& Report, const TAnalysisFields& Fields)
{
    QJsonArray implementations;
    for (const auto& result : Results) {
        QJsonObject entry;
        entry["name"] = JsonText(result.Name);
        entry["tag"] = JsonText(std::string(1, result.Tag));
        entry["completed_runs"] = qint64(result.Scores.size());
        // Every run's time in run order, so that a script can judge the spread for itself.
        QJsonArray runTimes;
        for (const double score : result.Scores) runTimes.append(JsonNumber(ScoreToMilliseconds(score), 6));
        entry["runs_ms"] = runTimes;
        if (!result.Error.empty()) {
            entry["error"] = JsonText(result.Error);
        } else {
            const TRunStatistics statistics = ComputeRunStatistics(result.Scores);
            const bool noisy = statistics.SpreadPercent > kNoisySpreadPercent;
            entry["min_ms"] = JsonNumber(statistics.MinMs, 6);
            entry["median_ms"] = JsonNumber(statistics.MedianMs, 6);
            entry["max_ms"] = JsonNumber(statistics.MaxMs, 6);
            entry["spread_percent"] = JsonNumber(statistics.SpreadPercent, 2);
            entry["min_score"] = qint64(statistics.MinScore);
            entry["noisy"] = noisy;
            if (noisy)
                entry["advice"] = kNoisyAdvice;
        }
        implementations.append(entry);
    }
    QJsonArray alignmentOfMedians;
    for (const auto& summary : SummarizeAlignment(Results)) {
        QJsonObject entry;
        entry["implementation"] = JsonText(summary.Implementation);
        entry["fastest"] = JsonText(summary.FastestName);
        entry["fastest_median_ms"] = JsonNumber(summary.FastestMedianMs, 6);
        entry["slowest"] = JsonText(summary.SlowestName);
        entry["slowest_median_ms"] = JsonNumber(summary.SlowestMedianMs, 6);
        entry["spread_percent"] = JsonNumber(summary.SpreadPercent, 2);
        alignmentOfMedians.append(entry);
    }
    QJsonObject document;
    document["runs"] = Runs;
    document["pinned_cpu"] = PinnedCpu ? QJsonValue(*PinnedCpu) : QJsonValue(QJsonValue::Null);
    document["implementations"] = implementations;
    document["alignment_of_medians"] = alignmentOfMedians;
    // The analyses of the runs' report lines, as the window's fields would show them.
    AddAnalysisJson(document, Report, Fields);
    PrintJson(document);
}

int RunTimingRuns(const TArguments& Parsed, const std::vector<TScaleDownEntry>& Implementations, int Runs,
                  std::optional<int> PinnedCpu)
{
    RaisePriorityForTiming();
    const auto results = RunInterleaved(
        Implementations, Runs,
        [&](int Index) {
            const TScaleDownEntry& entry = Implementations[std::size_t(Index)];
            if (PrepareToRunInProcess(entry.Function)) {
                ShowTerminalProgress({});
                std::fprintf(stderr,
                             "scaledown-cli: %s passed validation in a separate process before its first timing\n",
                             std::string(entry.Name).c_str());
            }
            SelectScaleDown(entry);
            return RunBenchmark();
        },
        [&](int Run, int Total, int Index) {
            ShowTerminalProgress("bench: run " + std::to_string(Run) + " of " + std::to_string(Total) + " (" +
                                 std::string(Implementations[std::size_t(Index)].Name) + ")");
        });
    ShowTerminalProgress({});

    // The runs as the report would hold them, sorted and analysed as every Benchmark is.
    TRunReport report = ReportOfRuns(results);
    if (!report.Complete)
        std::fprintf(stderr, "scaledown-cli: the report is full after %d runs; the analysis covers those\n",
                     report.Lines.Count());
    SortReport(report.Lines);
    TAnalysisFields fields;
    MaxSpread(report.Lines, fields);
    AlignmentSpread(report.Lines, fields);

    if (Parsed.Has("--json")) {
        PrintTimingJson(results, Runs, PinnedCpu, report.Lines, fields);
    } else {
        PrintTimingTable(results, Runs);
        PrintAlignmentSummaries(SummarizeAlignment(results));
        std::printf("\n");
        PrintAnalysis(fields);
        PrintAlignmentPerImplementation(AlignmentSpreadPerImplementation(report.Lines));
    }
    SaveReportIfAsked(Parsed, report.Lines);
    for (const auto& result : results)
        if (!result.Error.empty())
            return kExitFailure;
    return kExitSuccess;
}

}  // namespace

int RunBench(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {"--all", "--bench-test", "--json", "--variants", "--no-validate"},
                                             {"--spread", "--runs", "--pin", "--report"}, kBenchUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Benchmarks each named implementation once (Benchmark), all of them (--all: the eleven,\n"
            "then the candidates, at raised priority where permitted), n x (n + 1) interleaved runs\n"
            "(--bench-test, 132 for the eleven) or 20 runs of one (--spread NAME), then prints the\n"
            "sorted report and its spread analysis.\n"
            "  --variants     the four alignment variants of each named implementation (of all\n"
            "                 eleven with --all) in place of the implementation; with --bench-test,\n"
            "                 Bench Test over the four variants of each named one (or each of the\n"
            "                 eleven) in turn, 20 runs each, as the window's \"Alignment variants\"\n"
            "                 box does\n"
            "  --runs N       instead: N timed runs of each named implementation (or all with\n"
            "                 --all), interleaved, with minimum, median, maximum in milliseconds,\n"
            "                 the spread (max - min over the median) and the score of the minimum;\n"
            "                 for variants also how far their medians lie apart; then the\n"
            "                 analysis of the runs' report lines\n"
            "  --json         print the result as JSON\n"
            "  --pin CPU      keep the process on one processor\n"
            "  --report FILE  also save the report to FILE\n"
            "  --no-validate  time candidates that have not passed validation (by default each is\n"
            "                 validated in a separate process before its first timing, and not\n"
            "                 timed when it fails)\n"
            "Exit status 1 when a run failed.\n",
            kBenchUsage);
        return kExitSuccess;
    }
    const bool all = parsed.Has("--all");
    const bool benchTest = parsed.Has("--bench-test");
    const bool variants = parsed.Has("--variants");
    const std::optional<std::string> spreadName = parsed.Value("--spread");
    const bool names = !parsed.Positional.empty();
    // Bench Test over alignment variants runs them for the implementations named with it, or
    // for each of the eleven in turn.
    const bool variantBenchTest = benchTest && variants;
    const int modes = int(names && !variantBenchTest) + int(all) + int(benchTest) + int(spreadName.has_value());
    if (modes != 1)
        throw TUsageError{modes == 0 ? "name an implementation or give --all, --bench-test or --spread NAME"
                                     : "give only one of NAME ..., --all, --bench-test and --spread NAME",
                          kBenchUsage};
    if (variants && spreadName)
        throw TUsageError{"--variants goes with NAME ..., --all or --bench-test, not --spread", kBenchUsage};

    // The implementations to run (for --bench-test --variants, those whose variants it runs);
    // empty for the eleven of the list.
    std::vector<TScaleDownEntry> named;
    for (const auto& name : parsed.Positional) {
        if (variantBenchTest) {
            ResolveVariants(name, kBenchUsage);  // an implementation of the list, with variants
            named.push_back(ResolveImplementation(name, kBenchUsage));
        } else if (variants) {
            for (const auto& variant : ResolveVariants(name, kBenchUsage)) named.push_back(variant);
        } else {
            named.push_back(ResolveImplementation(name, kBenchUsage));
        }
    }
    if (spreadName)
        named.push_back(ResolveImplementation(*spreadName, kBenchUsage));
    if (all && variants)
        named.assign(AllAlignmentVariants().begin(), AllAlignmentVariants().end());
    if (variantBenchTest && !names)
        named.assign(ScaleDownFunctions().begin(), ScaleDownFunctions().begin() + kScaleDownFunctionCount);

    std::optional<int> runs;
    if (const auto text = parsed.Value("--runs")) {
        runs = ParseCount("--runs", *text, 1, 100000, kBenchUsage);
        if (benchTest || spreadName)
            throw TUsageError{"--runs times named implementations or --all, not --bench-test or --spread", kBenchUsage};
    }
    if (parsed.Has("--no-validate"))
        SetCandidatesNeedValidation(false);
    std::optional<int> pinnedCpu;
    if (const auto text = parsed.Value("--pin"))
        pinnedCpu = ParseCount("--pin", *text, 0, CPU_SETSIZE - 1, kBenchUsage);

    CheckReportTargetIfAsked(parsed, kBenchUsage);

    if (pinnedCpu)
        PinToCpu(*pinnedCpu);
    if (runs) {
        if (named.empty())
            named.assign(ScaleDownFunctions().begin(), ScaleDownFunctions().end());
        return RunTimingRuns(parsed, named, *runs, pinnedCpu);
    }

    TConsoleView view;
    if (!named.empty())
        view.SetItems(named);
    view.SetAlignmentVariantsChecked(variantBenchTest);
    TMainCommands commands(view);
    view.Attach(commands);
    commands.SetRunFailureObserver([](const TRunFailure& Failure) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s: benchmark failed: %s\n", Failure.FunctionName.c_str(),
                     Failure.Message.c_str());
    });
    commands.FormCreate();
    if (all) {
        commands.BenchmarkAllButtonClick();
    } else if (variantBenchTest) {
        for (int i = 0; i < view.ItemCount(); ++i) {
            view.SetItemIndex(i);
            commands.BenchTestButtonClick();
        }
    } else if (benchTest) {
        commands.BenchTestButtonClick();
    } else if (spreadName) {
        commands.SpreadTestButtonClick();
    } else {
        for (int i = 0; i < view.ItemCount(); ++i) {
            view.SetItemIndex(i);
            commands.BenchmarkButtonClick();
        }
    }

    if (parsed.Has("--json")) {
        PrintReportJson(commands.Report(), commands.Fields());
    } else {
        PrintReport(commands.Report());
        std::printf("\n");
        PrintAnalysis(commands.Fields());
        PrintAlignmentPerImplementation(AlignmentSpreadPerImplementation(commands.Report()));
    }
    SaveReportIfAsked(parsed, commands.Report());

    for (int i = 0; i < commands.Report().Count(); ++i)
        if (EndsWith(commands.Report().Strings(i), std::string("\t") + std::string(kBenchmarkFailedOutcome)))
            return kExitFailure;
    return kExitSuccess;
}
