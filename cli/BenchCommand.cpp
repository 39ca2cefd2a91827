/*
 * Reads the options of the bench command, refuses combinations that do not fit together, keeps the
 * process on chosen processors if asked, and then takes one of two paths. With a run count, given
 * or implied by a precision target, the settings gathered in one TTimingOptions go to
 * RunTimingRuns, whose result becomes the exit status. Without one, a console view takes the
 * window's place and the button handlers of TMainCommands are called directly; they fill one
 * report, which is printed, saved if asked and searched for failed runs. Pinning has to come
 * before the timed work, because threads started later inherit the processor mask.
 */
#include <sched.h>

#include <algorithm>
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
#include "cli/WorkloadOptions.h"
#include "commands/Commands.h"
#include "context/MachineContext.h"
#include "platform/Exception.h"
#include "plot/BoxPlot.h"
#include "report/Analysis.h"
#include "scaledown/Registry.h"
#include "text/Escape.h"
#include "text/Format.h"
#include "timing/RunAnalysis.h"

// Keeps the process (and the threads it starts) on Cpus. A processor the process may not run on
// (absent, offline or outside its allowed set) is a wrong argument, not a failure of the run.
void KeepOnCpus(const TPinning& Pinning, const char* Usage)
{
    // The binary search needs this list in ascending order. An empty list skips the check, and a
    // processor that cannot be used is then left for sched_setaffinity to refuse.
    const std::vector<int> allowed = AllowedCpusOfThisProcess();
    for (const int cpu : Pinning.Cpus)
        if (!allowed.empty() && !std::binary_search(allowed.begin(), allowed.end(), cpu))
            throw TUsageError{Pinning.Option + ": this process may run only on CPU " + FormatCpuList(allowed), Usage};
    cpu_set_t cpus;
    // cpu_set_t starts with undefined contents on the stack, so it is cleared before single bits
    // are set. CPU_SET needs numbers below CPU_SETSIZE, a bound that ParsePinning passes to both
    // of its parsers.
    CPU_ZERO(&cpus);
    for (const int cpu : Pinning.Cpus) CPU_SET(cpu, &cpus);
    // Process id 0 means the calling thread. Threads it creates afterwards inherit the mask, but
    // threads that already run keep theirs, so this must be called before any worker thread
    // starts. A failure here is raised as Exception, not TUsageError, since the arguments
    // themselves have passed the check above.
    if (::sched_setaffinity(0, sizeof cpus, &cpus) != 0)
        throw Exception("cannot keep the process on CPU " + FormatCpuList(Pinning.Cpus) + ": " + std::strerror(errno));
}

// Only reads the options; KeepOnCpus applies the result later. The result is empty when neither
// option is given, which leaves the process on the processors it already has.
std::optional<TPinning> ParsePinning(const TArguments& Parsed, const char* Usage)
{
    std::optional<TPinning> pinning;
    // "--pin 3" gives the processor list {3}, the option text "--pin 3" for error messages, the
    // bare text "3", and false for IsList. RunBench tests IsList to tell a single pinned processor
    // from a --cpus list, even a list that names just one.
    if (const auto text = Parsed.Value("--pin"))
        pinning = TPinning{{ParseCount("--pin", *text, 0, CPU_SETSIZE - 1, Usage)}, "--pin " + *text, *text, false};
    if (const auto text = Parsed.Value("--cpus")) {
        if (pinning)
            throw TUsageError{"give one of --pin CPU and --cpus LIST", Usage};
        // The upper bound is the last bit a cpu_set_t of the standard size can hold, so KeepOnCpus
        // can set each number without leaving the set.
        const std::optional<std::vector<int>> cpus = ParseCpuList(*text, CPU_SETSIZE - 1);
        if (!cpus)
            throw TUsageError{"--cpus takes processors such as 0-3,8, not '" + *text + "'", Usage};
        pinning = TPinning{*cpus, "--cpus " + *text, *text, true};
    }
    return pinning;
}

namespace {

// The benchmark set as the help lists it, from the harness's own table, and what the timer
// covers.
std::string BenchmarkSetHelp()
{
    std::string text =
        "The benchmark set, in calling order, each bitmap white (as a newly sized bitmap is) and\n"
        "called twice per run, WIDTH x HEIGHT at FACTOR:\n ";
    // The text so far ends in a line break and one space, so the first line already has one column
    // filled.
    std::size_t column = 1;
    for (std::size_t i = 0; i < kBenchmarkSet.size(); ++i) {
        const TBenchmarkBitmap& bitmap = kBenchmarkSet[i];
        std::string entry = " " + std::to_string(bitmap.Width) + " x " + std::to_string(bitmap.Height) + " at " +
                            FormatShortest(bitmap.ScaleFactor) + (i + 1 < kBenchmarkSet.size() ? "," : "");
        // The width is tested before the entry is added, so an entry is never split. An entry such
        // as " 1234 x 1624 at 11," has 19 characters: four of that length bring the column from 1
        // to 77, and a fifth would reach 96, past 90, so it starts a new line, where the column is
        // 1 again for the indenting space.
        if (column + entry.size() > 90) {
            text += "\n ";
            column = 1;
        }
        text += entry;
        column += entry.size();
    }
    return text +
           "\nThe timer covers the fourteen calls and nothing else: each call allocates its result and\n"
           "touches it for the first time inside the interval (the score's definition), the\n"
           "bitmaps are made before it and everything is released after it. The score is that\n"
           "time in seconds times 300, rounded.\n";
}

}  // namespace

// Each argument error leaves as TUsageError for the caller to handle. The checks are placed ahead
// of the measuring so that a mistyped option is reported at once and not after minutes of runs.
// Keep new option checks above the call to KeepOnCpus.
int RunBench(const std::vector<std::string>& Args)
{
    // Copies of the output options common to the commands, extended with those of bench, so that
    // the constants stay unchanged. An option missing from these sets and from the repeatable ones
    // is refused by ParseArguments as unknown.
    std::set<std::string> flags = kOutputFlags, values = kOutputValues;
    flags.insert({"--all", "--bench-test", "--variants", "--no-validate", "--per-bitmap", "--net"});
    values.insert({"--spread", "--runs", "--pin", "--cpus", "--report", "--baseline", "--processes", "--plot",
                   "--child-process", "--precision", "--max-time", "--fail-on-slower"});
    values.insert(kWorkloadValues.begin(), kWorkloadValues.end());
    const TArguments parsed = ParseArguments(Args, flags, values, kBenchUsage, kWorkloadRepeatable);
    if (parsed.Help) {
        // This text is a printf format: a literal per cent sign must be written twice, and the
        // four %s take the usage line, the benchmark set, the workload options and the output
        // options in that order. The inserted texts are not scanned as formats, so they need no
        // doubling.
        std::printf(
            "%s\n\n"
            "Benchmarks each named implementation once (Benchmark), all of them (--all: the eleven,\n"
            "then the candidates, at raised priority where permitted), n x (n + 1) interleaved runs\n"
            "(--bench-test, 132 for the eleven) or 20 runs of one (--spread NAME), then prints the\n"
            "sorted report and its spread analysis. With a candidate among them, every one of them\n"
            "is timed in one measuring process of this program's (with --processes K, in K), never\n"
            "in this one: a run that crashes, hangs or exits there fails that candidate's line, and\n"
            "the others are timed on in a new one.\n"
            "%s"
            "  --variants     the four alignment variants of each named implementation (of all\n"
            "                 eleven with --all) in place of the implementation; with --bench-test,\n"
            "                 Bench Test over the four variants of each named one (or each of the\n"
            "                 eleven) in turn, 20 runs each, as the window's \"Alignment variants\"\n"
            "                 box does\n"
            "  --runs N       instead: N timed runs of each named implementation (or all with\n"
            "                 --all), interleaved, with minimum, median, maximum in milliseconds,\n"
            "                 the interquartile range over the median (above 5 %% the runs are\n"
            "                 marked noisy; unlike max - min it does not grow with the runs), the\n"
            "                 score of the minimum, the threads counted after its runs, and each\n"
            "                 one's median ratio to the baseline: per round, its time over the\n"
            "                 baseline's time in the same round (the order of the round turns by one\n"
            "                 each round). Its interval: with one process the distribution-free one\n"
            "                 from order statistics of the rounds (binomial ranks; too few rounds\n"
            "                 print \"too few rounds to judge\"); with --processes 3 or more\n"
            "                 Student's t over the processes' median ratios (in logarithms), the\n"
            "                 processes being the independent repeats; two processes claim no\n"
            "                 confidence. With more than one ratio each interval is at Bonferroni's\n"
            "                 share of 95 %% so that all hold together. \"slower\"/\"faster\" when the\n"
            "                 interval leaves out 1; floor %% is its half-width, the smallest\n"
            "                 difference the run could tell apart. When alignment variants are\n"
            "                 timed too, the ratio of each one's slowest variant to its fastest is\n"
            "                 the placement ratio, and a verdict whose interval lies within its reach\n"
            "                 says \"within code-placement spread\"; two variants of one\n"
            "                 implementation differ by \"code placement\". Runs that fall into two\n"
            "                 speeds are named. Then the analysis of the runs' report lines.\n"
            "                 The same rounds time the null implementation, whose time is the\n"
            "                 fixed cost of a run (the results allocated and first touched, nothing\n"
            "                 computed), and the read kernel, whose time is the read limit (every\n"
            "                 source byte read once, one thread; with --cpus also on those CPUs,\n"
            "                 for an implementation that runs threads); both are in the head, and\n"
            "                 each implementation's \"x limit\" is its time over the read limit's\n"
            "                 in the same round. Each bitmap is also timed in rounds of its own,\n"
            "                 outside the run's interval: median, ns per source pixel, GB/s of\n"
            "                 source read (width x height x 4 bytes per call over its time), x\n"
            "                 limit and the paired ratio, its intervals a Bonferroni family of\n"
            "                 their own\n"
            "  --per-bitmap   print that per-bitmap table too (JSON, CSV and Markdown always hold it)\n"
            "  --net          print times net of the fixed cost (the null's time in the same round)\n"
            "%s"
            "  --baseline NAME  the implementation the others are compared with (default: the\n"
            "                 first named; with --all the reference ScaleDownJVXPas1)\n"
            "  --processes K  run the measurement in K fresh processes of this program, one after\n"
            "                 the other, and combine their rounds; shows the share of the ratio's\n"
            "                 variance that lies between processes (memory layout, start-up, the\n"
            "                 machine while each ran). Only then do the intervals cover what varies\n"
            "                 between invocations, and compare needs 3 or more\n"
            "  --precision PCT  go on until every interval's half-width is at most PCT %%: more\n"
            "                 rounds (one process, with a candidate its measuring process; --runs\n"
            "                 N is the first batch, default 10), or with --processes K more\n"
            "                 processes of --runs N rounds after the first K (at least 3); says\n"
            "                 whether PCT or --max-time ended it. Whether\n"
            "                 the intervals are narrow enough is judged at 99.5 %%, so that stopping\n"
            "                 when they first look narrow leaves them their coverage\n"
            "  --max-time SECONDS  the time --precision may take (default 120)\n"
            "  --fail-on-slower PCT  exit status 1 when an implementation is slower than the\n"
            "                 baseline with the low end of its interval beyond PCT %% (each is named\n"
            "                 on stderr); 3 when none is but one cannot be judged (too few rounds or\n"
            "                 processes, a failed run), with the reason\n"
            "  --plot FILE    also draw the run times as box plots (on a log axis) above the\n"
            "                 paired ratios, a colour per process, each interval and the baseline\n"
            "                 marked; FILE ending in .svg or .png\n"
            "  (--child-process I/K is internal: how --processes starts its processes)\n"
            "  --pin CPU      keep the process on one processor (a candidate that starts threads\n"
            "                 then runs them all on it, and a warning says so)\n"
            "  --cpus LIST    keep the process on these processors (\"0-3,8\")\n"
            "  --report FILE  also save the report to FILE\n"
            "  --no-validate  time candidates that have not passed validation (by default each is\n"
            "                 validated in a separate process before its first timing, and not\n"
            "                 timed when it fails)\n"
            "%s"
            "Exit status 1 when a run failed (and without --fail-on-slower).\n",
            kBenchUsage, BenchmarkSetHelp().c_str(), WorkloadHelp().c_str(), OutputHelp(true).c_str());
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
    // Exactly one way of choosing what to run must be given. Names are not counted for a Bench
    // Test over variants, because there they narrow the mode instead of being one: "--bench-test
    // --variants NAME" counts 1 and passes, while "--bench-test NAME" counts 2 and is refused.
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
            // The returned variants are dropped; the call is made for its TUsageError, which
            // refuses a candidate or a name that is itself an alignment variant. The Bench Test
            // works from the implementation, so that entry is what is kept.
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
    // The mode count has ruled out names beside --all, so nothing is overwritten here. Begin and
    // end come from two separate calls, which is valid only while AllAlignmentVariants hands out
    // the same storage each time; the same holds for ScaleDownFunctions below.
    if (all && variants)
        named.assign(AllAlignmentVariants().begin(), AllAlignmentVariants().end());
    // Takes just the first kScaleDownFunctionCount entries, because candidates may follow them in
    // the list and have no alignment variants.
    if (variantBenchTest && !names)
        named.assign(ScaleDownFunctions().begin(), ScaleDownFunctions().begin() + kScaleDownFunctionCount);

    // Whether this holds a value decides the path: with one, RunTimingRuns does the measuring;
    // without one, the button handlers do.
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
    const bool precision = parsed.Value("--precision").has_value();
    if (precision && !runs) {
        if (benchTest || spreadName)
            throw TUsageError{"--precision times named implementations or --all, not --bench-test or --spread",
                              kBenchUsage};
        // Has to be set before the tests below, which accept the timing options only when there is
        // a run count. So "--precision 2" alone counts as a timing run with a first batch of 10.
        runs = 10;
    }
    // These options are read further down only inside the branch for timing runs. Without this
    // test they would be accepted and then ignored when a single benchmark, Bench Test or Spread
    // Test is asked for.
    const bool timingOnly = parsed.Value("--baseline") || parsed.Value("--processes") || parsed.Value("--plot") ||
                            parsed.Value("--child-process") || parsed.Value("--fail-on-slower");
    if (timingOnly && !runs)
        throw TUsageError{"--baseline, --processes, --fail-on-slower and --plot go with --runs N or --precision PCT",
                          kBenchUsage};
    const TWorkloadRequest workload = ParseWorkloadOptions(parsed, kBenchUsage);
    // For --timing it is the presence of the option that counts, not its value, so naming even the
    // default mode is refused without a run count.
    const bool workloadOptions =
        workload.IsCustom() || parsed.Value("--timing") || parsed.Has("--per-bitmap") || parsed.Has("--net");
    if (workloadOptions && !runs)
        throw TUsageError{
            "--size, --picture, --sweep-factor, --timing, --per-bitmap and --net go with --runs N or "
            "--precision PCT",
            kBenchUsage};
    // The report holds scores, and a score is the benchmark set's, timed as its definition says.
    if ((workload.IsCustom() || workload.Mode == TTimingMode::Kernel) && parsed.Value("--report"))
        throw TUsageError{
            "--report holds scores of the benchmark set: with --size, --picture or --timing kernel no "
            "report lines are written",
            kBenchUsage};
    timing.Mode = workload.Mode;
    timing.Net = parsed.Has("--net");
    timing.PerBitmap = parsed.Has("--per-bitmap");
    timing.Forwarded = workload.Forwarded;
    // A run count is not enough here: with a fixed number of runs there is no open-ended measuring
    // for the limit to stop.
    if (parsed.Value("--max-time") && !precision)
        throw TUsageError{"--max-time goes with --precision PCT", kBenchUsage};
    if (runs) {
        timing.Runs = *runs;
        // At this point an empty list can only mean --all without --variants, since --bench-test
        // and --spread have been refused together with a run count. Candidates are loaded first so
        // that the copied list contains them.
        if (named.empty()) {
            LoadCandidatesIfNotYet();
            named.assign(ScaleDownFunctions().begin(), ScaleDownFunctions().end());
        }
        // With --all the reference is the baseline: the others are judged against what defines
        // correct output, not against the block average, which computes something else.
        if (all)
            for (std::size_t i = 0; i < named.size(); ++i)
                if (named[i].Name == (variants ? "ScaleDownJVXPas1a" : "ScaleDownJVXPas1"))
                    timing.Baseline = int(i);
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
        if (const auto text = parsed.Value("--precision"))
            timing.PrecisionPercent = ParsePercent("--precision", *text, 0.01, 100, kBenchUsage);
        // ParsePercent serves here as a parser for a number within bounds; the value is in
        // seconds, from 1 to 86400, which is one day.
        if (const auto text = parsed.Value("--max-time"))
            timing.MaxSeconds = ParsePercent("--max-time", *text, 1, 86400, kBenchUsage);
        if (const auto text = parsed.Value("--fail-on-slower"))
            timing.FailOnSlower = ParsePercent("--fail-on-slower", *text, 0, 1000, kBenchUsage);
    }
    // Stands outside the branch for timing runs because it concerns both paths, and has to be set
    // before a candidate is timed.
    if (parsed.Has("--no-validate"))
        SetCandidatesNeedValidation(false);
    const std::optional<TPinning> pinning = ParsePinning(parsed, kBenchUsage);

    CheckReportTargetIfAsked(parsed, kBenchUsage);
    if (timing.PlotPath) {
        try {
            // Tried before the first run, so that an unusable plot target costs no measuring time.
            // The file error is turned into a usage error because the path came from the command
            // line.
            CheckBoxPlotTarget(*timing.PlotPath);
        } catch (const EInOutError& error) {
            throw TUsageError{error.Message(), kBenchUsage};
        }
    }

    // Done ahead of both paths, so that building the workload, the runs and the threads they start
    // all happen under the mask. A processor outside the allowed set still ends the command here
    // as a usage error.
    if (pinning)
        KeepOnCpus(*pinning, kBenchUsage);
    if (runs) {
        // Only a --cpus list is recorded for the read limit, which is then also measured on those
        // processors for implementations that run threads; a single --pin processor leaves
        // ReadCpus as it was. The list is forwarded as two words, so "--cpus=0-3,8" becomes
        // "--cpus" and "0-3,8", which ParseArguments reads the same way.
        if (pinning && pinning->IsList) {
            timing.ReadCpus = pinning->Cpus;
            timing.Forwarded.insert(timing.Forwarded.end(), {"--cpus", pinning->Text});
        }
        // Loaded once, after every argument is checked and before the first run.
        timing.Workload = BuildWorkload(workload);
        return RunTimingRuns(parsed, named, timing);
    }

    // Benchmark All and Bench Test run the whole list, the candidates included.
    if (named.empty())
        LoadCandidatesIfNotYet();
    const TMachineContext context = GatherMachineContext();
    // The view and the commands refer to each other: the commands are built on the view, and the
    // view is then attached to them. The view is declared first, so it is destroyed last and
    // outlives the commands that use it. The items and the variants setting are in place before
    // FormCreate runs.
    TConsoleView view;
    if (!named.empty())
        view.SetItems(named);
    view.SetAlignmentVariantsChecked(variantBenchTest);
    TMainCommands commands(view);
    view.Attach(commands);
    // Tells the user about a failure when it happens, on stderr, so that standard output carries
    // only the result. The name can be a candidate's, so it is escaped, like the message, before
    // it reaches the terminal. The exit status does not come from here but from the report lines
    // at the end.
    commands.SetRunFailureObserver([](const TRunFailure& Failure) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s: benchmark failed: %s\n",
                     EscapeForTerminal(Failure.FunctionName).c_str(), EscapeForTerminal(Failure.Message).c_str());
    });
    commands.FormCreate();
    if (all) {
        commands.BenchmarkAllButtonClick();
    } else if (variantBenchTest) {
        // One complete Bench Test per listed implementation, all adding to the same report. Four
        // variants make 4 x 5 = 20 runs for each, so the eleven together make 220.
        for (int i = 0; i < view.ItemCount(); ++i) {
            view.SetItemIndex(i);
            commands.BenchTestButtonClick();
        }
    } else if (benchTest) {
        // Interleaves the whole list in n x (n + 1) runs: 11 x 12 = 132 for the eleven, and 12 x
        // 13 = 156 once one candidate is loaded.
        commands.BenchTestButtonClick();
    } else if (spreadName) {
        // The view holds just the one entry named by --spread, so no index is set here, and the
        // handler works on the selection already in place.
        commands.SpreadTestButtonClick();
    } else {
        // The named ones are one command: with a candidate among them, all are timed together.
        std::vector<TScaleDownEntry> items;
        for (int i = 0; i < view.ItemCount(); ++i) items.push_back(view.Item(i));
        // The scope must be a named object: it then lasts to the end of this block and spans every
        // click below. An unnamed temporary would end before the loop began.
        const TMainCommands::TMeasuringScope together(commands, items);
        for (int i = 0; i < view.ItemCount(); ++i) {
            view.SetItemIndex(i);
            commands.BenchmarkButtonClick();
        }
    }

    // The result is printed before the report is saved and before failures are looked for, so the
    // user gets the completed runs even when saving fails or the exit status is a failure.
    EmitResult(output, TBenchResult{context, commands.Report(), commands.Fields(),
                                    AlignmentSpreadPerImplementation(commands.Report())});
    SaveReportIfAsked(parsed, commands.Report());

    // One failed run is enough for a failing exit status, however many others succeeded. The tab
    // in front of the outcome makes the whole last field match, so a longer text that merely ends
    // in the same words does not count.
    for (int i = 0; i < commands.Report().Count(); ++i)
        if (EndsWith(commands.Report().Strings(i), std::string("\t") + std::string(kBenchmarkFailedOutcome)))
            return kExitFailure;
    return kExitSuccess;
}
