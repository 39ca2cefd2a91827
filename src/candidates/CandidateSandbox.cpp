#include "candidates/CandidateSandbox.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "candidates/CandidateHost.h"
#include "candidates/GuardedBuffer.h"
#include "platform/Exception.h"
#include "validation/Validation.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

milliseconds gTimeLimit{60000};

// The child's end of the pipe, for the fault handler.
volatile sig_atomic_t gChildChannel = -1;

// Lines from the child to the parent, one letter and a space first:
//   S name                 a series begins
//   M mismatch             the first mismatch of a failing series (fields TAB-separated)
//   B caption TAB text     a factor-sweep message
//   R passed state         all series done: 1 or 0, the random state
//   E state message        a series ended by an exception
//   F state message        the guarded call found a fault after the candidate returned
//   G message              the fault handler: the candidate touched a guard page
// Texts are escaped so that a line break inside a message cannot end the line.
std::string Escape(const std::string& Text)
{
    std::string escaped;
    for (const char c : Text) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '\n')
            escaped += "\\n";
        else if (c == '\t')
            escaped += "\\t";
        else
            escaped += c;
    }
    return escaped;
}

std::string Unescape(const std::string& Text)
{
    std::string text;
    for (std::size_t i = 0; i < Text.size(); ++i) {
        if (Text[i] == '\\' && i + 1 < Text.size()) {
            const char next = Text[++i];
            text += next == 'n' ? '\n' : next == 't' ? '\t' : next;
        } else {
            text += Text[i];
        }
    }
    return text;
}

void WriteAll(int Fd, const char* Data, std::size_t Size)
{
    while (Size > 0) {
        const ssize_t written = ::write(Fd, Data, Size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        Data += written;
        Size -= std::size_t(written);
    }
}

void Send(const std::string& Line)
{
    const std::string text = Line + "\n";
    WriteAll(gChildChannel, text.data(), text.size());
}

std::vector<std::string> SplitTabs(const std::string& Text)
{
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = Text.find('\t', start);
        fields.push_back(Text.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

std::string SerializeMismatch(const TValidationMismatch& Mismatch)
{
    std::uint32_t factorBits = 0;
    static_assert(sizeof factorBits == sizeof Mismatch.ScaleFactor);
    std::memcpy(&factorBits, &Mismatch.ScaleFactor, sizeof factorBits);
    std::ostringstream out;
    out << Escape(Mismatch.Series) << '\t' << Mismatch.SourceWidth << '\t' << Mismatch.SourceHeight << '\t'
        << factorBits << '\t' << Mismatch.Column << '\t' << Mismatch.Row;
    for (const TBGRTriple* triple : {&Mismatch.Reference, &Mismatch.Candidate})
        for (const std::uint8_t channel : *triple) out << '\t' << unsigned(channel);
    return out.str();
}

std::optional<TValidationMismatch> ParseMismatch(const std::string& Text)
{
    const std::vector<std::string> fields = SplitTabs(Text);
    if (fields.size() != 12)
        return std::nullopt;
    try {
        TValidationMismatch mismatch;
        mismatch.Series = Unescape(fields[0]);
        mismatch.SourceWidth = std::stoi(fields[1]);
        mismatch.SourceHeight = std::stoi(fields[2]);
        const std::uint32_t factorBits = std::uint32_t(std::stoul(fields[3]));
        std::memcpy(&mismatch.ScaleFactor, &factorBits, sizeof factorBits);
        mismatch.Column = std::stoi(fields[4]);
        mismatch.Row = std::stoi(fields[5]);
        for (std::size_t i = 0; i < 3; ++i) {
            mismatch.Reference[i] = std::uint8_t(std::stoul(fields[6 + i]));
            mismatch.Candidate[i] = std::uint8_t(std::stoul(fields[9 + i]));
        }
        return mismatch;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Async-signal-safe: tells the parent which buffer the candidate overran, then lets the signal
// end the child as it would have without the handler (SA_RESETHAND has put the default back).
void OnFault(int Signal, siginfo_t* Info, void* Context)
{
    bool isWrite = true;
#if defined(__x86_64__) && defined(REG_ERR)
    // Bit 1 of the page-fault error code is set for a write.
    if (Signal == SIGSEGV && Context)
        isWrite = (static_cast<const ucontext_t*>(Context)->uc_mcontext.gregs[REG_ERR] & 2) != 0;
#else
    (void)Context;
#endif
    if (const char* what = DescribeBufferFault(reinterpret_cast<std::uintptr_t>(Info->si_addr), isWrite)) {
        char line[96] = "G ";
        std::size_t length = 2;
        for (const char* c = what; *c && length < sizeof line - 2; ++c) line[length++] = *c;
        line[length++] = '\n';
        WriteAll(gChildChannel, line, length);
    }
    // Raised again for a signal that was sent rather than caused: it is blocked until this
    // handler returns and then takes its default action. A fault simply recurs.
    ::raise(Signal);
}

void InstallFaultHandlers()
{
    // Its own stack, so that a candidate that overflows the stack is still reported.
    static std::vector<char> stack(64 * 1024);
    stack_t alternate{};
    alternate.ss_sp = stack.data();
    alternate.ss_size = stack.size();
    ::sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_sigaction = &OnFault;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, nullptr);
    ::sigaction(SIGBUS, &action, nullptr);
}

[[noreturn]] void RunChild(int Channel, const std::vector<TChildSeries>& Series)
{
    gChildChannel = Channel;
    // A crash is expected here now and then; it should not leave a core file behind.
    const rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    InstallFaultHandlers();
    SetGuardedCalls(true);
    SetMismatchObserver([](const TValidationMismatch& Mismatch) { Send("M " + SerializeMismatch(Mismatch)); });
    SetFactorSweepMessageHook([](const std::string& Caption, const std::string& Text) {
        Send("B " + Escape(Caption) + "\t" + Escape(Text));
    });
    try {
        bool passed = true;
        for (const TChildSeries& series : Series) {
            Send("S " + series.Name);
            if (!series.Run()) {
                passed = false;
                break;
            }
        }
        Send(std::string("R ") + (passed ? "1 " : "0 ") + std::to_string(RandomState()));
    } catch (const ECandidateFault& fault) {
        Send("F " + std::to_string(RandomState()) + " " + Escape(fault.what()));
    } catch (const std::exception& error) {
        Send("E " + std::to_string(RandomState()) + " " + Escape(error.what()));
    } catch (...) {
        Send("E " + std::to_string(RandomState()) + " unknown exception");
    }
    // What the candidate printed itself reaches the terminal (the parent emptied the buffers
    // before the fork, so nothing of its own is written twice); then no destructors and no exit
    // handlers of the parent's run here.
    std::fflush(nullptr);
    ::_exit(0);
}

// What the parent heard from the child.
struct TChildReport {
    std::string Series;  // the last series begun
    std::vector<TValidationMismatch> Mismatches;
    std::optional<bool> Passed;
    std::optional<std::uint32_t> State;
    std::optional<std::string> Raised;
    std::optional<std::string> Fault;
};

void TakeLine(const std::string& Line, TChildReport& Report)
{
    if (Line.size() < 2 || Line[1] != ' ')
        return;
    const std::string body = Line.substr(2);
    // "state rest": the random state, then the text.
    const auto stateAndText = [&](std::string& Text) {
        const std::size_t space = body.find(' ');
        try {
            Report.State = std::uint32_t(std::stoul(body.substr(0, space)));
        } catch (const std::exception&) {
        }
        Text = space == std::string::npos ? std::string() : Unescape(body.substr(space + 1));
    };
    switch (Line[0]) {
        case 'S':
            Report.Series = body;
            break;
        case 'M':
            if (auto mismatch = ParseMismatch(body))
                Report.Mismatches.push_back(*mismatch);
            break;
        case 'B': {
            const std::vector<std::string> fields = SplitTabs(body);
            if (fields.size() == 2)
                ShowFactorSweepMessage(Unescape(fields[0]), Unescape(fields[1]));
            break;
        }
        case 'R': {
            Report.Passed = body.rfind("1", 0) == 0;
            const std::size_t space = body.find(' ');
            if (space != std::string::npos)
                try {
                    Report.State = std::uint32_t(std::stoul(body.substr(space + 1)));
                } catch (const std::exception&) {
                }
            break;
        }
        case 'E':
            stateAndText(Report.Raised.emplace());
            break;
        case 'F':
            stateAndText(Report.Fault.emplace());
            break;
        case 'G':
            Report.Fault = body;
            break;
        default:
            break;
    }
}

class TFileDescriptor {
public:
    explicit TFileDescriptor(int Fd = -1) : fd_(Fd) {}
    TFileDescriptor(const TFileDescriptor&) = delete;
    TFileDescriptor& operator=(const TFileDescriptor&) = delete;
    ~TFileDescriptor() { Close(); }
    int Get() const { return fd_; }
    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Reads the child's lines until it closes its end or the time is up. Returns false on timeout.
bool ReadChild(int Fd, steady_clock::time_point Deadline, const TSandboxOptions& Options, TChildReport& Report)
{
    std::string pending;
    char buffer[4096];
    for (;;) {
        const auto left = std::chrono::duration_cast<milliseconds>(Deadline - steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd poller{Fd, POLLIN, 0};
        const int ready = ::poll(&poller, 1, int(std::min<long long>(left.count(), 50)));
        if (ready < 0 && errno != EINTR)
            return true;
        if (Options.WhileWaiting)
            Options.WhileWaiting();
        if (ready <= 0)
            continue;
        const ssize_t got = ::read(Fd, buffer, sizeof buffer);
        if (got < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (got <= 0)
            return true;
        pending.append(buffer, std::size_t(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
            TakeLine(pending.substr(0, end), Report);
            pending.erase(0, end + 1);
        }
    }
}

// Waits for the child to end until Deadline, then ends it. Returns its wait status and whether
// it had to be killed.
std::pair<int, bool> ReapChild(pid_t Child, steady_clock::time_point Deadline)
{
    int status = 0;
    while (steady_clock::now() < Deadline) {
        const pid_t done = ::waitpid(Child, &status, WNOHANG);
        if (done == Child)
            return {status, false};
        if (done < 0 && errno != EINTR)
            return {0, false};
        ::usleep(5000);
    }
    ::kill(Child, SIGKILL);
    while (::waitpid(Child, &status, 0) < 0 && errno == EINTR) {
    }
    return {status, true};
}

}  // namespace

std::string SignalName(int Signal)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    if (const char* abbreviation = ::sigabbrev_np(Signal))
        return std::string("SIG") + abbreviation;
#endif
    return "signal " + std::to_string(Signal);
}

std::chrono::milliseconds CandidateTimeLimit()
{
    return gTimeLimit;
}

void SetCandidateTimeLimit(std::chrono::milliseconds Limit)
{
    gTimeLimit = Limit;
}

std::string FormatSeconds(std::chrono::milliseconds Duration)
{
    const long long ms = Duration.count();
    std::string text = std::to_string(ms / 1000);
    if (const long long fraction = ms % 1000) {
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%03lld", fraction);
        std::string decimals = digits;
        while (decimals.back() == '0') decimals.pop_back();
        text += decimals;
    }
    return text + " s";
}

bool RunSeriesInChild(const std::vector<TChildSeries>& Series, const TSandboxOptions& Options)
{
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        throw Exception(std::string("Cannot start the validation process: ") + std::strerror(errno));
    TFileDescriptor readEnd(channel[0]);
    TFileDescriptor writeEnd(channel[1]);
    // Whatever waits in the stdio buffers would otherwise be written a second time by a child
    // that ends through exit().
    std::fflush(nullptr);
    const steady_clock::time_point deadline = steady_clock::now() + Options.TimeLimit;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
        throw Exception(std::string("Cannot start the validation process: ") + std::strerror(errno));
    if (child == 0) {
        // A candidate that hangs must not outlive the program that was waiting for it (killed,
        // or ended by Ctrl+C): it goes with its parent, even one that ended before this line.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(1);
        readEnd.Close();
        RunChild(writeEnd.Get(), Series);
    }
    writeEnd.Close();
    // Ended and reaped on every way out, an exception while waiting (from the hook that lets the
    // windows answer the desktop, say) included.
    struct TChildEnder {
        pid_t Child;
        bool Reaped = false;
        ~TChildEnder()
        {
            if (Reaped)
                return;
            ::kill(Child, SIGKILL);
            int ignored = 0;
            while (::waitpid(Child, &ignored, 0) < 0 && errno == EINTR) {
            }
        }
    } ender{child};

    TChildReport report;
    const bool finished = ReadChild(readEnd.Get(), deadline, Options, report);
    const auto [status, killed] = ReapChild(child, finished ? deadline : steady_clock::now());
    ender.Reaped = true;
    readEnd.Close();

    if (report.State)
        ResetRandomState(*report.State);
    for (const TValidationMismatch& mismatch : report.Mismatches) NotifyMismatch(mismatch);

    const std::string where = report.Series.empty() ? " before the first series" : " in " + report.Series;
    if (report.Fault)
        throw ECandidateFault(*report.Fault + where);
    if (report.Raised)
        throw Exception(*report.Raised);
    if (report.Passed)
        return *report.Passed;
    if (!finished || killed)
        throw ECandidateFault("no result after " + FormatSeconds(Options.TimeLimit) + where);
    if (WIFSIGNALED(status))
        throw ECandidateFault("crashed with " + SignalName(WTERMSIG(status)) + where);
    throw ECandidateFault("ended without a result (exit status " +
                          std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")" + where);
}
