/*
 * Starts real children, both forked bodies and programs such as /bin/sh and /bin/cat, and checks
 * how they end, what they inherit and what they leave behind. A test fills a TChildSetup, moves it
 * into Fork or Exec, reads from the child's pipes, and calls Wait or Finish with a deadline. An
 * assertion failing inside a forked child would be recorded only in that child's memory, so bodies
 * report through their exit status or through pids written to a pipe. Tests that follow orphans
 * first make this process a subreaper, so that the orphans become its children and can be waited
 * for.
 */
#include "process/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

#include "support/ChildProcesses.h"

using namespace std::chrono_literals;

namespace {

// The deadline is a point in time, fixed when In is evaluated: time spent between this call and
// the wait counts against it.
TDeadline In(std::chrono::milliseconds Time)
{
    return std::chrono::steady_clock::now() + Time;
}

// Long enough for any child here on a slow (sanitized, shared) machine; only the hanging ones
// ever meet their deadline.
constexpr std::chrono::milliseconds kGenerous = 60s;

// Everything that arrives on Fd until it closes.
std::string ReadAll(const TFd& Fd)
{
    std::string text;
    // Whether the deadline was met is not looked at: a stream that never closes shows up as text
    // cut short in the caller's comparison.
    ReadFromChild({{Fd.Get(),
                    [&](std::string_view Data) {
                        text.append(Data);
                        // True asks for more; false would end the reading before the stream
                        // closes.
                        return true;
                    }}},
                  In(kGenerous));
    return text;
}

// Runs in forked children, so a failure leaves through _exit, which skips the exit handlers and
// stdio buffers copied from the parent. A pid is far smaller than PIPE_BUF, so the pipe takes it
// whole, even with several writers.
void WritePid(int Fd, pid_t Pid)
{
    if (::write(Fd, &Pid, sizeof Pid) != sizeof Pid)
        ::_exit(90);
}

// Gives 0 when the pipe closes or fails before a whole pid has arrived. Callers assert a value
// above 0 before they probe or signal it, because kill() with pid 0 addresses the caller's own
// process group.
pid_t ReadPid(const TFd& Fd)
{
    pid_t pid = 0;
    return ::read(Fd.Get(), &pid, sizeof pid) == sizeof pid ? pid : 0;
}

// pause() returns after a handled signal, hence the loop: only a signal that ends the process gets
// it out.
[[noreturn]] void Hang()
{
    for (;;) ::pause();
}

// Lets a failed comparison print a word instead of the bytes of an enum value.
std::string Text(EChildEnd How)
{
    return How == EChildEnd::Exited ? "exited" : How == EChildEnd::Signaled ? "signaled" : "timed out";
}

}  // namespace

TEST(ChildProcess, SaysHowAForkedChildEnded)
{
    const struct {
        const char* Name;
        std::function<int()> Body;
        std::chrono::milliseconds Limit;
        EChildEnd How;
        int ExitStatus;
        int Signal;
        // The shell's convention: the exit status itself, or 128 plus the signal, so 143 for
        // SIGTERM (15) and 137 for SIGKILL (9).
        int ShellStatus;
    } cases[] = {
        {"returns 3", [] { return 3; }, kGenerous, EChildEnd::Exited, 3, 0, 3},
        {"raises SIGTERM",
         [] {
             ::raise(SIGTERM);
             // Reached only if the signal did not end the child; the row then fails, seeing an
             // exit with 0.
             return 0;
         },
         kGenerous, EChildEnd::Signaled, 0, SIGTERM, 128 + SIGTERM},
        {"throws", []() -> int { throw std::runtime_error("not caught in the body"); }, kGenerous, EChildEnd::Exited,
         kChildBodyRaised, 0, kChildBodyRaised},
        {"hangs past its deadline",
         [] {
             Hang();
             // Never reached, but it makes the lambda's return type int; without it the type would
             // be void and would not convert to the Body's function type.
             return 0;
         },
         200ms, EChildEnd::TimedOut, 0, SIGKILL, 128 + SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TChildProcess child = TChildProcess::Fork({}, c.Body);
        const TChildEnd end = child.Wait(In(c.Limit));
        EXPECT_EQ(Text(end.How), Text(c.How));
        EXPECT_EQ(end.ExitStatus, c.ExitStatus);
        EXPECT_EQ(end.Signal, c.Signal);
        EXPECT_EQ(end.ShellStatus(), c.ShellStatus);
    }
}

TEST(ChildProcess, CapturesStdoutAndStderrApart)
{
    TChildSetup setup;
    setup.Stdout = EChildStream::Capture;
    setup.Stderr = EChildStream::Capture;
    TChildProcess child =
        TChildProcess::Exec(std::move(setup), "/bin/sh", {"sh", "-c", "echo out; echo err >&2; echo more; exit 4"});
    // Finish gathers both streams and the end in one call. "out" and "more" are written on either
    // side of "err", so the check also shows that each stream keeps its own order.
    const TChildResult result = child.Finish(In(kGenerous));
    EXPECT_EQ(result.Stdout, "out\nmore\n");
    EXPECT_EQ(result.Stderr, "err\n");
    EXPECT_EQ(result.End.How, EChildEnd::Exited);
    EXPECT_EQ(result.End.ExitStatus, 4);
}

TEST(ChildProcess, StdinIsAPipeOrNothing)
{
    // With Discard, cat meets the end of its input at once and prints nothing.
    for (const auto& [how, expected] : {std::pair{EChildStream::Capture, "typed\n"}, {EChildStream::Discard, ""}}) {
        SCOPED_TRACE(expected);
        TChildSetup setup;
        setup.Stdin = how;
        setup.Stdout = EChildStream::Capture;
        TChildProcess child = TChildProcess::Exec(std::move(setup), "/bin/cat", {"cat"});
        if (child.Stdin().IsOpen()) {
            ASSERT_EQ(::write(child.Stdin().Get(), "typed\n", 6), 6);
        }
        // This process's end of the pipe is still open here, and cat exits only at the end of its
        // input, so status 0 also shows that Finish closes that end.
        const TChildResult result = child.Finish(In(kGenerous));
        EXPECT_EQ(result.Stdout, expected);
        EXPECT_EQ(result.End.ShellStatus(), 0);
    }
}

// A forked child reads its stdin to the end: it holds no copy of this process's end.
TEST(ChildProcess, AForkedChildSeesTheEndOfItsStdin)
{
    TChildSetup setup;
    setup.Stdin = EChildStream::Capture;
    TChildProcess child = TChildProcess::Fork(std::move(setup), [] {
        char buffer[64];
        std::size_t total = 0;
        // read() gives 0 only when no write end is left in any process. A copy kept by the child
        // itself would block this loop until the deadline.
        for (ssize_t got; (got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0;) total += std::size_t(got);
        return total == 6 ? 0 : 1;
    });
    ASSERT_EQ(::write(child.Stdin().Get(), "typed\n", 6), 6);
    child.Stdin().Close();
    const TChildEnd end = child.Wait(In(kGenerous));
    EXPECT_EQ(Text(end.How), Text(EChildEnd::Exited));
    EXPECT_EQ(end.ExitStatus, 0);
}

// Numbers the helper's own pipe would take are free for the child to have: the two this
// process would open next, handed over into one pipe with a third.
TEST(ChildProcess, HandsOverTheNumbersItUsesItself)
{
    TPipe pipe = MakePipe();
    std::vector<TFd> copies;
    // Three descriptors for the same write end, each on the lowest number free at that moment.
    for (int i = 0; i < 3; ++i) copies.emplace_back(::fcntl(pipe.Write.Get(), F_DUPFD_CLOEXEC, 0));
    // With the original gone, the copies are the only write ends, so the read at the end of the
    // test can finish.
    pipe.Write.Close();
    // Opened only to learn which numbers come next, and closed again before the fork. Say the pipe
    // is 3 and 4 and the copies are 5, 6 and 7: closing 4 makes this one 4 and the second one 8.
    TFd nextFree(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    TFd secondFree(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    const int numbers[] = {nextFree.Get(), secondFree.Get(), 100};
    nextFree.Close();
    secondFree.Close();
    TChildSetup setup;
    for (int i = 0; i < 3; ++i) setup.Fds.push_back({std::move(copies[std::size_t(i)]), numbers[i]});
    TChildProcess child = TChildProcess::Fork(std::move(setup), [&] {
        int wrong = 0;
        // "abc" + i points at the letter with index i, and a failed write sets bit i: if only the
        // second number is bad, the child exits with 2.
        for (int i = 0; i < 3; ++i)
            if (::write(numbers[i], "abc" + i, 1) != 1)
                wrong |= 1 << i;
        return wrong;
    });
    // The order of the letters shows that all three numbers lead into the same pipe.
    EXPECT_EQ(ReadAll(pipe.Read), "abc");
    EXPECT_EQ(child.Wait(In(kGenerous)).ShellStatus(), 0);
}

// Two pipes handed over under each other's numbers: putting one in place must not close the
// other before it has moved. And one kept under its own number.
TEST(ChildProcess, HandsDescriptorsOverUnderTheirNumbers)
{
    TPipe first = MakePipe();
    TPipe second = MakePipe();
    TPipe own = MakePipe();
    // The numbers are taken now, because the descriptors are moved into the setup below.
    const int firstNumber = first.Write.Get();
    const int secondNumber = second.Write.Get();
    const int ownNumber = own.Write.Get();
    TChildSetup setup;
    // A swap: if the write ends are 4 and 6, the child must find the first pipe on 6 and the
    // second on 4.
    setup.Fds.push_back({std::move(first.Write), secondNumber});
    setup.Fds.push_back({std::move(second.Write), firstNumber});
    // No number is given, so the child finds it under the number it has here.
    setup.Fds.push_back({std::move(own.Write)});
    const std::string script = "echo to-first >&" + std::to_string(secondNumber) + "; echo to-second >&" +
                               std::to_string(firstNumber) + "; echo to-own >&" + std::to_string(ownNumber);
    TChildProcess child = TChildProcess::Exec(std::move(setup), "/bin/sh", {"sh", "-c", script});
    EXPECT_FALSE(setup.Fds.size()) << "the parent's copies are taken";
    // Each pipe ends once the child has gone: the parent holds no copy of a child's end.
    EXPECT_EQ(ReadAll(first.Read), "to-first\n");
    EXPECT_EQ(ReadAll(second.Read), "to-second\n");
    EXPECT_EQ(ReadAll(own.Read), "to-own\n");
    EXPECT_EQ(child.Wait(In(kGenerous)).ShellStatus(), 0);
}

TEST(ChildProcess, SetsLimitsBeforeTheProgramRuns)
{
    TChildSetup setup;
    setup.Stdout = EChildStream::Capture;
    // Limits are set in bytes while ulimit -d and -v print KiB: 2^30 / 1024 = 1048576 and 2^31 /
    // 1024 = 2097152.
    setup.Limits = {{RLIMIT_CORE, 0}, {RLIMIT_DATA, rlim_t(1) << 30}, {RLIMIT_AS, rlim_t(2) << 30}};
    TChildProcess child =
        TChildProcess::Exec(std::move(setup), "/bin/sh", {"sh", "-c", "ulimit -c; ulimit -d; ulimit -v"});
    const TChildResult result = child.Finish(In(kGenerous));
    EXPECT_EQ(result.Stdout, "0\n1048576\n2097152\n");
    EXPECT_EQ(result.End.ShellStatus(), 0);
}

TEST(ChildProcess, AForkedChildIsSetUpBeforeItsBodyRuns)
{
    // A forked child inherits signal handlers, so with one installed here, the child sees SIG_DFL
    // only if DefaultSignals took effect.
    struct sigaction handler {};
    handler.sa_handler = [](int) {};
    sigemptyset(&handler.sa_mask);
    struct sigaction saved {};
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &saved), 0);
    TChildSetup setup;
    setup.OwnProcessGroup = true;
    setup.Subreaper = true;
    setup.DefaultSignals = {SIGUSR1};
    setup.Limits = {{RLIMIT_CORE, 0}};
    TChildProcess child = TChildProcess::Fork(std::move(setup), [] {
        // Each check has a bit of its own, so the exit status names the failures: 5 = 1 + 4 means
        // that the handler stayed and the parent-death signal is not SIGKILL.
        int wrong = 0;
        struct sigaction now {};
        ::sigaction(SIGUSR1, nullptr, &now);
        wrong |= now.sa_handler == SIG_DFL ? 0 : 1;
        wrong |= ::getpgrp() == ::getpid() ? 0 : 2;
        int death = 0;
        ::prctl(PR_GET_PDEATHSIG, &death);
        // The setup does not ask for this signal: a child gets it without a request.
        wrong |= death == SIGKILL ? 0 : 4;
        int subreaper = 0;
        ::prctl(PR_GET_CHILD_SUBREAPER, &subreaper);
        wrong |= subreaper == 1 ? 0 : 8;
        rlimit core{};
        ::getrlimit(RLIMIT_CORE, &core);
        wrong |= core.rlim_cur == 0 && core.rlim_max == 0 ? 0 : 16;
        return wrong;
    });
    // Start returns only once the child is in its group: a signal to the group reaches it.
    EXPECT_EQ(::getpgid(child.Pid()), child.Pid());
    EXPECT_EQ(child.Wait(In(kGenerous)).ShellStatus(), 0);
    ::sigaction(SIGUSR1, &saved, nullptr);
}

TEST(ChildProcess, SaysWhyAProgramCannotRun)
{
    const struct {
        const char* Program;
        const char* Reason;
    } cases[] = {
        {"/no/such/program", "No such file or directory"},
        // A bare name is a file in the working folder, never one found on PATH.
        {"sh", "No such file or directory"},
        {"/", "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Program);
        try {
            TChildProcess::Exec({}, c.Program, {"x"});
            // ADD_FAILURE rather than FAIL, which would return from the test and skip the
            // remaining programs.
            ADD_FAILURE() << "started";
        } catch (const EChildStartFailed& error) {
            EXPECT_EQ(error.Reason(), c.Reason);
            EXPECT_EQ(std::string(error.what()), std::string("cannot start a child process: ") + c.Reason);
        }
    }
    EXPECT_TRUE(ChildrenOf(::getpid()).empty()) << "a child that could not run was not reaped";
}

// What the child forked goes with it when it has a group of its own, whether it ends by itself
// or at its deadline; without a group, the fork lives on (and is ended here by hand).
TEST(ChildProcess, AProcessGroupOfItsOwnEndsWhole)
{
    // The child's fork is orphaned when the child ends; as a subreaper this process adopts it and
    // can wait for it.
    const TSubreaperScope subreaper;
    const struct {
        const char* Name;
        bool OwnGroup;
        bool Hangs;
        EChildEnd How;
        bool ForkEnds;
    } cases[] = {
        {"own group, ends by itself", true, false, EChildEnd::Exited, true},
        {"own group, meets its deadline", true, true, EChildEnd::TimedOut, true},
        {"no group of its own", false, false, EChildEnd::Exited, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TPipe channel = MakePipe();
        const int childEnd = channel.Write.Get();
        TChildSetup setup;
        setup.OwnProcessGroup = c.OwnGroup;
        setup.Fds.push_back({std::move(channel.Write)});
        TChildProcess child = TChildProcess::Fork(std::move(setup), [&] {
            const pid_t fork = ::fork();
            if (fork == 0)
                Hang();
            // If fork() failed, this sends -1, which the parent's check for a pid above 0 catches.
            WritePid(childEnd, fork);
            if (c.Hangs)
                Hang();
            return 0;
        });
        const pid_t fork = ReadPid(channel.Read);
        ASSERT_GT(fork, 0);
        // The deadline is computed after the fork's pid has arrived, so even 200 ms cannot run out
        // before there is a fork to end.
        EXPECT_EQ(Text(child.Wait(c.Hangs ? In(200ms) : In(kGenerous)).How), Text(c.How));
        if (c.ForkEnds) {
            EXPECT_TRUE(WasKilled(AwaitEndOf(fork)));
        } else {
            // Signal 0 delivers nothing; it only asks whether the pid still exists.
            EXPECT_EQ(::kill(fork, 0), 0) << "the fork is gone";
            ::kill(fork, SIGKILL);
            ::waitpid(fork, nullptr, 0);
        }
    }
}

// A child in a session of its own leaves nothing behind once it has ended: neither what it
// forked into its group nor what left the group with setsid(), which this process, as their
// subreaper, adopts and ends. A child of this process's own session is not touched.
TEST(ChildProcess, AChildInASessionOfItsOwnLeavesNothingBehind)
{
    ASSERT_TRUE(BecomeChildSubreaper());
    // A bystander: a direct child in this process's session, which must survive the clean-up after
    // the other child.
    const pid_t ours = ::fork();
    ASSERT_GE(ours, 0);
    if (ours == 0)
        Hang();
    TPipe channel = MakePipe();
    const int childEnd = channel.Write.Get();
    TChildSetup setup;
    setup.OwnSession = true;
    setup.Fds.push_back({std::move(channel.Write)});
    TChildProcess child = TChildProcess::Fork(std::move(setup), [&] {
        // A session's leader has the session id as its pid. The body returns 3, 4 or 5 to tell
        // which of its steps failed.
        if (::getsid(0) != ::getpid())
            return 3;
        const pid_t inGroup = ::fork();
        if (inGroup == 0)
            Hang();
        int leaving[2];
        if (::pipe(leaving) != 0)
            return 4;
        // The process in between starts a new session, forks and exits. Its fork is then an orphan
        // outside the child's session and group, out of reach of a signal to that group.
        if (::fork() == 0) {
            ::setsid();
            const pid_t away = ::fork();
            if (away == 0)
                Hang();
            WritePid(leaving[1], away);
            ::_exit(0);
        }
        pid_t away = 0;
        // Blocks until the pid has come through, so the child cannot end before the process that
        // left its session exists.
        if (::read(leaving[0], &away, sizeof away) != sizeof away)
            return 5;
        WritePid(childEnd, inGroup);
        WritePid(childEnd, away);
        return 0;
    });
    const pid_t inGroup = ReadPid(channel.Read);
    const pid_t away = ReadPid(channel.Read);
    ASSERT_GT(inGroup, 0);
    ASSERT_GT(away, 0);
    const TChildEnd end = child.Wait(In(kGenerous));
    EXPECT_EQ(Text(end.How), Text(EChildEnd::Exited));
    EXPECT_EQ(end.ExitStatus, 0);
    // Both were this process's children once their parents had gone, and were ended and reaped.
    EXPECT_NE(::kill(inGroup, 0), 0) << "what the child forked outlived it";
    // A killed process that nobody has waited for still answers signal 0, so failure here means
    // reaped as well as ended.
    EXPECT_NE(::kill(away, 0), 0) << "what left the child's session outlived it";
    EXPECT_EQ(::kill(ours, 0), 0) << "a child of this process's own session was ended";
    ::kill(ours, SIGKILL);
    ::waitpid(ours, nullptr, 0);
    // The bystander was reaped just above, so anything listed now was left behind.
    EXPECT_TRUE(ChildrenOf(::getpid()).empty());
}

// The parent killed while its child runs: the orphan comes to this process (a subreaper here)
// and must end by itself, killed by its parent-death signal.
TEST(ChildProcess, NoChildOutlivesItsParent)
{
    const TSubreaperScope subreaper;
    for (const bool exec : {false, true}) {
        for (const int signal : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE(std::string(exec ? "exec, " : "fork, ") + sigabbrev_np(signal));
            TPipe channel = MakePipe();
            const pid_t parent = ::fork();
            ASSERT_GE(parent, 0);
            if (parent == 0) {
                try {
                    TChildProcess child =
                        exec ? TChildProcess::Exec({}, "/bin/sleep", {"sleep", "1000"}) : TChildProcess::Fork({}, [] {
                            Hang();
                            return 0;
                        });
                    WritePid(channel.Write.Get(), child.Pid());
                    // Waits without a deadline, so the signal finds the parent alive with its
                    // child running.
                    child.Wait();
                } catch (...) {
                }
                ::_exit(0);
            }
            // Otherwise this process's own write end would keep the read below waiting forever if
            // the parent ended without sending a pid.
            channel.Write.Close();
            // Reading before the kill makes sure that the child exists when its parent dies.
            const pid_t orphan = ReadPid(channel.Read);
            ::kill(parent, signal);
            ::waitpid(parent, nullptr, 0);
            // Asserted only after the parent has been killed and reaped, so that a failure does
            // not leave it running.
            ASSERT_GT(orphan, 0);
            EXPECT_TRUE(WasKilled(AwaitEndOf(orphan))) << "the child outlived its parent";
        }
    }
}

// An exception out of the wait (from a window's hook, say) ends the child all the same.
TEST(ChildProcess, TheChildEndsOnEveryWayOut)
{
    pid_t pid = 0;
    int ticks = 0;
    EXPECT_THROW(
        {
            TChildSetup setup;
            setup.Stdout = EChildStream::Capture;
            TChildProcess child = TChildProcess::Fork(std::move(setup), [] {
                Hang();
                return 0;
            });
            pid = child.Pid();
            ReadFromChild({{child.Stdout().Get(), [](std::string_view) { return true; }}}, kNoDeadline, [&] {
                // The child never closes its stdout, the handler always asks for more and there is
                // no deadline, so only this throw ends the read. Unwinding then destroys the
                // TChildProcess, which has to kill and reap the child.
                if (++ticks == 3)
                    throw std::runtime_error("the window went away");
            });
        },
        std::runtime_error);
    ASSERT_GT(pid, 0);
    EXPECT_NE(::kill(pid, 0), 0) << "the child still runs";
    // errno is still that of the kill() just above. ESRCH means that the pid is gone; an unreaped
    // child would still be found.
    EXPECT_EQ(errno, ESRCH) << "the child was not reaped";
}

TEST(ReadFromChild, EndsWhenClosedWhenSatisfiedOrAtTheDeadline)
{
    const struct {
        const char* Name;
        // exec puts sleep in the shell's place, so a single process holds the pipe and ending it
        // leaves no sleeper behind.
        const char* Script;
        bool StopAtFirst;
        std::chrono::milliseconds Limit;
        bool InTime;
        const char* Read;
    } cases[] = {
        {"closed", "printf 'one '; printf two", false, kGenerous, true, "one two"},
        {"satisfied", "printf first; exec sleep 1000", true, kGenerous, true, "first"},
        {"deadline", "exec sleep 1000", false, 200ms, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TChildSetup setup;
        setup.Stdout = EChildStream::Capture;
        TChildProcess child = TChildProcess::Exec(std::move(setup), "/bin/sh", {"sh", "-c", c.Script});
        std::string read;
        int ticks = 0;
        const bool inTime = ReadFromChild({{child.Stdout().Get(),
                                            [&](std::string_view Data) {
                                                read.append(Data);
                                                // False after the first data ends the read, although
                                                // the child keeps the pipe open.
                                                return !c.StopAtFirst;
                                            }}},
                                          In(c.Limit), [&] { ++ticks; });
        // True both for a closed stream and for a satisfied handler; only the deadline gives
        // false.
        EXPECT_EQ(inTime, c.InTime);
        EXPECT_EQ(read, c.Read);
        // The hook runs at least once, even when the stream closes quickly.
        EXPECT_GE(ticks, 1);
    }
}
