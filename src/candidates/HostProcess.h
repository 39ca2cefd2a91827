#pragma once

// A candidate's host: a process of this program's own executable, started in its host mode
// (HostMode.h), that loads candidate libraries and runs every call of theirs, so that nothing a
// candidate does (crash, hang, exit, fork, print, change the rounding mode, ignore signals) can
// reach the program. The program sends a request on a lane of the host (HostProtocol.h) and
// waits for its reply, one request at a time on each lane, watching the host as it does:
//
//   - a deadline for every request (the time limit), after which the host is killed;
//   - WhileWaiting, every few tens of milliseconds, so that a window answers the desktop; what
//     it raises (a stop by the user) kills the host and leaves the call with that exception;
//   - the host's standard output and error, passed on line by line, escaped and prefixed, to
//     the output sink, never to the program's own output;
//   - the host's record of the call it is in (HostProtocol.h), so that a host that crashed, hung
//     or ended says what it was doing: "crashed with SIGSEGV while timed on bitmap 5 (1234 x 896
//     at factor 4) in round 3".
//
// The host lives in a session of its own, with the parent-death signal when it is started from
// the program's main thread, no core file and the memory limit; when it ends, its process group
// and every descendant it left behind end with it (the program is their subreaper). An idle
// host whose program is gone ends by itself, at the end of its request socket.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Workload.h"
#include "candidates/CandidateHost.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/HostProtocol.h"
#include "platform/Bitmap.h"
#include "process/ChildProcess.h"

struct TCandidateFile;

// Where the lines a candidate prints go, each already escaped for the terminal, with the name of
// the candidate (or of the host's job) that printed it. By default (and when set empty) standard
// error, as "NAME printed: LINE".
using TCandidateOutputSink = std::function<void(const std::string& Label, const std::string& Line)>;
void SetCandidateOutputSink(TCandidateOutputSink Sink);

// The address space a host may use (RLIMIT_AS); 0 for no limit. Unless set, what the machine
// has available when the first host starts, plus room for the program's own mappings. Builds
// with a sanitizer set no limit whatever is asked: their shadow memory needs the address space.
std::uint64_t CandidateMemoryLimit();
void SetCandidateMemoryLimit(std::uint64_t Bytes);

struct THostCallOptions {
    std::chrono::milliseconds TimeLimit = CandidateTimeLimit();
    std::function<void()> WhileWaiting;
};

class TCandidateHostProcess {
public:
    // Starts a host with Libraries at hand (kHostFirstLibraryFd on, in order); Label names it
    // in the lines of output it passes on. Raises Exception when no process can be started.
    TCandidateHostProcess(std::string Label, const std::vector<const TCandidateFile*>& Libraries);
    TCandidateHostProcess(const TCandidateHostProcess&) = delete;
    TCandidateHostProcess& operator=(const TCandidateHostProcess&) = delete;
    // Ends the host (it is killed when it does not end at once) and what it left behind.
    ~TCandidateHostProcess();

    void SetLabel(std::string Label);

    struct TLoaded {
        std::string Name;
        std::string Description;  // one line, printable
        std::uint64_t ScaleAddress = 0;
    };
    // Loads library Library (its number among the host's libraries), whose file is called
    // File, and reads its descriptor; the next candidate number in the host is its number.
    // Returns the candidate's facts, or why it is refused ("crashed with SIGSEGV while loading",
    // "gives a name without its end within 64 bytes").
    std::variant<TLoaded, std::string> Load(int Library, const std::string& File, const THostCallOptions& Options);

    // The four validation series of candidate Candidate in the host, every call guarded, on
    // the random state of this process, which carries on from where the host left it. What
    // the series would have done in this process happens here too: the first mismatch of a
    // failing series reaches the mismatch observer, a factor-sweep message its hook. True when
    // all four passed. Raises Exception with the message of an exception that ended a series,
    // and ECandidateFault when the host found the candidate at fault or ended ("wrote past its
    // result in TestUnitScale", "crashed with SIGSEGV in TestSmallRandom while scaling a 2 x 2
    // bitmap at factor 2.7", "no result after 60 s in TestFactorSweep", "called exit(0) in
    // TestUnitScale ...").
    bool Validate(int Candidate, const THostCallOptions& Options);

    // One call of candidate Candidate on Source into Result (pf32bit, created and sized by the
    // caller as the contract says). The pixels travel through shared memory; the host makes the
    // call guarded, as validation does, with the rows laid out as Layout says, and this thread
    // notes the call (NoteLastGuardedCall) for the mismatch its result may show. Raises Exception
    // with the candidate's message when it reports a failure, ECandidateFault when the host found
    // it at fault ("wrote past its result while scaling a 9 x 7 bitmap at factor 1.5, rows
    // top-down") or the call ended the host. Safe to call from several threads: calls from as
    // many threads as there are open lanes run in the host at once, on threads of their own
    // there; more wait for a free lane.
    void Scale(int Candidate, const TBitmap& Source, float ScaleFactor, TBitmap& Result,
               const THostCallOptions& Options = {}, const TCallLayout& Layout = kBitmapLayout);

    // Opens lanes until Count (at most kHostLanes) are open, so that as many calls of Scale run
    // at once; a host starts with one. Returns the number open. Raises ECandidateFault when the
    // host ended, Exception when it opened no other lane.
    int OpenLanes(int Count, const THostCallOptions& Options = {});

    struct TTimed {
        double Score = 0;
        int LeftThreads = 0;            // threads running beside the host's own after the run
        double LeftThreadsSeconds = 0;  // processor time those threads have used so far
        // For a checked run: where its results differ from what they must be ("its results of
        // the timed run differ from ScaleDownJVXPas1's on bitmap 3 ..."); empty when they agree.
        std::string Difference;
    };
    // One run of the benchmark set on the implementation of that name (one of the eleven, an
    // alignment variant, or a candidate loaded here), timed in the host. Number and Round are
    // only recorded, for the description of a crash ("in round 3"; 0 for none). With
    // CheckResults, the run's results are compared, after its timed interval, with the
    // reference's on the same bitmaps (an inexact implementation's with its own, computed outside
    // the run). Raises Exception with the implementation's message, ECandidateFault when the run
    // ended the host.
    TTimed Benchmark(std::string_view Implementation, int Number, int Round, const THostCallOptions& Options,
                     bool CheckResults = false);
    // One part of the workload SetWorkload gave (kWholeRun, or an item alone), timed in the host in
    // its timing mode; the implementation may also be a yardstick (candidates/TimedEntries.h).
    // CheckResults as above, for a whole run of the benchmark set. Raises as Benchmark does.
    TTimed Benchmark(std::string_view Implementation, int Number, int Round, int Part, const THostCallOptions& Options,
                     bool CheckResults = false);

    // The workload the host's timed runs and profiling work on from now on (until then, the
    // benchmark set), the timing mode, and the CPUs of the threaded read kernel (none: it has
    // none). The pictures travel through shared memory, once. Raises Exception with what the host
    // raised (no memory for the sources, say), ECandidateFault when the request ended the host.
    void SetWorkload(const TWorkload& Workload, TTimingMode Mode, const std::vector<int>& ReadCpus,
                     const THostCallOptions& Options);

    // `profile`: the implementation called on the workload, pass after pass, for Seconds, with
    // nothing else in the loop (candidates/TimedEntries.h). Raises as Benchmark does.
    struct TProfiled {
        std::int64_t Passes = 0;
        double Seconds = 0;
    };
    TProfiled Profile(std::string_view Implementation, double Seconds, const THostCallOptions& Options);

    // The host's process id while it runs, for an outside profiler (perf record -p PID); 0 once
    // it has ended.
    pid_t Pid() const { return pid_; }

    // Ends the call under way at once, from any thread (a window's, while a worker waits for
    // the call): the host is killed, and the call raises ECandidateStopped "stopped: LABEL gave
    // no result". Nothing when no call is under way but the next one is refused the same way.
    void Stop();

    // True once Stop was called: the host's calls, and every one after, raise ECandidateStopped.
    bool WasStopped() const { return stopped_; }

    // True once a request ended the host (or it could not be started); EndReason then says how.
    bool HasEnded() const;
    std::string EndReason() const;
    // True when the host ended by a fault on a thread other than the one it runs requests on.
    bool EndedInOtherThread() const;

private:
    // One lane of the exchange: its socket, its shared pixel memory and what was read from it
    // that makes no whole frame yet.
    struct TLane {
        int Number = 0;
        TFd Socket;
        TFd Pixels;
        std::uint8_t* PixelView = nullptr;
        std::uint64_t PixelBytes = 0;
        std::string Received;
        bool Busy = false;  // guarded by lanesMutex_
    };
    // A lane for one exchange, taken while it lives: lane 0 for FirstLane (everything but a
    // call is asked there), else any free one; it waits for one to be free.
    class TLaneLease {
    public:
        TLaneLease(TCandidateHostProcess& Host, bool FirstLane);
        TLaneLease(const TLaneLease&) = delete;
        TLaneLease& operator=(const TLaneLease&) = delete;
        ~TLaneLease();
        TLane& operator*() const { return *lane_; }
        TLane* operator->() const { return lane_; }

    private:
        TCandidateHostProcess& host_;
        TLane* lane_ = nullptr;
    };

    static std::uint64_t RecordBytes();
    // Sends Request (with Descriptors) on Lane and reads frames until Handle says the reply is
    // complete.
    void Exchange(TLane& Lane, const std::string& Request, const std::function<bool(TMessageReader&)>& Handle,
                  const THostCallOptions& Options, std::span<const int> Descriptors = {});
    // The host ended (How) during a request on Lane: kills what is left, and raises
    // ECandidateFault with what its record says the call that ended it was doing.
    [[noreturn]] void Ended(const TLane& Lane, std::optional<TChildEnd> How, bool TimedOut,
                            const THostCallOptions& Options);
    // Kills the host and what it left behind, and notes why it ended.
    void EndNow(std::string Reason);
    // Notes that the host has ended, and why; the first end noted stays.
    void NoteEnd(std::string Reason);
    std::string Label() const;
    std::string DescribeActivity(const THostRecord& Record) const;
    void PassOn(std::string& Pending, std::string_view Data, bool Flush);
    void DrainOutput(bool Flush);
    void EnsurePixelRoom(TLane& Lane, std::uint64_t Bytes);
    void ReleasePixelRoom(TLane& Lane);

    // Held while lanes are taken, given back or opened.
    std::mutex lanesMutex_;
    std::condition_variable laneFreed_;
    // Lane 0 first. Each lane's contents belong to whoever holds its lease.
    std::vector<std::unique_ptr<TLane>> lanes_;
    // Held while one thread reaps the host and says why it ended.
    std::mutex endMutex_;
    // Held while the host's output is passed on.
    std::mutex outputMutex_;
    // Held for the few facts that other threads (and WhileWaiting, inside an exchange) may ask
    // for at any time: the label and why the host ended.
    mutable std::mutex stateMutex_;
    std::atomic<pid_t> pid_{0};
    std::atomic<bool> stopped_{false};
    std::string label_;
    std::optional<TChildProcess> child_;
    TFd record_;
    THostRecord* records_ = nullptr;  // one per lane
    std::string pendingOut_;
    std::string pendingErr_;
    std::size_t outputShown_ = 0;
    std::atomic<bool> ended_{false};
    std::atomic<bool> endedInOtherThread_{false};
    std::string endReason_;
    // The workload of the timed runs, to say which bitmap a crash came on.
    TWorkloadKind workloadKind_ = TWorkloadKind::BenchmarkSet;
    std::vector<TWorkloadItemFacts> workloadFacts_;
};
