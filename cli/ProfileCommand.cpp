// profile NAME: one implementation called on a workload, over and over, with nothing else in the
// loop, so that an outside profiler (perf record -- scaledown-cli profile ..., or perf record -p
// PID for a candidate's process) sees its code and little of the tool's.

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "candidates/CandidateHost.h"
#include "candidates/MeasuringProcess.h"
#include "candidates/TimedEntries.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleView.h"
#include "cli/Output.h"
#include "cli/WorkloadOptions.h"
#include "commands/Commands.h"
#include "platform/Exception.h"
#include "text/Escape.h"
#include "text/Format.h"

namespace {

// The help text of RunProfile names this default in words, so the two must change together.
constexpr double kDefaultSeconds = 10;

// Said before the loop starts, on stderr and at once: a profiler is attached while it runs.
void AnnounceProcess(const TScaleDownEntry& Entry, pid_t Pid, double Seconds, bool Candidate)
{
    // The process id appears a second time inside a perf command that can be copied as it stands.
    // The name is escaped because it goes straight to a terminal.
    std::fprintf(stderr, "scaledown-cli: profiling %s for %s s in process %d%s (perf record -p %d)\n",
                 EscapeForTerminal(Entry.Name).c_str(), FormatFixed(Seconds, 1).c_str(), int(Pid),
                 Candidate ? ", its measuring process" : "", int(Pid));
    std::fflush(stderr);
}

}  // namespace

// Checks the options first, then builds the workload, then runs the loop: in a measuring process
// for a candidate, in this process for the others. Both branches fill the same result, which is
// emitted only after the loop has ended, so that rendering and printing take no part in what is
// timed.
int RunProfile(const std::vector<std::string>& Args)
{
    // Copies of the shared sets, so that the options added here are accepted by this command only.
    std::set<std::string> flags = kOutputFlags, values = kOutputValues;
    flags.insert("--no-validate");
    values.insert({"--seconds", "--pin", "--cpus", "--timing"});
    const TArguments parsed = ParseArguments(Args, flags, values, kProfileUsage, kWorkloadRepeatable);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Calls the implementation NAME on the workload (the benchmark set unless --size or\n"
            "--picture names your own), every bitmap in turn, pass after pass, with nothing else in\n"
            "the loop: no timer, no other implementation, no yardstick. Run it under a profiler:\n"
            "  perf record -g -- scaledown-cli profile ScaleDownJVXPas10 --seconds 5\n"
            "A candidate runs in a measuring process of its own, whose process id is printed on\n"
            "stderr before the loop starts, for perf record -p PID.\n"
            "  --seconds S    how long the loop runs (default 10)\n"
            "%s"
            "                 (profile's default is kernel: a candidate writes into results made\n"
            "                 beforehand, so that page faults of fresh results do not bury its code;\n"
            "                 freed results are kept for the next call either way)\n"
            "  --pin CPU, --cpus LIST  keep the process on these processors\n"
            "  --no-validate  run a candidate that has not passed validation\n"
            "%s",
            kProfileUsage, WorkloadHelp().c_str(), OutputHelp(false).c_str());
        return kExitSuccess;
    }
    if (parsed.Positional.size() != 1)
        throw TUsageError{"profile takes one implementation's NAME", kProfileUsage};
    // Refused before ParseWorkloadOptions reads the options, so that the user gets advice that
    // fits this command.
    if (parsed.Value("--sweep-factor"))
        throw TUsageError{"profile loops on one workload; give --size WxH@F or --picture FILE@F, not a sweep",
                          kProfileUsage};
    const TScaleDownEntry entry = ResolveImplementation(parsed.Positional[0], kProfileUsage);
    double seconds = kDefaultSeconds;
    // Despite its name, the parser is used here for a time in seconds; 0.01 and 86400 (24 hours)
    // are the bounds handed to it.
    if (const auto text = parsed.Value("--seconds"))
        seconds = ParsePercent("--seconds", *text, 0.01, 86400, kProfileUsage);
    TWorkloadRequest request = ParseWorkloadOptions(parsed, kProfileUsage);
    // Has to follow ParseWorkloadOptions, whose mode it replaces. It does so only when --timing is
    // absent, so an explicit choice stands.
    if (!parsed.Value("--timing"))
        request.Mode = TTimingMode::Kernel;
    // Checked before the workload is built and the loop runs, so that a wrong format or export
    // file does not cost a whole run.
    const TOutputOptions output = ParseOutputOptions(parsed, TResultKind::Profile, kProfileUsage);
    // Done before the workload is built and before the measuring process is created, so both come
    // after the restriction to the chosen processors.
    if (const std::optional<TPinning> pinning = ParsePinning(parsed, kProfileUsage))
        KeepOnCpus(*pinning, kProfileUsage);
    // Has to come before the preparation of the candidate below, which otherwise raises the
    // failure of one that has not passed validation.
    if (parsed.Has("--no-validate"))
        SetCandidatesNeedValidation(false);
    const TWorkload workload = BuildWorkload(request);

    TProfileResult result;
    result.Implementation = std::string(entry.Name);
    result.Workload = workload.Kind;
    result.Items = workload.Facts();
    // The eleven create their results by contract, whatever the mode.
    result.Mode = entry.IsCandidate() ? request.Mode : TTimingMode::Score;
    // A failure from either branch is raised again with the implementation's name in front, as in
    // "NAME: reason", since the inner message need not say which one it was about.
    try {
        if (entry.IsCandidate()) {
            const std::vector<TCandidate*> candidates =
                PrepareCandidatesForTiming({entry}, [](const std::string& Text) {
                    // Messages go to stderr, so that stdout carries only the result.
                    std::fprintf(stderr, "scaledown-cli: %s\n", EscapeForTerminal(Text).c_str());
                });
            // Raises the failure of a candidate that did not pass validation.
            PrepareToRunInProcess(entry.Function);
            TMeasuringProcess measuring(candidates, [](const std::string& Text) {
                std::fprintf(stderr, "scaledown-cli: warning: %s\n", EscapeForTerminal(Text).c_str());
            });
            // The workload has to be set before Profile is called, which takes only the entry and
            // the duration.
            measuring.SetWorkload(workload, request.Mode, {});
            // The process id belongs to another process, so it arrives through this callback. It
            // is both stored for the result and announced there, because a profiler has to be
            // attached while the loop still runs.
            const TCandidateHostProcess::TProfiled profiled = measuring.Profile(entry, seconds, [&](pid_t Pid) {
                result.ProcessId = int(Pid);
                AnnounceProcess(entry, Pid, seconds, true);
            });
            result.InMeasuringProcess = true;
            result.Passes = profiled.Passes;
            result.Seconds = profiled.Seconds;
        } else {
            result.ProcessId = int(::getpid());
            AnnounceProcess(entry, ::getpid(), seconds, false);
            // Only kernel mode gets storage made beforehand; otherwise the loop receives a null
            // pointer. The storage is owned here and lent as a raw pointer, so it must outlive the
            // call of LoopOnWorkload.
            const std::unique_ptr<TReusedResults> reused =
                request.Mode == TTimingMode::Kernel ? std::make_unique<TReusedResults>(workload) : nullptr;
            const TProfileOutcome outcome = LoopOnWorkload(entry, workload, seconds, request.Mode, reused.get());
            result.Passes = outcome.Passes;
            result.Seconds = outcome.Seconds;
        }
    } catch (const std::exception& error) {
        throw Exception(std::string(entry.Name) + ": " + error.what());
    }
    EmitResult(output, result);
    return kExitSuccess;
}
