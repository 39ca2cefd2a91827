/*
 * Runs benchmark and profile requests in one shared host process that has the candidates'
 * libraries loaded. The process is started late: a run that finds no host, or one that has ended,
 * calls Start, which loads the candidates and sends the stored workload again. A candidate's
 * TimingFailure carries what was learned from one process to the next: once it is set, Start
 * leaves the candidate out and Benchmark refuses it. The names already compared or warned about
 * also outlive a restart.
 */
#include "candidates/MeasuringProcess.h"

#include <algorithm>
#include <cstdio>

#include "candidates/CandidateFile.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/HostProcess.h"
#include "text/Format.h"

// Only stores its arguments; no process exists until a run needs one. The candidates are borrowed
// pointers whose records are written to later, so they must outlive this object.
TMeasuringProcess::TMeasuringProcess(std::vector<TCandidate*> Candidates,
                                     std::function<void(const std::string&)> Notice, bool CheckCandidates)
    : candidates_(std::move(Candidates)), notice_(std::move(Notice)), checkCandidates_(CheckCandidates)
{
}

TMeasuringProcess::~TMeasuringProcess() = default;

// Replaces the host and loads the candidates that have no failure on record. A failed load sets a
// non-empty TimingFailure and begins again, so each retry has fewer candidates and the recursion
// ends, at the latest with a host that holds none.
void TMeasuringProcess::Start()
{
    loaded_.clear();
    std::vector<const TCandidateFile*> libraries;
    std::vector<TCandidate*> taken;
    // Both lists grow together, so index i means the same candidate in the libraries given to the
    // host and in taken.
    for (TCandidate* candidate : candidates_)
        if (candidate->TimingFailure.empty() && candidate->Library) {
            libraries.push_back(candidate->Library.get());
            taken.push_back(candidate);
        }
    host_ = std::make_unique<TCandidateHostProcess>("measuring process", libraries);
    THostCallOptions options;
    // Loading gets at most ten seconds: a candidate limit of 60 s gives 10 s here, one of 5 s
    // stays 5 s.
    options.TimeLimit = std::min<std::chrono::milliseconds>(CandidateTimeLimit(), std::chrono::seconds(10));
    for (std::size_t i = 0; i < taken.size(); ++i) {
        const auto loaded = host_->Load(int(i), taken[i]->File, options);
        if (const std::string* reason = std::get_if<std::string>(&loaded)) {
            // It loaded in its own host; here it did not. Every candidate after it would meet a
            // process that may be left in any state: this one is given up, the others go on in
            // a fresh one.
            taken[i]->TimingFailure = "it did not load in the measuring process: " + *reason;
            return Start();
        }
        if (std::get<TCandidateHostProcess::TLoaded>(loaded).Name != taken[i]->Name) {
            taken[i]->TimingFailure = "it gave another name when loaded in the measuring process";
            return Start();
        }
        loaded_.push_back(taken[i]);
    }
    // Reached only by the attempt in which every load succeeded, so the workload goes to the host
    // that is kept.
    if (workload_)
        host_->SetWorkload(*workload_, mode_, readCpus_, options);
}

void TMeasuringProcess::SetWorkload(TWorkload Workload, TTimingMode Mode, std::vector<int> ReadCpus)
{
    // Stored before it is sent, so that Start can give the same workload to a later host; without
    // a live host, sending is left to Start.
    workload_ = std::move(Workload);
    mode_ = Mode;
    readCpus_ = std::move(ReadCpus);
    if (host_ && !host_->HasEnded())
        host_->SetWorkload(*workload_, mode_, readCpus_, {});
}

TCandidateHostProcess::TProfiled TMeasuringProcess::Profile(const TScaleDownEntry& Entry, double Seconds,
                                                            const std::function<void(pid_t)>& Started)
{
    if (!host_ || host_->HasEnded())
        Start();
    host_->SetLabel(std::string(Entry.Name));
    if (Started)
        Started(host_->Pid());
    THostCallOptions options;
    // The loop's own length, and the time limit of one call beside it.
    options.TimeLimit = std::chrono::milliseconds(std::int64_t(Seconds * 1000)) + CandidateTimeLimit();
    return host_->Profile(Entry.Name, Seconds, options);
}

double TMeasuringProcess::Benchmark(const TScaleDownEntry& Entry, int Round, const std::function<void()>& WhileWaiting)
{
    return Benchmark(Entry, Round, kWholeRun, WhileWaiting);
}

double TMeasuringProcess::Benchmark(const TScaleDownEntry& Entry, int Round, int Part,
                                    const std::function<void()>& WhileWaiting)
{
    TCandidate* candidate = FindCandidate(Entry.Function);
    if (candidate && !candidate->TimingFailure.empty())
        throw ECandidateFault("not timed again: " + candidate->TimingFailure);
    if (candidate && std::find(candidates_.begin(), candidates_.end(), candidate) == candidates_.end())
        throw ECandidateFault("not timed: it did not pass validation");
    if (!host_ || host_->HasEnded())
        Start();
    const std::string name(Entry.Name);
    host_->SetLabel(candidate ? name : "measuring process");
    THostCallOptions options;
    options.WhileWaiting = WhileWaiting;
    // Only a whole run of the benchmark set has results to check (the host checks no other).
    const bool check = Part == kWholeRun && (!candidate || checkCandidates_) &&
                       std::find(checked_.begin(), checked_.end(), name) == checked_.end();
    TCandidateHostProcess::TTimed timed;
    try {
        timed = host_->Benchmark(name, 0, Round, Part, options, check);
    } catch (const ECandidateFault& fault) {
        // A fault in a candidate's own run is charged to it alone: the check at the top refuses
        // its next run.
        if (candidate) {
            candidate->TimingFailure = fault.what();
        } else {
            // The eleven cannot end a process by themselves: something a candidate left behind
            // did. Which one cannot be told, so none of them is timed in the next process.
            for (TCandidate* loaded : loaded_)
                loaded->TimingFailure = "the measuring process it ran in " + std::string(fault.what());
            throw ECandidateFault("not timed to its end: the measuring process " + std::string(fault.what()) +
                                  ", from what a candidate left running there");
        }
        throw;
    }
    // Reached only when the run came back, so a run that threw leaves the comparison to a later
    // one.
    if (check)
        checked_.push_back(name);
    if (!timed.Difference.empty()) {
        if (!candidate)
            throw Exception(timed.Difference);
        candidate->TimingFailure = timed.Difference;
        throw ECandidateFault(timed.Difference);
    }
    // The name is remembered even when there is no notice_ to call, and the warning does not fail
    // the run.
    if (candidate && timed.LeftThreads > 0 &&
        std::find(warned_.begin(), warned_.end(), candidate->Name) == warned_.end()) {
        warned_.push_back(candidate->Name);
        if (notice_)
            notice_(candidate->Name + " leaves " + std::to_string(timed.LeftThreads) + " thread" +
                    (timed.LeftThreads == 1 ? "" : "s") + " running after its calls (" +
                    FormatFixed(timed.LeftThreadsSeconds, 2) +
                    " s of processor time so far), which slow the implementations timed after it");
    }
    // The one is the process's own thread: 3 threads left running give 4. A run that threw keeps
    // the previous value.
    threadsAfterLastRun_ = 1 + timed.LeftThreads;
    return timed.Score;
}

bool NeedsMeasuringProcess(const std::vector<TScaleDownEntry>& Implementations)
{
    return std::any_of(Implementations.begin(), Implementations.end(),
                       [](const TScaleDownEntry& Entry) { return Entry.IsCandidate(); });
}
