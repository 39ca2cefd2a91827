#pragma once

// Child processes, started, watched and ended in one place: a function of this program run in a
// forked copy, or another program run by exec; pipes and other descriptors handed to it; a
// process group and resource limits of its own; stdout and stderr captured apart; a wait with a
// deadline that says how the child ended. A child never outlives its parent: it gets the
// parent-death signal, and the object that started it kills and reaps it on every way out.
//
// Threads: Linux sends the parent-death signal when the *thread* that forked ends, not when the
// process does. A TChildProcess is therefore started, waited for and ended on one thread, and
// its destructor kills and reaps, so a child lives only while that thread is still inside the
// frame that owns the object, and the signal comes exactly when the parent is gone. A child
// that must outlive the call that starts it (a host kept across calls) has to be started from
// a thread that lives as long as the program, the main thread say: started from a worker that
// then ends, it would be killed with that worker.

#include <signal.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Exception.h"

using TDeadline = std::chrono::steady_clock::time_point;
inline constexpr TDeadline kNoDeadline = TDeadline::max();

// The exit status of a forked child whose body raised an exception instead of returning.
inline constexpr int kChildBodyRaised = 70;

// No child could be started: no pipe, no process, or the program could not be run.
class EChildStartFailed : public Exception {
public:
    explicit EChildStartFailed(int Error);
    // The system's text for what went wrong ("Resource temporarily unavailable").
    const std::string& Reason() const { return reason_; }

private:
    std::string reason_;
};

// A file descriptor, closed when its owner goes.
class TFd {
public:
    TFd() = default;
    explicit TFd(int Fd) : fd_(Fd) {}
    TFd(TFd&& Other) noexcept;
    TFd& operator=(TFd&& Other) noexcept;
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    ~TFd() { Close(); }

    int Get() const { return fd_; }
    bool IsOpen() const { return fd_ >= 0; }
    void Close();

private:
    int fd_ = -1;
};

struct TPipe {
    TFd Read;
    TFd Write;
};

// A pipe whose two ends are closed on exec, so that no other program inherits them by chance.
// Raises EChildStartFailed.
TPipe MakePipe();

enum class EChildStream {
    Inherit,  // this process's own
    Capture,  // a pipe to or from this process (TChildProcess::Stdin, Stdout, Stderr)
    Discard,  // /dev/null
};

// A descriptor handed to the child: Number in the child (kept across exec), or the number it
// has here when Number is -1. The parent's copy is closed once the child runs.
struct TChildFd {
    TFd Fd;
    int Number = -1;
};

// A limit the child sets on itself before it runs, soft and hard alike: RLIMIT_AS,
// RLIMIT_DATA, RLIMIT_CORE 0 for no core file, ...
struct TResourceLimit {
    int Resource;
    rlim_t Limit;
};

struct TChildSetup {
    EChildStream Stdin = EChildStream::Inherit;
    EChildStream Stdout = EChildStream::Inherit;
    EChildStream Stderr = EChildStream::Inherit;
    std::vector<TChildFd> Fds;
    // A process group of its own: a signal from the helper reaches whatever the child forked,
    // and when the child ends, what is left of its group is killed with it.
    bool OwnProcessGroup = false;
    // A session of its own (and so a process group of its own too): nothing the child or its
    // descendants do can take them back into this process's session, so that
    // EndStrayDescendants can tell them from this process's other children.
    bool OwnSession = false;
    // The child adopts its orphaned descendants (PR_SET_CHILD_SUBREAPER), those that left its
    // process group with setsid() included, so that it can end them itself.
    bool Subreaper = false;
    std::vector<TResourceLimit> Limits;
    // Signals whose handlers this program installed and the child must not run: they take
    // their default action there. (An exec resets handlers by itself.)
    std::vector<int> DefaultSignals;
    // Sent to the child when the thread that started it ends; 0 for none.
    int ParentDeathSignal = SIGKILL;
};

enum class EChildEnd {
    Exited,
    Signaled,
    TimedOut,  // the deadline passed first, and the helper killed it
};

struct TChildEnd {
    EChildEnd How = EChildEnd::Exited;
    int ExitStatus = 0;  // when it exited
    int Signal = 0;      // the signal that ended it; SIGKILL when the deadline did

    // The exit status, or 128 + the signal, as a shell gives it.
    int ShellStatus() const { return How == EChildEnd::Exited ? ExitStatus : 128 + Signal; }
};

struct TChildResult {
    TChildEnd End;
    std::string Stdout;  // what it wrote there, when captured
    std::string Stderr;
};

class TChildProcess {
public:
    // Forks this process. The child sets itself up as Setup says, runs Body and ends with
    // _exit(what Body returned) after flushing its stdio buffers, so that none of this
    // program's exit handlers or destructors run there; an exception out of Body ends it with
    // kChildBodyRaised. Returns once the child is set up. Raises EChildStartFailed.
    static TChildProcess Fork(TChildSetup Setup, const std::function<int()>& Body);

    // Runs Program, a path that is never looked up on PATH, with Args as its argument vector
    // (Args[0] its name) and this process's environment. Returns once the program runs. Raises
    // EChildStartFailed, with the reason the exec failed when it did.
    static TChildProcess Exec(TChildSetup Setup, const std::string& Program, const std::vector<std::string>& Args);

    TChildProcess(TChildProcess&& Other) noexcept;
    TChildProcess& operator=(TChildProcess&&) = delete;
    // Kills the child (its group too, when it has its own) and reaps it, if Wait has not.
    ~TChildProcess();

    pid_t Pid() const { return pid_; }
    // This process's ends of the captured streams (closed ones for streams not captured).
    TFd& Stdin() { return stdin_; }
    TFd& Stdout() { return stdout_; }
    TFd& Stderr() { return stderr_; }

    // Sends Signal to the child, or to its whole group when it has its own. Nothing once it has
    // been reaped.
    void Kill(int Signal = SIGKILL);

    // Waits for the child to end until Deadline, and kills it then. When it has a process group
    // of its own, ends the rest of the group too. Reaps it and says how it ended. Raises
    // Exception when it cannot be waited for (someone else reaped it).
    TChildEnd Wait(TDeadline Deadline = kNoDeadline);

    // Closes Stdin, reads the captured stdout and stderr until the child closes them or
    // Deadline passes, then waits as Wait does.
    TChildResult Finish(TDeadline Deadline = kNoDeadline);

private:
    TChildProcess() = default;
    // Runs RunInChild in the set-up child, which tells the parent what failed through ErrorFd.
    static TChildProcess Start(TChildSetup& Setup, const std::function<void(int ErrorFd)>& RunInChild);

    // After the child is reaped: its group killed, and, for a child in a session of its own,
    // what it left behind.
    void EndWhatIsLeft(pid_t Pid);

    pid_t pid_ = -1;
    bool ownGroup_ = false;
    bool ownSession_ = false;
    TFd pidFd_;  // readable once the child has ended; closed where the kernel has none
    TFd stdin_;
    TFd stdout_;
    TFd stderr_;
};

// One descriptor the parent reads while a child runs: OnData gets each piece as it arrives, and
// returns false once it wants no more from this one.
struct TChildReader {
    int Fd;
    std::function<bool(std::string_view)> OnData;
};

// Reads each of Readers until it is closed at the far end (by the child and whatever the child
// handed it on to) or has had enough, or until Deadline passes. Calls Tick, when given, after
// every wake-up and at least every 50 ms, so that a window can show signs of life; what Tick
// raises ends the wait. Returns false when the deadline came first.
bool ReadFromChild(const std::vector<TChildReader>& Readers, TDeadline Deadline,
                   const std::function<void()>& Tick = {});

// Makes this process the subreaper of its descendants (PR_SET_CHILD_SUBREAPER): a process that
// a child started and left behind (forked, the child ended, or setsid() called) comes to this
// process when its parent ends, instead of to init, so that EndStrayDescendants can end it.
// Once is enough; later calls do nothing. False when the kernel refuses.
bool BecomeChildSubreaper();

// Kills and reaps every child of this process that no TChildProcess started and that lives in
// another session than this process: what children started with OwnSession left behind and
// this process, as their subreaper, adopted. Goes on until none is left, since each one killed
// hands its own children on to this process. Returns how many it ended. A child that this
// process started by other means stays in this process's session and is never touched.
int EndStrayDescendants();
