// bench --runs N: the paired rounds in this process or in fresh ones, then their analysis in
// every output the command has.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Yardsticks.h"
#include "candidates/CandidateFile.h"
#include "candidates/CandidateHost.h"
#include "candidates/MeasuringProcess.h"
#include "candidates/TimedEntries.h"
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
#include "statistics/ProcessIntervals.h"
#include "text/Escape.h"
#include "timing/Gates.h"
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

// "(1234x896@4)": the part of a round a progress line or a message is about.
std::string PartLabel(const TTimingOptions& Options, int Part)
{
    if (Part == kWholeRun)
        return {};
    return ", " + Options.Workload.Items[std::size_t(Part)].Facts.Label();
}

// The entries a round times: the implementations, then the yardsticks that the analyses set
// them against (the null implementation of each path that takes part, the read kernel, and on
// the CPUs of --cpus the threaded read kernel), in the same rounds.
std::vector<TScaleDownEntry> TimedEntriesOf(const std::vector<TScaleDownEntry>& Implementations,
                                            const TTimingOptions& Options)
{
    std::vector<TScaleDownEntry> entries = Implementations;
    std::vector<std::string_view> yardsticks{kFixedCostName};
    if (NeedsMeasuringProcess(Implementations))
        yardsticks.push_back(kCandidateFixedCostName);
    yardsticks.push_back(kReadLimitName);
    if (Options.ReadCpus.size() > 1)
        yardsticks.push_back(kThreadedReadLimitName);
    for (const std::string_view name : yardsticks) entries.push_back(*FindTimedEntry(name));
    return entries;
}

TRoundParts PartsOf(const TWorkload& Workload)
{
    return {Workload.HasWholeRun(), int(Workload.Items.size())};
}

// The rounds of one process, in batches when --precision asks for more. After each run the
// threads of the process that timed it are counted (outside the timed interval): an
// implementation that keeps threads running shows them there.
class TRounds {
public:
    TRounds(const std::vector<TScaleDownEntry>& Entries, const TTimingOptions& Options, std::string ProgressPrefix)
        : options_(Options), entries_(Entries), prefix_(std::move(ProgressPrefix)), threads_(Entries.size(), 0)
    {
    }
    TRounds(const TRounds&) = delete;
    TRounds& operator=(const TRounds&) = delete;
    virtual ~TRounds() = default;

    void Run(int Rounds)
    {
        const int perRound = int(entries_.size()) * PartsOf(options_.Workload).Count();
        int round = rounds_ + 1;
        const auto benchmark = [&](int Index, int Part) {
            int threads = 0;
            const double score = Time(entries_[std::size_t(Index)], round, Part, threads);
            threads_[std::size_t(Index)] = std::max(threads_[std::size_t(Index)], threads);
            return score;
        };
        // Run counts from the process's first round, as the round a crash names does.
        const auto progress = [&](int Run, int Total, int Index, int Part) {
            round = (Run - 1) / perRound + 1;
            ShowTerminalProgress("bench: " + prefix_ + "run " + std::to_string(Run) + " of " + std::to_string(Total) +
                                 " (" + EscapeForTerminal(entries_[std::size_t(Index)].Name) +
                                 PartLabel(options_, Part) + ")");
        };
        if (rounds_ == 0)
            results_ = RunInterleaved(entries_, Rounds, PartsOf(options_.Workload), benchmark, progress);
        else
            ContinueInterleaved(results_, rounds_, Rounds, PartsOf(options_.Workload), benchmark, progress);
        rounds_ += Rounds;
        ShowTerminalProgress({});
        for (std::size_t i = 0; i < results_.size(); ++i) results_[i].Threads = threads_[i];
    }

    int Rounds() const { return rounds_; }
    const std::vector<TTimingResult>& Results() const { return results_; }

protected:
    // One part (kWholeRun or an item) of round Round (1 first) on Entry: its score, and in
    // Threads the threads counted after it.
    virtual double Time(const TScaleDownEntry& Entry, int Round, int Part, int& Threads) = 0;

    const TTimingOptions& options_;

private:
    const std::vector<TScaleDownEntry>& entries_;
    std::string prefix_;
    std::vector<int> threads_;
    std::vector<TTimingResult> results_;
    int rounds_ = 0;
};

// Rounds in this process.
class TThisProcessRounds : public TRounds {
public:
    // ReadThreads: the threads of the threaded read kernel waiting in this process, which are no
    // implementation's.
    TThisProcessRounds(const std::vector<TScaleDownEntry>& Entries, const TTimingOptions& Options,
                       std::string ProgressPrefix, int ReadThreads = 0)
        : TRounds(Entries, Options, std::move(ProgressPrefix)),
          readThreads_(ReadThreads),
          reused_(Options.Mode == TTimingMode::Kernel ? std::make_unique<TReusedResults>(Options.Workload) : nullptr)
    {
    }

protected:
    double Time(const TScaleDownEntry& Entry, int, int Part, int& Threads) override
    {
        if (PrepareToRunInProcess(Entry.Function)) {
            ShowTerminalProgress({});
            std::fprintf(stderr, "scaledown-cli: %s passed validation in a separate process before its first timing\n",
                         EscapeForTerminal(Entry.Name).c_str());
        }
        double score = 0;
        if (Entry.IsCandidate() && Part == kWholeRun && options_.Workload.IsBenchmarkSet()) {
            // Never a candidate here, unless --child-process was given one by hand: then in its host.
            SelectScaleDown(Entry);
            score = BenchmarkSelection();
        } else {
            score = TimeEntryPart(Entry, options_.Workload, Part, options_.Mode, reused_.get());
        }
        Threads = CountThreadsOfThisProcess() - readThreads_;
        return score;
    }

private:
    int readThreads_ = 0;
    std::unique_ptr<TReusedResults> reused_;
};

std::vector<TTimingResult> TimeInThisProcess(const std::vector<TScaleDownEntry>& Entries, const TTimingOptions& Options,
                                             const std::string& ProgressPrefix, int ReadThreads)
{
    TThisProcessRounds rounds(Entries, Options, ProgressPrefix, ReadThreads);
    rounds.Run(Options.Runs);
    return rounds.Results();
}

// Process Number of (at least) Count: a fresh process of this program that times the rounds and
// hands them over.
std::vector<TTimingResult> TimeInChildProcess(const std::vector<TScaleDownEntry>& Implementations,
                                              const TTimingOptions& Options, int Number, int Count)
{
    std::vector<std::string> args{"bench"};
    for (const auto& implementation : Implementations)
        if (RoleOfEntry(implementation.Name) == TTimedRole::Implementation)
            args.emplace_back(implementation.Name);
    args.insert(args.end(), {"--runs", std::to_string(Options.Runs), "--child-process",
                             std::to_string(Number) + "/" + std::to_string(Count)});
    args.insert(args.end(), Options.Forwarded.begin(), Options.Forwarded.end());
    if (!CandidatesNeedValidation())
        args.emplace_back("--no-validate");
    const TChildOutput output = RunSelf(args);
    const std::string which = "process " + std::to_string(Number) + " of " + std::to_string(Count);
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
    return results;
}

// Rounds in one measuring process: the eleven and the candidates side by side, so that each
// round stays paired. A run that ends the measuring process fails with what happened, and the
// rounds go on in a new one without that candidate.
class TMeasuringRounds : public TRounds {
public:
    TMeasuringRounds(const std::vector<TScaleDownEntry>& Entries, const std::vector<TCandidate*>& Timed,
                     const TTimingOptions& Options, std::string ProgressPrefix)
        : TRounds(Entries, Options, std::move(ProgressPrefix)),
          measuring_(
              Timed,
              [](const std::string& Text) {
                  ShowTerminalProgress({});
                  std::fprintf(stderr, "scaledown-cli: warning: %s\n", EscapeForTerminal(Text).c_str());
              },
              CandidatesNeedValidation())
    {
        measuring_.SetWorkload(Options.Workload, Options.Mode,
                               Options.ReadCpus.size() > 1 ? Options.ReadCpus : std::vector<int>());
    }

protected:
    double Time(const TScaleDownEntry& Entry, int Round, int Part, int& Threads) override
    {
        PrepareToRunInProcess(Entry.Function);  // raises for one that failed validation
        const double score = measuring_.Benchmark(Entry, Round, Part, {});
        Threads = measuring_.ThreadsAfterLastRun();
        return score;
    }

private:
    TMeasuringProcess measuring_;
};

// The prefix of a progress line of process Number of Count: none when there is one.
std::string ProcessPrefix(int Number, int Count)
{
    if (Count == 1)
        return {};
    return "process " + std::to_string(Number) + " of " + std::to_string(Count) + ", ";
}

// With a candidate among them, the rounds run in measuring processes, one after the other (one
// unless --processes says more), and never in this process, which loads no candidate. Every
// candidate is validated once, here, before the first round; one that fails is not loaded for
// timing and gets its failure as its error.
std::vector<TTimingResult> TimeInMeasuringProcess(const std::vector<TScaleDownEntry>& Entries,
                                                  const std::vector<TCandidate*>& Timed, const TTimingOptions& Options,
                                                  int Number, int Count)
{
    TMeasuringRounds rounds(Entries, Timed, Options, ProcessPrefix(Number, Count));
    rounds.Run(Options.Runs);
    return rounds.Results();
}

std::vector<std::vector<TTimingResult>> TimeInMeasuringProcesses(const std::vector<TScaleDownEntry>& Entries,
                                                                 const std::vector<TCandidate*>& Timed,
                                                                 const TTimingOptions& Options)
{
    std::vector<std::vector<TTimingResult>> processes;
    for (int number = 1; number <= Options.Processes; ++number)
        processes.push_back(TimeInMeasuringProcess(Entries, Timed, Options, number, Options.Processes));
    return processes;
}

// Where the first blue, green or red byte of two results of one size differs, row by row from
// the top: "at column 3, row 5"; empty when none does.
std::string FirstDifference(const TBitmap& Reference, const TBitmap& Candidate)
{
    for (int row = 0; row < Reference.Height(); ++row) {
        const std::uint8_t* expected = Reference.ScanLine(row);
        const std::uint8_t* got = Candidate.ScanLine(row);
        for (int col = 0; col < Reference.Width(); ++col)
            for (int channel = 0; channel < 3; ++channel)
                if (expected[col * 4 + channel] != got[col * 4 + channel])
                    return "at column " + std::to_string(col) + ", row " + std::to_string(row);
    }
    return {};
}

// Before a candidate is timed on a workload of the user's: its result on every bitmap set
// against the reference's. Where the reference refuses, nothing is compared (no result defines
// what is right there); where the reference gives one, the candidate must give the same bytes.
// Returns why it differs, or nothing.
std::optional<std::string> DifferenceFromReference(const TScaleDownEntry& Candidate, const TWorkload& Workload)
{
    const TScaleDownFunction reference = FindScaleDownEntry("ScaleDownJVXPas1")->Function;
    for (const TWorkloadItem& item : Workload.Items) {
        std::unique_ptr<TBitmap> expected;
        try {
            expected = reference(*item.Source, item.Facts.ScaleFactor);
        } catch (const std::exception&) {
            continue;
        }
        std::unique_ptr<TBitmap> got;
        try {
            got = Candidate.Function(*item.Source, item.Facts.ScaleFactor);
        } catch (const std::exception& error) {
            return "it refuses " + item.Facts.Label() + " (" + error.what() + "), where the reference gives a result";
        }
        if (got->Width() != expected->Width() || got->Height() != expected->Height())
            return "its result of " + item.Facts.Label() + " has another size than the reference's";
        if (const std::string where = FirstDifference(*expected, *got); !where.empty())
            return "it differs from the reference on " + item.Facts.Label() + " " + where;
    }
    return std::nullopt;
}

// The candidates to time: those that passed validation, and on a workload of the user's, also
// gave the reference's result on every bitmap of it. Each one left out is named on stderr.
std::vector<TCandidate*> CandidatesToTime(const std::vector<TScaleDownEntry>& Implementations,
                                          const TTimingOptions& Options)
{
    std::vector<TCandidate*> timed = PrepareCandidatesForTiming(Implementations, [](const std::string& Text) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s\n", EscapeForTerminal(Text).c_str());
    });
    if (Options.Workload.IsBenchmarkSet())
        return timed;
    std::erase_if(timed, [&](TCandidate* Candidate) {
        const std::optional<TScaleDownEntry> entry = FindScaleDownEntry(Candidate->Name);
        std::optional<std::string> difference;
        try {
            difference = DifferenceFromReference(*entry, Options.Workload);
        } catch (const std::exception& error) {
            difference = error.what();
        }
        if (difference)
            std::fprintf(stderr, "scaledown-cli: %s: not timed: %s\n", EscapeForTerminal(Candidate->Name).c_str(),
                         EscapeForTerminal(*difference).c_str());
        return difference.has_value();
    });
    return timed;
}

// Each process in turn, never two at once: they would compete for the processors they measure.
std::vector<std::vector<TTimingResult>> TimeInChildProcesses(const std::vector<TScaleDownEntry>& Implementations,
                                                             const TTimingOptions& Options)
{
    std::vector<std::vector<TTimingResult>> processes;
    for (int number = 1; number <= Options.Processes; ++number)
        processes.push_back(TimeInChildProcess(Implementations, Options, number, Options.Processes));
    return processes;
}

double SecondsSince(std::chrono::steady_clock::time_point Start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
}

// --precision PCT: rounds (one process) or processes (--processes K) until every interval's
// half-width is at most PCT or --max-time is spent, whichever comes first. Each step is as long as
// the time left allows, judged by the steps so far. OneProcess is the rounds of one process
// (this one or a measuring process); Process(Number, Count) times one more fresh process.
std::vector<std::vector<TTimingResult>> TimeToPrecision(
    const TTimingOptions& Options, int& Runs, TPrecisionOutcome& Outcome,
    const std::function<std::unique_ptr<TRounds>()>& OneProcess,
    const std::function<std::vector<TTimingResult>(int Number, int Count)>& Process)
{
    const auto start = std::chrono::steady_clock::now();
    Outcome.TargetPercent = *Options.PrecisionPercent;
    Outcome.MaxSeconds = Options.MaxSeconds;
    std::vector<std::vector<TTimingResult>> processes;
    // Judged at the stricter stopping confidence, so that the intervals it stops on keep theirs.
    const auto reached = [&] {
        const std::optional<double> floor = LargestFloorPercent(SummarizeTimings(
            processes, Options.Baseline, statistics::StoppingConfidence(statistics::kDefaultConfidence)));
        Outcome.LargestFloorPercent = LargestFloorPercent(SummarizeTimings(processes, Options.Baseline));
        return floor && *floor <= Outcome.TargetPercent;
    };
    if (Options.Processes == 1) {
        const std::unique_ptr<TRounds> rounds = OneProcess();
        rounds->Run(Options.Runs);
        for (;;) {
            processes = {rounds->Results()};
            if ((Outcome.Reached = reached()))
                break;
            const double perRound = SecondsSince(start) / rounds->Rounds();
            const int left = int((Options.MaxSeconds - SecondsSince(start)) / std::max(perRound, 1e-9));
            const int batch = std::min(std::max(5, rounds->Rounds() / 2), left);
            if (batch < 1)
                break;
            rounds->Run(batch);
        }
        Runs = rounds->Rounds();
    } else {
        // Never judged on fewer than three processes: two claim no confidence.
        const int first = std::max(3, Options.Processes);
        for (int number = 1;; ++number) {
            processes.push_back(Process(number, std::max(number, Options.Processes)));
            if (number < first)
                continue;
            if ((Outcome.Reached = reached()) || number == kMaxBenchProcesses)
                break;
            const double perProcess = SecondsSince(start) / number;
            if (SecondsSince(start) + perProcess > Options.MaxSeconds)
                break;
        }
    }
    Outcome.ElapsedSeconds = SecondsSince(start);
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
    const std::vector<TScaleDownEntry> entries = TimedEntriesOf(Implementations, Options);
    const bool measuring = NeedsMeasuringProcess(Implementations);
    // The threaded read kernel's threads wait between its calls; in this process they are
    // started before the threads are counted, so that they are not taken for an implementation's.
    std::unique_ptr<TReadThreads> readThreads;
    if (Options.ReadCpus.size() > 1 && !measuring && (Options.Child || Options.Processes == 1)) {
        readThreads = std::make_unique<TReadThreads>(Options.ReadCpus);
        UseReadThreads(readThreads.get());
    }
    const int readThreadCount = readThreads ? int(Options.ReadCpus.size()) : 0;
    const int threadsBefore = CountThreadsOfThisProcess() - readThreadCount;
    std::vector<std::vector<TTimingResult>> processes;
    std::optional<TPrecisionOutcome> precision;
    int runs = Options.Runs;
    if (Options.Child) {
        const std::string prefix =
            "process " + std::to_string(Options.Child->Number) + " of " + std::to_string(Options.Child->Count) + ", ";
        processes.push_back(TimeInThisProcess(entries, Options, prefix, readThreadCount));
    } else {
        // Raised once here: the child processes inherit the priority.
        RaisePriorityForTiming();
        if (measuring) {
            const std::vector<TCandidate*> timed = CandidatesToTime(Implementations, Options);
            if (Options.PrecisionPercent)
                processes = TimeToPrecision(
                    Options, runs, precision.emplace(),
                    [&]() -> std::unique_ptr<TRounds> {
                        return std::make_unique<TMeasuringRounds>(entries, timed, Options, std::string());
                    },
                    [&](int Number, int Count) {
                        return TimeInMeasuringProcess(entries, timed, Options, Number, Count);
                    });
            else
                processes = TimeInMeasuringProcesses(entries, timed, Options);
        } else if (Options.PrecisionPercent)
            processes = TimeToPrecision(
                Options, runs, precision.emplace(),
                [&]() -> std::unique_ptr<TRounds> {
                    return std::make_unique<TThisProcessRounds>(entries, Options, std::string(), readThreadCount);
                },
                [&](int Number, int Count) { return TimeInChildProcess(entries, Options, Number, Count); });
        else if (Options.Processes == 1)
            processes.push_back(TimeInThisProcess(entries, Options, {}, readThreadCount));
        else
            processes = TimeInChildProcesses(entries, Options);
    }
    UseReadThreads(nullptr);
    if (Options.Child) {
        // The parent combines the processes and analyses them; a child only hands over its runs.
        const std::string encoded = EncodeProcessRuns(processes.front());
        std::fwrite(encoded.data(), 1, encoded.size(), stdout);
        return kExitSuccess;
    }
    TSummaryOptions summary;
    summary.Baseline = Options.Baseline;
    summary.ThreadsBeforeRuns = threadsBefore;
    TBenchRunsResult result{context, runs, AnalyseRuns(processes, summary), precision, threadsBefore};
    result.Workload = Options.Workload.Kind;
    result.Items = Options.Workload.Facts();
    result.Mode = Options.Mode;
    result.Net = Options.Net;
    result.PerBitmap = Options.PerBitmap;
    if (Options.ReadCpus.size() > 1)
        result.ReadCpus = Options.ReadCpus;
    // The build a candidate's times belong to, by the content of its library.
    for (TImplementationSummary& implementation : result.Analysis.Summary.Implementations)
        if (const TCandidate* candidate = FindCandidate(std::string_view(implementation.Name));
            candidate && candidate->Library) {
            implementation.File = candidate->File;
            implementation.Sha256 = candidate->Library->Sha256;
        }
    if (result.HasReport() && !result.Analysis.ReportComplete)
        std::fprintf(stderr, "scaledown-cli: the report is full after %d runs; the analysis covers those\n",
                     result.Analysis.Report.Count());
    EmitResult(Options.Output, result);
    if (result.HasReport())
        SaveReportIfAsked(Parsed, result.Analysis.Report);
    if (Options.PlotPath)
        SaveTimingPlot(result, *Options.PlotPath);
    if (Options.FailOnSlower) {
        std::fflush(stdout);
        return ReportGate(GateOnSlower(result.Analysis.Summary, *Options.FailOnSlower), *Options.FailOnSlower);
    }
    for (const auto& implementation : result.Analysis.Summary.Implementations)
        if (!implementation.Error.empty())
            return kExitFailure;
    return kExitSuccess;
}
