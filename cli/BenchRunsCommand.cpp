// bench --runs N: the paired rounds in this process or in fresh ones, then their analysis in
// every output the command has.

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/Benchmark.h"
#include "candidates/CandidateFile.h"
#include "candidates/CandidateHost.h"
#include "candidates/MeasuringProcess.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleView.h"
#include "cli/Output.h"
#include "cli/ReportOption.h"
#include "cli/SelfProcess.h"
#include "cli/TimingPlot.h"
#include "commands/Commands.h"
#include "context/MachineContext.h"
#include "platform/Exception.h"
#include "platform/ThreadPriority.h"
#include "scaledown/Registry.h"
#include "text/Escape.h"
#include "timing/ProcessRuns.h"
#include "timing/RunAnalysis.h"
#include "timing/TimingAnalysis.h"
#include "timing/TimingRuns.h"

namespace {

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
                             EscapeForTerminal(entry.Name).c_str());
            }
            // Never a candidate here, unless --child-process was given one by hand: then in its host.
            SelectScaleDown(entry);
            return BenchmarkSelection();
        },
        [&](int Run, int Total, int Index) {
            ShowTerminalProgress("bench: " + ProgressPrefix + "run " + std::to_string(Run) + " of " +
                                 std::to_string(Total) + " (" + std::string(Implementations[std::size_t(Index)].Name) +
                                 ")");
        });
    ShowTerminalProgress({});
    return results;
}

// With a candidate among them, the rounds run in measuring processes, one after the other (one
// unless --processes says more), and never in this process, which loads no candidate: the
// eleven and the candidates are timed side by side in each, so that each round stays paired.
// Every candidate is validated once, here, before the first round; one that fails is not loaded
// for timing and gets its failure as its error. A run that ends a measuring process fails with
// what happened, and the rounds go on in a new one without that candidate.
std::vector<std::vector<TTimingResult>> TimeInMeasuringProcesses(const std::vector<TScaleDownEntry>& Implementations,
                                                                 const TTimingOptions& Options)
{
    const std::vector<TCandidate*> timed = PrepareCandidatesForTiming(Implementations, [](const std::string& Text) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s\n", EscapeForTerminal(Text).c_str());
    });
    const auto notice = [](const std::string& Text) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: warning: %s\n", EscapeForTerminal(Text).c_str());
    };
    std::vector<std::vector<TTimingResult>> processes;
    const int count = int(Implementations.size());
    for (int number = 1; number <= Options.Processes; ++number) {
        TMeasuringProcess measuring(timed, notice);
        int round = 0;
        const std::string prefix = Options.Processes == 1 ? std::string()
                                                          : "process " + std::to_string(number) + " of " +
                                                                std::to_string(Options.Processes) + ", ";
        processes.push_back(RunInterleaved(
            Implementations, Options.Runs,
            [&](int Index) {
                const TScaleDownEntry& entry = Implementations[std::size_t(Index)];
                PrepareToRunInProcess(entry.Function);  // raises for one that failed validation
                return measuring.Benchmark(entry, round);
            },
            [&](int Run, int Total, int Index) {
                round = (Run - 1) / count + 1;
                ShowTerminalProgress("bench: " + prefix + "run " + std::to_string(Run) + " of " +
                                     std::to_string(Total) + " (" +
                                     EscapeForTerminal(Implementations[std::size_t(Index)].Name) + ")");
            }));
        ShowTerminalProgress({});
    }
    return processes;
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
        std::vector<TTimingResult> results;
        try {
            results = DecodeProcessRuns(output.Stdout);
        } catch (const Exception& error) {
            throw Exception(which + ": " + error.Message());
        }
        if (results.size() != Implementations.size())
            throw Exception(which + " timed other implementations than asked");
        for (std::size_t i = 0; i < results.size(); ++i)
            if (results[i].Name != Implementations[i].Name)
                throw Exception(which + " timed other implementations than asked");
        processes.push_back(std::move(results));
    }
    return processes;
}

}  // namespace

TChildRole ParseChildRole(const std::string& Text)
{
    const auto slash = Text.find('/');
    if (slash == std::string::npos)
        throw TUsageError{"--child-process takes I/K, not '" + Text + "'", kBenchUsage};
    TChildRole role;
    role.Count = ParseCount("--child-process", Text.substr(slash + 1), 1, kMaxBenchProcesses, kBenchUsage);
    role.Number = ParseCount("--child-process", Text.substr(0, slash), 1, role.Count, kBenchUsage);
    return role;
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
        if (NeedsMeasuringProcess(Implementations))
            processes = TimeInMeasuringProcesses(Implementations, Options);
        else if (Options.Processes == 1)
            processes.push_back(TimeInThisProcess(Implementations, Options.Runs, {}));
        else
            processes = TimeInChildProcesses(Implementations, Options);
    }
    if (Options.Child) {
        // The parent combines the processes and analyses them; a child only hands over its runs.
        const std::string runs = EncodeProcessRuns(processes.front());
        std::fwrite(runs.data(), 1, runs.size(), stdout);
        return kExitSuccess;
    }
    TBenchRunsResult result{context, Options.Runs, AnalyseRuns(processes, Options.Baseline)};
    // The build a candidate's times belong to, by the content of its library.
    for (TImplementationSummary& implementation : result.Analysis.Summary.Implementations)
        if (const TCandidate* candidate = FindCandidate(std::string_view(implementation.Name));
            candidate && candidate->Library) {
            implementation.File = candidate->File;
            implementation.Sha256 = candidate->Library->Sha256;
        }
    if (!result.Analysis.ReportComplete)
        std::fprintf(stderr, "scaledown-cli: the report is full after %d runs; the analysis covers those\n",
                     result.Analysis.Report.Count());
    EmitResult(Options.Output, result);
    SaveReportIfAsked(Parsed, result.Analysis.Report);
    if (Options.PlotPath)
        SaveTimingPlot(result.Analysis.Summary, Options.Runs, context, *Options.PlotPath);
    for (const auto& implementation : result.Analysis.Summary.Implementations)
        if (!implementation.Error.empty())
            return kExitFailure;
    return kExitSuccess;
}
