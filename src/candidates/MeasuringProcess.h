#pragma once

// The process in which a benchmark command times all of its implementations when a candidate
// takes part, so that the rounds stay paired: the eleven and the candidates are timed in the same
// process, and the program's own process never loads a candidate. It is a host process (see
// HostProcess.h) with every candidate of the command loaded, started at the first run and kept
// for the command's whole length. When a run ends it (a crash, a hang, an exit), the run fails
// with what happened, and the next run starts a new one without the candidate at fault.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Workload.h"
#include "candidates/CandidateHost.h"
#include "candidates/HostProcess.h"
#include "scaledown/Registry.h"

class TMeasuringProcess {
public:
    // Candidates are those the command may time (they passed validation, or need none). Notice
    // receives each warning (a candidate that leaves threads running after its calls), once per
    // candidate. Without CheckCandidates, the candidates' results are not compared (the user
    // asked to time them unvalidated); the eleven's are.
    TMeasuringProcess(std::vector<TCandidate*> Candidates, std::function<void(const std::string&)> Notice,
                      bool CheckCandidates = true);
    TMeasuringProcess(const TMeasuringProcess&) = delete;
    TMeasuringProcess& operator=(const TMeasuringProcess&) = delete;
    ~TMeasuringProcess();

    // One run of the benchmark set on Entry in the measuring process: the score. Round names the
    // round in the description of a crash (0 for none). The results of each implementation's
    // first run here are compared, outside its timed interval, with the reference's (the block
    // average's with its own); a difference fails that run with its first difference, and a
    // candidate for the rest of the command. Raises what the implementation raised, Exception for
    // such a difference of one of the eleven, and ECandidateFault for a candidate's, when the run
    // ended the process ("crashed with SIGSEGV while timed on bitmap 5 (1234 x 896 at factor 4)
    // in round 3") or when Entry is a candidate that is not timed any more.
    double Benchmark(const TScaleDownEntry& Entry, int Round, const std::function<void()>& WhileWaiting = {});
    // One part of the workload (kWholeRun or an item) on Entry, an implementation or a yardstick.
    double Benchmark(const TScaleDownEntry& Entry, int Round, int Part, const std::function<void()>& WhileWaiting);

    // The workload, timing mode and threaded read kernel's CPUs of every run from now on, in this
    // process and in each one started after it (until then: the benchmark set, the score's mode,
    // no threaded read kernel). Raises as TCandidateHostProcess::SetWorkload does.
    void SetWorkload(TWorkload Workload, TTimingMode Mode, std::vector<int> ReadCpus);

    // `profile`: Entry looped on the workload for Seconds in the measuring process; Started gets
    // the process id first, before the loop begins.
    TCandidateHostProcess::TProfiled Profile(const TScaleDownEntry& Entry, double Seconds,
                                             const std::function<void(pid_t)>& Started);
    // How many threads the measuring process had after the last run that Benchmark returned
    // from: its own and those the implementation left running (at least that many ran).
    int ThreadsAfterLastRun() const { return threadsAfterLastRun_; }

private:
    void Start();

    std::vector<TCandidate*> candidates_;
    std::vector<TCandidate*> loaded_;  // in the process running now
    std::vector<std::string> warned_;
    std::vector<std::string> checked_;  // the implementations whose first run's results were compared
    std::function<void(const std::string&)> notice_;
    bool checkCandidates_ = true;
    std::unique_ptr<TCandidateHostProcess> host_;
    int threadsAfterLastRun_ = 1;
    std::optional<TWorkload> workload_;
    TTimingMode mode_ = TTimingMode::Score;
    std::vector<int> readCpus_;
};

// Whether a benchmark command over Implementations must time them in a measuring process: when
// any of them is a candidate.
bool NeedsMeasuringProcess(const std::vector<TScaleDownEntry>& Implementations);
