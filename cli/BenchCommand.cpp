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
#include "BoxPlot.h"
#include "CliCommands.h"
#include "Commands.h"
#include "ConsoleView.h"
#include "Exception.h"
#include "JsonOutput.h"
#include "MachineContext.h"
#include "Registry.h"
#include "SelfProcess.h"
#include "TextOutput.h"
#include "ThreadPriority.h"
#include "TimingAnalysis.h"
#include "TimingOutput.h"
#include "TimingRuns.h"

namespace {

// More would take hours at the default rounds and tell little more than ten or twenty.
constexpr int kMaxProcesses = 100;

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

// `--child-process I/K`: this process is process I of K started by `--processes K`.
struct TChildRole {
    int Number = 1;
    int Count = 1;
};

TChildRole ParseChildRole(const std::string& Text)
{
    const auto slash = Text.find('/');
    if (slash == std::string::npos)
        throw TUsageError{"--child-process takes I/K, not '" + Text + "'", kBenchUsage};
    TChildRole role;
    role.Count = ParseCount("--child-process", Text.substr(slash + 1), 1, kMaxProcesses, kBenchUsage);
    role.Number = ParseCount("--child-process", Text.substr(0, slash), 1, role.Count, kBenchUsage);
    return role;
}

struct TTimingOptions {
    int Runs = 1;
    int Processes = 1;
    std::optional<int> Baseline;  // index into the implementations timed
    std::optional<std::string> PlotPath;
    std::optional<TChildRole> Child;
    bool Json = false;
};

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

std::vector<TTimingResult> TimeInThisProcess(const std::vector<TScaleDownEntry>& Implementations, int Runs,
                                             const std::string& ProgressPrefix)
{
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
            SelectScaleDown(TimedEntry(entry));
            return RunBenchmark();
        },
        [&](int Run, int Total, int Index) {
            ShowTerminalProgress("bench: " + ProgressPrefix + "run " + std::to_string(Run) + " of " +
                                 std::to_string(Total) + " (" + std::string(Implementations[std::size_t(Index)].Name) +
                                 ")");
        });
    ShowTerminalProgress({});
    return results;
}

// Each process in turn, never two at once: they would compete for the processors they measure.
std::vector<std::vector<TTimingResult>> TimeInChildProcesses(const std::vector<TScaleDownEntry>& Implementations,
                                                             const TTimingOptions& Options)
{
    std::vector<std::vector<TTimingResult>> processes;
    for (int number = 1; number <= Options.Processes; ++number) {
        std::vector<std::string> args{"bench"};
        for (const auto& implementation : Implementations) args.emplace_back(implementation.Name);
        args.insert(args.end(), {"--runs", std::to_string(Options.Runs), "--child-process",
                                 std::to_string(number) + "/" + std::to_string(Options.Processes)});
        if (!CandidatesNeedValidation())
            args.emplace_back("--no-validate");
        const TChildOutput output = RunSelf(args);
        const std::string which = "process " + std::to_string(number) + " of " + std::to_string(Options.Processes);
        if (output.ExitStatus != kExitSuccess && output.ExitStatus != kExitFailure)
            throw Exception(which + " ended with exit status " + std::to_string(output.ExitStatus));
        auto results = ToProcessResults(ReadTimingJson(QByteArray::fromStdString(output.Stdout)));
        if (results.size() != 1 || results.front().size() != Implementations.size())
            throw Exception(which + " timed other implementations than asked");
        processes.push_back(std::move(results.front()));
    }
    return processes;
}

int RunTimingRuns(const TArguments& Parsed, const std::vector<TScaleDownEntry>& Implementations,
                  const TTimingOptions& Options)
{
    // Taken before the first run, so that the load average is the machine's, not ours.
    const TMachineContext context = GatherMachineContext();
    std::vector<std::vector<TTimingResult>> processes;
    if (Options.Child) {
        const std::string prefix =
            "process " + std::to_string(Options.Child->Number) + " of " + std::to_string(Options.Child->Count) + ", ";
        processes.push_back(TimeInThisProcess(Implementations, Options.Runs, prefix));
    } else {
        // Raised once here: the child processes inherit the priority.
        RaisePriorityForTiming();
        if (Options.Processes == 1)
            processes.push_back(TimeInThisProcess(Implementations, Options.Runs, {}));
        else
            processes = TimeInChildProcesses(Implementations, Options);
    }
    const TTimingSummary summary = SummarizeTimings(processes, Options.Baseline);
    if (Options.Child) {
        // The parent combines the processes and analyses them; a child only hands over its runs.
        PrintJson(TimingToJson(summary, Options.Runs, context));
        return kExitSuccess;
    }

    // The runs as the report would hold them, sorted and analysed as every Benchmark is.
    const std::vector<TTimingResult> pooled = PooledResults(summary);
    TRunReport report = ReportOfRuns(pooled);
    if (!report.Complete)
        std::fprintf(stderr, "scaledown-cli: the report is full after %d runs; the analysis covers those\n",
                     report.Lines.Count());
    SortReport(report.Lines);
    TAnalysisFields fields;
    MaxSpread(report.Lines, fields);
    AlignmentSpread(report.Lines, fields);

    if (Options.Json) {
        QJsonObject document = TimingToJson(summary, Options.Runs, context);
        AddRunAnalysisJson(document, pooled, report.Lines, fields);
        PrintJson(document);
    } else {
        PrintContextHeader(context);
        PrintTimingTable(summary, Options.Runs);
        PrintAlignmentSummaries(SummarizeAlignment(pooled));
        std::printf("\n");
        PrintAnalysis(fields);
        PrintAlignmentPerImplementation(AlignmentSpreadPerImplementation(report.Lines));
        PrintTimingNotes(summary);
    }
    SaveReportIfAsked(Parsed, report.Lines);
    if (Options.PlotPath)
        SaveTimingPlot(summary, Options.Runs, context, ToQString(*Options.PlotPath));
    for (const auto& implementation : summary.Implementations)
        if (!implementation.Error.empty())
            return kExitFailure;
    return kExitSuccess;
}

}  // namespace

int RunBench(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(
        Args, {"--all", "--bench-test", "--json", "--variants", "--no-validate"},
        {"--spread", "--runs", "--pin", "--report", "--baseline", "--processes", "--plot", "--child-process"},
        kBenchUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Benchmarks each named implementation once (Benchmark), all of them (--all: the eleven,\n"
            "then the candidates, at raised priority where permitted), n x (n + 1) interleaved runs\n"
            "(--bench-test, 132 for the eleven) or 20 runs of one (--spread NAME), then prints the\n"
            "sorted report and its spread analysis.\n"
            "  --variants     the four alignment variants of each named implementation (of all\n"
            "                 eleven with --all) in place of the implementation; with --bench-test,\n"
            "                 Bench Test over the four variants of each named one in turn, 20 runs\n"
            "                 each, as the window's \"Alignment variants\" box does\n"
            "  --runs N       instead: N timed runs of each named implementation (or all with\n"
            "                 --all), interleaved, with minimum, median, maximum in milliseconds,\n"
            "                 the spread (max - min over the median), the score of the minimum\n"
            "                 and each one's median ratio to the baseline: per round, its time over\n"
            "                 the baseline's time in the same round (the order of the round turns\n"
            "                 by one each round); the 95 %% interval of the median ratio is the\n"
            "                 distribution-free one from order statistics (binomial ranks), with\n"
            "                 --processes a two-level bootstrap (processes, then rounds within\n"
            "                 them); \"slower\"/\"faster\" when the interval leaves out 1; when\n"
            "                 alignment variants are timed too, a verdict whose interval lies within\n"
            "                 the larger of the two implementations' variant spreads says \"within\n"
            "                 code-placement spread\"; for variants also how far their medians lie\n"
            "                 apart; then the analysis of the runs' report lines\n"
            "  --baseline NAME  the implementation the others are compared with (default: the\n"
            "                 one with the smallest median)\n"
            "  --processes K  run the measurement in K fresh processes of this program, one after\n"
            "                 the other, and combine their rounds; shows the share of the ratio's\n"
            "                 variance that lies between processes (code placement, start-up)\n"
            "  --plot FILE    also draw the run times as box plots, FILE ending in .svg or .png\n"
            "  --json         print the result as JSON\n"
            "  (--child-process I/K is internal: how --processes starts its processes)\n"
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
    // Bench Test over alignment variants runs them for the implementations named with it.
    const bool variantBenchTest = benchTest && variants;
    if (variantBenchTest && !names)
        throw TUsageError{"--bench-test --variants takes the names whose variants it runs", kBenchUsage};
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

    std::optional<int> runs;
    if (const auto text = parsed.Value("--runs")) {
        runs = ParseCount("--runs", *text, 1, 100000, kBenchUsage);
        if (benchTest || spreadName)
            throw TUsageError{"--runs times named implementations or --all, not --bench-test or --spread", kBenchUsage};
    }
    TTimingOptions timing;
    timing.Json = parsed.Has("--json");
    const bool timingOnly = parsed.Value("--baseline") || parsed.Value("--processes") || parsed.Value("--plot") ||
                            parsed.Value("--child-process");
    if (timingOnly && !runs)
        throw TUsageError{"--baseline, --processes and --plot go with --runs N", kBenchUsage};
    if (runs) {
        timing.Runs = *runs;
        if (named.empty())
            named.assign(ScaleDownFunctions().begin(), ScaleDownFunctions().end());
        if (const auto name = parsed.Value("--baseline")) {
            for (std::size_t i = 0; i < named.size(); ++i)
                if (named[i].Name == *name)
                    timing.Baseline = int(i);
            if (!timing.Baseline) {
                ResolveImplementation(*name, kBenchUsage);
                throw TUsageError{"--baseline " + *name + " is not one of the implementations timed", kBenchUsage};
            }
        }
        if (const auto text = parsed.Value("--processes"))
            timing.Processes = ParseCount("--processes", *text, 1, kMaxProcesses, kBenchUsage);
        if (const auto path = parsed.Value("--plot")) {
            if (!IsBoxPlotFileName(ToQString(*path)))
                throw TUsageError{"--plot " + *path + ": the file name must end in .svg or .png", kBenchUsage};
            timing.PlotPath = *path;
        }
        if (const auto text = parsed.Value("--child-process"))
            timing.Child = ParseChildRole(*text);
    }
    if (parsed.Has("--no-validate"))
        SetCandidatesNeedValidation(false);
    std::optional<int> pinnedCpu;
    if (const auto text = parsed.Value("--pin"))
        pinnedCpu = ParseCount("--pin", *text, 0, CPU_SETSIZE - 1, kBenchUsage);

    CheckReportTargetIfAsked(parsed, kBenchUsage);
    if (timing.PlotPath) {
        try {
            CheckBoxPlotTarget(ToQString(*timing.PlotPath));
        } catch (const EInOutError& error) {
            throw TUsageError{error.Message(), kBenchUsage};
        }
    }

    if (pinnedCpu)
        PinToCpu(*pinnedCpu);
    if (runs)
        return RunTimingRuns(parsed, named, timing);

    const TMachineContext context = GatherMachineContext();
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
        QJsonObject document;
        document["context"] = ContextToJson(context);
        document["report"] = ReportJson(commands.Report());
        AddAnalysisJson(document, commands.Report(), commands.Fields());
        PrintJson(document);
    } else {
        PrintContextHeader(context);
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
