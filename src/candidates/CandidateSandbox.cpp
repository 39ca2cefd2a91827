#include "candidates/CandidateSandbox.h"

#include <signal.h>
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
#include "process/ChildProcess.h"
#include "validation/Validation.h"

namespace {

std::chrono::milliseconds gTimeLimit{60000};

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

// The child's part: the series in order, every outcome sent to the parent. The helper flushes
// what the candidate printed itself (the parent emptied the buffers before the fork, so nothing
// of its own is written twice) and ends the child without the parent's destructors or exit
// handlers.
void RunChild(int Channel, const std::vector<TChildSeries>& Series)
{
    gChildChannel = Channel;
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

// The child that runs Series and tells the outcome through the other end of Channel, with every
// candidate call guarded. A candidate that hangs must not outlive the program that was waiting
// for it (killed, or ended by Ctrl+C), nor the wait itself: an exception from the hook that lets
// the windows answer the desktop ends it too.
TChildProcess StartChild(const std::vector<TChildSeries>& Series, TFd& Channel)
{
    try {
        TPipe pipe = MakePipe();
        Channel = std::move(pipe.Read);
        const int childEnd = pipe.Write.Get();
        TChildSetup setup;
        setup.Fds.push_back({std::move(pipe.Write)});
        // A crash is expected here now and then; it should not leave a core file behind.
        setup.Limits = {{RLIMIT_CORE, 0}};
        return TChildProcess::Fork(std::move(setup), [&] {
            RunChild(childEnd, Series);
            return 0;
        });
    } catch (const EChildStartFailed& error) {
        throw Exception("Cannot start the validation process: " + error.Reason());
    }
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
    const TDeadline deadline = std::chrono::steady_clock::now() + Options.TimeLimit;
    TFd channel;
    TChildProcess child = StartChild(Series, channel);

    TChildReport report;
    std::string pending;
    const bool finished = ReadFromChild({{channel.Get(),
                                          [&](std::string_view Data) {
                                              pending.append(Data);
                                              for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
                                                  TakeLine(pending.substr(0, end), report);
                                                  pending.erase(0, end + 1);
                                              }
                                              return true;
                                          }}},
                                        deadline, Options.WhileWaiting);
    const TChildEnd end = child.Wait(finished ? deadline : std::chrono::steady_clock::now());
    channel.Close();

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
    if (!finished || end.How == EChildEnd::TimedOut)
        throw ECandidateFault("no result after " + FormatSeconds(Options.TimeLimit) + where);
    if (end.How == EChildEnd::Signaled)
        throw ECandidateFault("crashed with " + SignalName(end.Signal) + where);
    throw ECandidateFault("ended without a result (exit status " + std::to_string(end.ExitStatus) + ")" + where);
}
