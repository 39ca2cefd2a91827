#include <sched.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/Benchmark.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleView.h"
#include "cli/Output.h"
#include "cli/ReportOption.h"
#include "commands/Commands.h"
#include "context/MachineContext.h"
#include "platform/Exception.h"
#include "plot/BoxPlot.h"
#include "report/Analysis.h"
#include "scaledown/Registry.h"
#include "text/Escape.h"
#include "timing/RunAnalysis.h"

namespace {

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

}  // namespace

int RunBench(const std::vector<std::string>& Args)
{
    std::set<std::string> flags = kOutputFlags, values = kOutputValues;
    flags.insert({"--all", "--bench-test", "--variants", "--no-validate"});
    values.insert(
        {"--spread", "--runs", "--pin", "--report", "--baseline", "--processes", "--plot", "--child-process"});
    const TArguments parsed = ParseArguments(Args, flags, values, kBenchUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Benchmarks each named implementation once (Benchmark), all of them (--all: the eleven,\n"
            "then the candidates, at raised priority where permitted), n x (n + 1) interleaved runs\n"
            "(--bench-test, 132 for the eleven) or 20 runs of one (--spread NAME), then prints the\n"
            "sorted report and its spread analysis. With a candidate among them, every one of them\n"
            "is timed in one measuring process of this program's (with --processes K, in K), never\n"
            "in this one: a run that crashes, hangs or exits there fails that candidate's line, and\n"
            "the others are timed on in a new one.\n"
            "  --variants     the four alignment variants of each named implementation (of all\n"
            "                 eleven with --all) in place of the implementation; with --bench-test,\n"
            "                 Bench Test over the four variants of each named one (or each of the\n"
            "                 eleven) in turn, 20 runs each, as the window's \"Alignment variants\"\n"
            "                 box does\n"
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
            "                 variance that lies between processes (memory layout, start-up, the\n"
            "                 machine while each ran). An interval covers what varies within one\n"
            "                 invocation; on a machine whose load changes from minute to minute,\n"
            "                 later invocations can land outside it\n"
            "  --plot FILE    also draw the run times as box plots, FILE ending in .svg or .png\n"
            "  (--child-process I/K is internal: how --processes starts its processes)\n"
            "  --pin CPU      keep the process on one processor\n"
            "  --report FILE  also save the report to FILE\n"
            "  --no-validate  time candidates that have not passed validation (by default each is\n"
            "                 validated in a separate process before its first timing, and not\n"
            "                 timed when it fails)\n"
            "%s"
            "Exit status 1 when a run failed.\n",
            kBenchUsage, OutputHelp(true).c_str());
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
    TTimingOptions timing;
    const TOutputOptions output =
        ParseOutputOptions(parsed, runs ? TResultKind::BenchRuns : TResultKind::Bench, kBenchUsage);
    timing.Output = output;
    const bool timingOnly = parsed.Value("--baseline") || parsed.Value("--processes") || parsed.Value("--plot") ||
                            parsed.Value("--child-process");
    if (timingOnly && !runs)
        throw TUsageError{"--baseline, --processes and --plot go with --runs N", kBenchUsage};
    if (runs) {
        timing.Runs = *runs;
        if (named.empty()) {
            LoadCandidatesIfNotYet();
            named.assign(ScaleDownFunctions().begin(), ScaleDownFunctions().end());
        }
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
            timing.Processes = ParseCount("--processes", *text, 1, kMaxBenchProcesses, kBenchUsage);
        if (const auto path = parsed.Value("--plot")) {
            if (!IsBoxPlotFileName(*path))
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
            CheckBoxPlotTarget(*timing.PlotPath);
        } catch (const EInOutError& error) {
            throw TUsageError{error.Message(), kBenchUsage};
        }
    }

    if (pinnedCpu)
        PinToCpu(*pinnedCpu);
    if (runs)
        return RunTimingRuns(parsed, named, timing);

    // Benchmark All and Bench Test run the whole list, the candidates included.
    if (named.empty())
        LoadCandidatesIfNotYet();
    const TMachineContext context = GatherMachineContext();
    TConsoleView view;
    if (!named.empty())
        view.SetItems(named);
    view.SetAlignmentVariantsChecked(variantBenchTest);
    TMainCommands commands(view);
    view.Attach(commands);
    commands.SetRunFailureObserver([](const TRunFailure& Failure) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s: benchmark failed: %s\n",
                     EscapeForTerminal(Failure.FunctionName).c_str(), EscapeForTerminal(Failure.Message).c_str());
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
        // The named ones are one command: with a candidate among them, all are timed together.
        std::vector<TScaleDownEntry> items;
        for (int i = 0; i < view.ItemCount(); ++i) items.push_back(view.Item(i));
        const TMainCommands::TMeasuringScope together(commands, items);
        for (int i = 0; i < view.ItemCount(); ++i) {
            view.SetItemIndex(i);
            commands.BenchmarkButtonClick();
        }
    }

    EmitResult(output, TBenchResult{context, commands.Report(), commands.Fields(),
                                    AlignmentSpreadPerImplementation(commands.Report())});
    SaveReportIfAsked(parsed, commands.Report());

    for (int i = 0; i < commands.Report().Count(); ++i)
        if (EndsWith(commands.Report().Strings(i), std::string("\t") + std::string(kBenchmarkFailedOutcome)))
            return kExitFailure;
    return kExitSuccess;
}
