#include "process/ChildProcess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

extern char** environ;

namespace {

using std::chrono::steady_clock;

// Held from the moment a start opens the child's ends of its pipes until this process has
// closed its copies again: a child forked by another thread in between would inherit them and
// hold them open for its whole life, so that this child's end of file would never come. An
// atomic flag rather than a mutex because the child clears its copy, which it cannot do to a
// mutex its parent's thread locked; a child that starts children of its own needs that.
std::atomic<bool> gStarting{false};

class TStartLock {
public:
    TStartLock()
    {
        while (gStarting.exchange(true, std::memory_order_acquire)) gStarting.wait(true, std::memory_order_relaxed);
    }
    ~TStartLock() { Unlock(); }
    void Unlock()
    {
        if (!locked_)
            return;
        locked_ = false;
        gStarting.store(false, std::memory_order_release);
        gStarting.notify_one();
    }

private:
    bool locked_ = true;
};

// The children this process started and has not reaped yet, so that EndStrayDescendants never
// takes one of them for a stray. Slots rather than a locked set: a forked child inherits no lock
// that another thread of its parent held at the fork.
std::array<std::atomic<pid_t>, 1024> gStarted{};

void NoteStarted(pid_t Pid)
{
    for (std::atomic<pid_t>& slot : gStarted) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, Pid))
            return;
    }
    // More than a thousand children at once: the sweep may then take this one for a stray,
    // which only ends it early.
}

void NoteReaped(pid_t Pid)
{
    for (std::atomic<pid_t>& slot : gStarted) {
        pid_t started = Pid;
        if (slot.compare_exchange_strong(started, 0))
            return;
    }
}

bool WasStartedHere(pid_t Pid)
{
    return std::any_of(gStarted.begin(), gStarted.end(), [Pid](const std::atomic<pid_t>& Slot) { return Slot == Pid; });
}

std::atomic<bool> gSubreaper{false};

// "pid (name) state ppid pgrp session ...": the fields after the name, which may hold spaces
// and parentheses itself. Empty when the process is gone.
std::vector<long> StatFieldsOf(pid_t Pid)
{
    std::ifstream stat("/proc/" + std::to_string(Pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return {};
    std::istringstream rest(line.substr(nameEnd + 1));
    std::string state;
    rest >> state;
    std::vector<long> fields;
    for (long field = 0; fields.size() < 3 && rest >> field;) fields.push_back(field);
    return fields;  // ppid, pgrp, session
}

// The children of this process: those that each of its threads has (an adopted orphan goes to
// whichever thread the kernel picks), or, where the kernel keeps no such list, those that a look
// through every process finds.
std::set<pid_t> ChildrenOfThisProcess()
{
    std::set<pid_t> children;
    bool listed = false;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* task = ::readdir(tasks)) {
            if (task->d_name[0] == '.')
                continue;
            std::ifstream file(std::string("/proc/self/task/") + task->d_name + "/children");
            if (!file)
                continue;
            listed = true;
            for (pid_t child = 0; file >> child;) children.insert(child);
        }
        ::closedir(tasks);
    }
    if (listed)
        return children;
    const pid_t self = ::getpid();
    if (DIR* all = ::opendir("/proc")) {
        while (const dirent* entry = ::readdir(all)) {
            const pid_t pid = pid_t(std::atol(entry->d_name));
            if (pid <= 0)
                continue;
            const std::vector<long> fields = StatFieldsOf(pid);
            if (!fields.empty() && fields[0] == self)
                children.insert(pid);
        }
        ::closedir(all);
    }
    return children;
}

// One descriptor the child takes over: From (this process's number) becomes To in the child.
struct TMove {
    int From;
    int To;
    int Temporary = -1;
};

// The child tells its parent through this pipe what went wrong before it could run: the errno,
// and nothing at all when it got through (the pipe closes at its exec, or before its body).
[[noreturn]] void FailInChild(int ErrorFd, int Error)
{
    const ssize_t ignored = ::write(ErrorFd, &Error, sizeof Error);
    (void)ignored;
    ::_exit(127);
}

// Everything the child does before its body or program runs. Between fork and exec a process
// that had threads may only make calls that are safe in a signal handler: no allocation, no
// lock, only system calls on what the parent prepared.
void SetUpChild(const TChildSetup& Setup, std::vector<TMove>& Moves, pid_t Parent, int ErrorFd)
{
    gStarting.store(false, std::memory_order_relaxed);
    if (Setup.ParentDeathSignal != 0) {
        if (::prctl(PR_SET_PDEATHSIG, Setup.ParentDeathSignal) != 0)
            FailInChild(ErrorFd, errno);
        // The parent may have ended before the line above: then the signal will never come,
        // and this process already belongs to another. It goes as it would have with the signal.
        if (::getppid() != Parent)
            ::raise(Setup.ParentDeathSignal);
    }
    if (Setup.OwnSession) {
        if (::setsid() < 0)
            FailInChild(ErrorFd, errno);
    } else if (Setup.OwnProcessGroup && ::setpgid(0, 0) != 0) {
        FailInChild(ErrorFd, errno);
    }
    if (Setup.Subreaper && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        FailInChild(ErrorFd, errno);
    // Each descriptor first moves above every number in play, so that putting one in place can
    // never close another that is still to be moved; dup2 then leaves the copy open across exec.
    const int floor = ErrorFd + 1;
    for (TMove& move : Moves)
        if ((move.Temporary = ::fcntl(move.From, F_DUPFD_CLOEXEC, floor)) < 0)
            FailInChild(ErrorFd, errno);
    for (const TMove& move : Moves)
        if (::dup2(move.Temporary, move.To) < 0)
            FailInChild(ErrorFd, errno);
    for (const TMove& move : Moves) {
        ::close(move.Temporary);
        const bool isTarget =
            std::any_of(Moves.begin(), Moves.end(), [&](const TMove& Other) { return Other.To == move.From; });
        if (!isTarget)
            ::close(move.From);
    }
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (const int signal : Setup.DefaultSignals)
        if (::sigaction(signal, &fallback, nullptr) != 0)
            FailInChild(ErrorFd, errno);
    for (const TResourceLimit& limit : Setup.Limits) {
        const rlimit value{limit.Limit, limit.Limit};
        if (::setrlimit(limit.Resource, &value) != 0)
            FailInChild(ErrorFd, errno);
    }
}

// The poll(2) timeout until Deadline: -1 for none, rounded up so that a wait never spins.
int PollTimeout(TDeadline Deadline, std::chrono::milliseconds Cap = std::chrono::milliseconds(INT_MAX))
{
    if (Deadline == kNoDeadline && Cap.count() == INT_MAX)
        return -1;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(Deadline - steady_clock::now());
    return int(std::clamp<long long>(left.count(), 0, Cap.count()));
}

// Waits until Pid has ended, without reaping it (while it is a zombie its number, and so its
// process group's, cannot be taken by another), or until Deadline. True when it has ended, or
// cannot be waited for at all.
bool AwaitEnd(pid_t Pid, int PidFd, TDeadline Deadline)
{
    for (;;) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(Pid), &info, WEXITED | WNOWAIT | WNOHANG) != 0) {
            if (errno != EINTR)
                return true;
            continue;
        }
        if (info.si_pid == Pid)
            return true;
        if (steady_clock::now() >= Deadline)
            return false;
        if (PidFd >= 0) {
            pollfd ended{PidFd, POLLIN, 0};
            ::poll(&ended, 1, PollTimeout(Deadline));
        } else if (Deadline == kNoDeadline) {
            ::waitid(P_PID, id_t(Pid), &info, WEXITED | WNOWAIT);
        } else {
            // A kernel without process descriptors: look again every few milliseconds.
            ::usleep(useconds_t(std::min(PollTimeout(Deadline), 5) * 1000));
        }
    }
}

int OpenPidFd(pid_t Pid)
{
#ifdef SYS_pidfd_open
    return int(::syscall(SYS_pidfd_open, Pid, 0));
#else
    (void)Pid;
    return -1;
#endif
}

}  // namespace

EChildStartFailed::EChildStartFailed(int Error)
    : Exception(std::string("cannot start a child process: ") + std::strerror(Error)), reason_(std::strerror(Error))
{
}

TFd::TFd(TFd&& Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}

TFd& TFd::operator=(TFd&& Other) noexcept
{
    if (this != &Other) {
        Close();
        fd_ = std::exchange(Other.fd_, -1);
    }
    return *this;
}

void TFd::Close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

TPipe MakePipe()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw EChildStartFailed(errno);
    return {TFd(ends[0]), TFd(ends[1])};
}

TChildProcess TChildProcess::Fork(TChildSetup Setup, const std::function<int()>& Body)
{
    // Whatever waits in the stdio buffers would otherwise be written once more by the child.
    std::fflush(nullptr);
    return Start(Setup, [&](int ErrorFd) {
        // Set up: the parent may go on.
        ::close(ErrorFd);
        int status = kChildBodyRaised;
        try {
            status = Body();
        } catch (...) {
        }
        // What the body printed reaches its destination; nothing of the parent's runs here.
        std::fflush(nullptr);
        ::_exit(status);
    });
}

TChildProcess TChildProcess::Exec(TChildSetup Setup, const std::string& Program, const std::vector<std::string>& Args)
{
    // Built before the fork: the child may not allocate.
    std::vector<std::string> words = Args;
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    return Start(Setup, [&](int) { ::execve(Program.c_str(), argv.data(), environ); });
}

TChildProcess TChildProcess::Start(TChildSetup& Setup, const std::function<void(int ErrorFd)>& RunInChild)
{
    TStartLock lock;
    std::vector<TFd> childEnds;  // this process's copies of what the child takes over
    std::vector<TMove> moves;
    TChildProcess child;
    const auto handOver = [&](TFd Fd, int To) {
        moves.push_back({Fd.Get(), To});
        childEnds.push_back(std::move(Fd));
    };
    const auto stream = [&](EChildStream How, int Number, TFd& ParentEnd) {
        if (How == EChildStream::Discard) {
            const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
            if (null < 0)
                throw EChildStartFailed(errno);
            handOver(TFd(null), Number);
        } else if (How == EChildStream::Capture) {
            TPipe pipe = MakePipe();
            ParentEnd = std::move(Number == STDIN_FILENO ? pipe.Write : pipe.Read);
            handOver(std::move(Number == STDIN_FILENO ? pipe.Read : pipe.Write), Number);
        }
    };
    stream(Setup.Stdin, STDIN_FILENO, child.stdin_);
    stream(Setup.Stdout, STDOUT_FILENO, child.stdout_);
    stream(Setup.Stderr, STDERR_FILENO, child.stderr_);
    for (TChildFd& fd : Setup.Fds) {
        const int number = fd.Number < 0 ? fd.Fd.Get() : fd.Number;
        handOver(std::move(fd.Fd), number);
    }
    Setup.Fds.clear();
    // The child's end of this pipe sits above every number the child takes over, so that no
    // move can close it.
    TPipe errors = MakePipe();
    int above = 0;
    for (const TMove& move : moves) above = std::max({above, move.From + 1, move.To + 1});
    if (errors.Write.Get() < above) {
        TFd moved(::fcntl(errors.Write.Get(), F_DUPFD_CLOEXEC, above));
        if (!moved.IsOpen())
            throw EChildStartFailed(errno);
        errors.Write = std::move(moved);
    }

    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw EChildStartFailed(errno);
    if (pid == 0) {
        // This process's ends are not the child's: its stdin would never see its end otherwise.
        errors.Read.Close();
        child.stdin_.Close();
        child.stdout_.Close();
        child.stderr_.Close();
        SetUpChild(Setup, moves, parent, errors.Write.Get());
        RunInChild(errors.Write.Get());
        FailInChild(errors.Write.Get(), errno);
    }
    NoteStarted(pid);
    child.pid_ = pid;
    child.ownGroup_ = Setup.OwnProcessGroup || Setup.OwnSession;
    child.ownSession_ = Setup.OwnSession;
    // Also here, so that the group exists whichever of the two gets there first. (A child that
    // makes a session of its own makes its group with it; setpgid would only race with that.)
    if (Setup.OwnProcessGroup && !Setup.OwnSession)
        ::setpgid(pid, pid);
    childEnds.clear();
    errors.Write.Close();
    lock.Unlock();

    int error = 0;
    ssize_t got = 0;
    while ((got = ::read(errors.Read.Get(), &error, sizeof error)) < 0 && errno == EINTR) {
    }
    if (got == ssize_t(sizeof error)) {
        child.Wait();
        throw EChildStartFailed(error);
    }
    child.pidFd_ = TFd(OpenPidFd(pid));
    return child;
}

TChildProcess::TChildProcess(TChildProcess&& Other) noexcept
    : pid_(std::exchange(Other.pid_, -1)),
      ownGroup_(Other.ownGroup_),
      ownSession_(Other.ownSession_),
      pidFd_(std::move(Other.pidFd_)),
      stdin_(std::move(Other.stdin_)),
      stdout_(std::move(Other.stdout_)),
      stderr_(std::move(Other.stderr_))
{
}

TChildProcess::~TChildProcess()
{
    if (pid_ < 0)
        return;
    Kill(SIGKILL);
    AwaitEnd(pid_, pidFd_.Get(), kNoDeadline);
    if (ownGroup_)
        ::kill(-pid_, SIGKILL);
    int ignored = 0;
    while (::waitpid(pid_, &ignored, 0) < 0 && errno == EINTR) {
    }
    EndWhatIsLeft(pid_);
}

void TChildProcess::EndWhatIsLeft(pid_t Pid)
{
    NoteReaped(Pid);
    if (ownSession_ && gSubreaper)
        EndStrayDescendants();
}

void TChildProcess::Kill(int Signal)
{
    if (pid_ > 0)
        ::kill(ownGroup_ ? -pid_ : pid_, Signal);
}

TChildEnd TChildProcess::Wait(TDeadline Deadline)
{
    TChildEnd end;
    if (pid_ < 0)
        throw Exception(std::string("cannot wait for the child process: ") + std::strerror(ECHILD));
    if (!AwaitEnd(pid_, pidFd_.Get(), Deadline)) {
        Kill(SIGKILL);
        AwaitEnd(pid_, pidFd_.Get(), kNoDeadline);
        end.How = EChildEnd::TimedOut;
        end.Signal = SIGKILL;
    }
    // Whatever the child forked into its group goes with it.
    if (ownGroup_)
        ::kill(-pid_, SIGKILL);
    int status = 0;
    pid_t reaped = 0;
    while ((reaped = ::waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
    }
    const int error = errno;
    EndWhatIsLeft(pid_);
    pid_ = -1;
    pidFd_.Close();
    if (reaped < 0)
        throw Exception(std::string("cannot wait for the child process: ") + std::strerror(error));
    if (end.How == EChildEnd::TimedOut)
        return end;
    if (WIFSIGNALED(status)) {
        end.How = EChildEnd::Signaled;
        end.Signal = WTERMSIG(status);
    } else {
        end.ExitStatus = WEXITSTATUS(status);
    }
    return end;
}

TChildResult TChildProcess::Finish(TDeadline Deadline)
{
    stdin_.Close();
    TChildResult result;
    std::vector<TChildReader> readers;
    const auto collect = [](std::string& Into) {
        return [&Into](std::string_view Data) {
            Into.append(Data);
            return true;
        };
    };
    if (stdout_.IsOpen())
        readers.push_back({stdout_.Get(), collect(result.Stdout)});
    if (stderr_.IsOpen())
        readers.push_back({stderr_.Get(), collect(result.Stderr)});
    const bool inTime = ReadFromChild(readers, Deadline);
    stdout_.Close();
    stderr_.Close();
    result.End = Wait(inTime ? Deadline : steady_clock::now());
    return result;
}

bool ReadFromChild(const std::vector<TChildReader>& Readers, TDeadline Deadline, const std::function<void()>& Tick)
{
    std::vector<pollfd> watched;
    for (const TChildReader& reader : Readers) watched.push_back({reader.Fd, POLLIN, 0});
    std::size_t open = watched.size();
    std::vector<char> buffer(65536);
    while (open > 0) {
        if (steady_clock::now() >= Deadline)
            return false;
        const int ready = ::poll(watched.data(), nfds_t(watched.size()),
                                 Tick ? PollTimeout(Deadline, std::chrono::milliseconds(50)) : PollTimeout(Deadline));
        if (ready < 0 && errno != EINTR)
            return true;
        if (Tick)
            Tick();
        if (ready <= 0)
            continue;
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0)
                continue;
            const ssize_t got = ::read(watched[i].fd, buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN))
                continue;
            // poll passes over a negative descriptor.
            if (got <= 0 || !Readers[i].OnData(std::string_view(buffer.data(), std::size_t(got)))) {
                watched[i].fd = -1;
                --open;
            }
        }
    }
    return true;
}

bool BecomeChildSubreaper()
{
    if (gSubreaper)
        return true;
    if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0)
        return false;
    gSubreaper = true;
    return true;
}

int EndStrayDescendants()
{
    const pid_t session = ::getsid(0);
    int ended = 0;
    // A stray that cannot be killed (one that became another user's by a set-user-ID program)
    // is left to end by itself rather than waited for.
    std::set<pid_t> untouchable;
    for (;;) {
        std::vector<pid_t> strays;
        for (const pid_t child : ChildrenOfThisProcess()) {
            if (WasStartedHere(child) || untouchable.count(child) != 0)
                continue;
            const std::vector<long> fields = StatFieldsOf(child);
            if (fields.size() == 3 && fields[2] != session)
                strays.push_back(child);
        }
        if (strays.empty())
            return ended;
        for (const pid_t stray : strays) {
            if (::kill(stray, SIGKILL) != 0 && errno == EPERM) {
                untouchable.insert(stray);
                continue;
            }
            int ignored = 0;
            while (::waitpid(stray, &ignored, 0) < 0 && errno == EINTR) {
            }
            ++ended;
        }
    }
}
