#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "CandidateTesting.h"
#include "candidates/CandidateSandbox.h"

using namespace std::chrono_literals;

namespace {

// The four validation series, in the order the Validate command runs them.
std::vector<TChildSeries> ValidationSeries()
{
    return {{"TestUnitScale", &TestUnitScale},
            {"TestConstantColor", &TestConstantColor},
            {"TestSmallRandom", &TestSmallRandom},
            {"TestFactorSweep", &TestFactorSweep}};
}

struct TOutcome {
    bool Returned = false;
    bool Passed = false;
    bool IsFault = false;
    std::string Message;
};

// Long enough for a correct candidate on a slow (sanitized, shared) machine.
constexpr std::chrono::milliseconds kGenerousLimit = 120s;

TOutcome RunInChild(const std::vector<TChildSeries>& Series, std::chrono::milliseconds Limit = kGenerousLimit)
{
    TOutcome outcome;
    TSandboxOptions options;
    options.TimeLimit = Limit;
    try {
        outcome.Passed = RunSeriesInChild(Series, options);
        outcome.Returned = true;
    } catch (const ECandidateFault& fault) {
        outcome.IsFault = true;
        outcome.Message = fault.what();
    } catch (const Exception& error) {
        outcome.Message = error.what();
    }
    return outcome;
}

// Deep enough to overflow any stack; the bound only keeps the compiler from calling it endless.
int Recurse(int Depth)
{
    volatile char frame[1024];
    frame[0] = char(Depth);
    if (Depth > (1 << 30))
        return 0;
    return Recurse(Depth + 1) + frame[0];
}

// A series that tells its process id through Fd, then hangs.
TChildSeries HangsAfterTellingItsPid(int Fd)
{
    return {"Hangs", [Fd] {
                const pid_t self = ::getpid();
                if (::write(Fd, &self, sizeof self) != sizeof self)
                    return false;
                for (;;) ::pause();
                return true;
            }};
}

// The process id a series told through Fd, waiting up to Timeout for it; 0 when none came.
pid_t ReadPid(int Fd, std::chrono::milliseconds Timeout = 5s)
{
    pollfd ready{Fd, POLLIN, 0};
    if (::poll(&ready, 1, int(Timeout.count())) != 1)
        return 0;
    pid_t pid = 0;
    return ::read(Fd, &pid, sizeof pid) == sizeof pid ? pid : 0;
}

// Waits up to five seconds for Pid, a child of this process, to end; its wait status, or -1.
int WaitForEnd(pid_t Pid)
{
    for (int i = 0; i < 1000; ++i) {
        int status = 0;
        if (::waitpid(Pid, &status, WNOHANG) == Pid)
            return status;
        std::this_thread::sleep_for(5ms);
    }
    return -1;
}

}  // namespace

class CandidateSandboxTest : public CandidateTest {};

// A hanging candidate's process never outlives the wait for it: not when the wait is cut short
// by an exception, and not when the program itself is killed.
TEST_F(CandidateSandboxTest, TheChildNeverOutlivesTheWaitForIt)
{
    int channel[2];
    ASSERT_EQ(::pipe(channel), 0);
    pid_t hanging = 0;
    TSandboxOptions options;
    // Cut short once the child is known to run.
    options.WhileWaiting = [&] {
        if ((hanging = ReadPid(channel[0], 0ms)) > 0)
            throw std::runtime_error("the window went away");
    };
    options.TimeLimit = 20s;
    EXPECT_THROW(RunSeriesInChild({HangsAfterTellingItsPid(channel[1])}, options), std::runtime_error);
    ASSERT_GT(hanging, 0);
    EXPECT_NE(::kill(hanging, 0), 0) << "the child still runs after the wait ended";

    // The program, killed while it waits: its orphan comes to this process (a subreaper here)
    // and must end by itself.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        try {
            RunSeriesInChild({HangsAfterTellingItsPid(channel[1])}, TSandboxOptions{120s, {}});
        } catch (...) {
        }
        ::_exit(0);
    }
    const pid_t orphan = ReadPid(channel[0]);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    const int status = orphan > 0 ? WaitForEnd(orphan) : -1;
    if (status == -1 && orphan > 0) {
        ::kill(orphan, SIGKILL);
        ::waitpid(orphan, nullptr, 0);
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
    ::close(channel[0]);
    ::close(channel[1]);
    ASSERT_GT(orphan, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the orphan outlived its program";
}

TEST_F(CandidateSandboxTest, EachFaultyCandidateEndsAsItsFaultSays)
{
    const struct {
        const char* File;
        bool Passes;
        bool IsFault;
        const char* Message;
    } cases[] = {
        {FIXTURE_CORRECT, true, false, ""},
        {FIXTURE_CRASH, false, true, "crashed with SIGSEGV in TestSmallRandom"},
        {FIXTURE_HANG, false, true, "no result after 1.5 s in TestConstantColor"},
        {FIXTURE_PAST_END, false, true, "wrote past its result in TestUnitScale"},
        {FIXTURE_ROW_BELOW, false, true, "wrote past its result in TestUnitScale"},
        {FIXTURE_MESSAGE_PAST_END, false, true, "wrote past its message buffer in TestUnitScale"},
        {FIXTURE_FAILS, false, false, "FixtureFails: no pixels today"},
        {FIXTURE_EXITS, false, true, "ended without a result (exit status 3) in TestUnitScale"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        SelectedScaleDown = Load(c.File).Function;
        // Only the hang waits for its limit; the others must not meet theirs.
        const bool hangs = c.File == std::string(FIXTURE_HANG);
        const TOutcome outcome = RunInChild(ValidationSeries(), hangs ? 1500ms : kGenerousLimit);
        EXPECT_EQ(outcome.Returned, c.Passes) << outcome.Message;
        EXPECT_EQ(outcome.Passed, c.Passes);
        EXPECT_EQ(outcome.IsFault, c.IsFault);
        EXPECT_EQ(outcome.Message, c.Message);
        ForgetCandidates();
    }
}

TEST_F(CandidateSandboxTest, AWrongResultIsAFailedSeriesWithItsMismatchReportedHere)
{
    std::vector<TValidationMismatch> seen;
    SetMismatchObserver([&](const TValidationMismatch& Mismatch) { seen.push_back(Mismatch); });
    SelectedScaleDown = Load(FIXTURE_WRONG).Function;
    const TOutcome outcome = RunInChild(ValidationSeries());
    EXPECT_TRUE(outcome.Returned) << outcome.Message;
    EXPECT_FALSE(outcome.Passed);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Series, "TestConstantColor");
    EXPECT_EQ(seen[0].ScaleFactor, 2.0f);
    EXPECT_EQ(seen[0].Reference[0], 7);
    EXPECT_EQ(seen[0].Candidate[0], 8);
    EXPECT_EQ(seen[0].Candidate[1], 11);
}

TEST_F(CandidateSandboxTest, TheRandomSourceCarriesOnFromTheChild)
{
    SelectedScaleDown = Load(FIXTURE_CORRECT).Function;
    ResetRandomState(12345);
    ASSERT_TRUE(TestSmallRandom());
    const std::uint32_t inProcess = RandomState();

    ResetRandomState(12345);
    const TOutcome outcome = RunInChild({{"TestSmallRandom", &TestSmallRandom}});
    EXPECT_TRUE(outcome.Passed) << outcome.Message;
    EXPECT_EQ(RandomState(), inProcess);
    ResetRandomState();
}

TEST_F(CandidateSandboxTest, MessagesAndMismatchesCrossIntact)
{
    std::vector<std::pair<std::string, std::string>> boxes;
    std::vector<TValidationMismatch> mismatches;
    SetFactorSweepMessageHook(
        [&](const std::string& Caption, const std::string& Text) { boxes.emplace_back(Caption, Text); });
    SetMismatchObserver([&](const TValidationMismatch& Mismatch) { mismatches.push_back(Mismatch); });
    TValidationMismatch sent;
    sent.Series = "Odd\tseries\\name\n";
    sent.SourceWidth = 41;
    sent.SourceHeight = 17;
    sent.ScaleFactor = 1.1f;
    sent.Column = 3;
    sent.Row = 9;
    sent.Reference = {1, 2, 255};
    sent.Candidate = {0, 254, 3};
    const TOutcome outcome = RunInChild({{"Talkative", [&] {
                                              ShowFactorSweepMessage("Exception", "Help me ;-) Height: 10 Width: 12");
                                              NotifyMismatch(sent);
                                              throw Exception("line one\nline two \\ end");
                                              return true;
                                          }}});
    EXPECT_FALSE(outcome.IsFault);
    EXPECT_EQ(outcome.Message, "line one\nline two \\ end");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].first, "Exception");
    EXPECT_EQ(boxes[0].second, "Help me ;-) Height: 10 Width: 12");
    ASSERT_EQ(mismatches.size(), 1u);
    EXPECT_EQ(mismatches[0].Series, sent.Series);
    EXPECT_EQ(mismatches[0].SourceWidth, 41);
    EXPECT_EQ(mismatches[0].SourceHeight, 17);
    EXPECT_EQ(mismatches[0].ScaleFactor, 1.1f);
    EXPECT_EQ(mismatches[0].Column, 3);
    EXPECT_EQ(mismatches[0].Row, 9);
    EXPECT_EQ(mismatches[0].Reference, sent.Reference);
    EXPECT_EQ(mismatches[0].Candidate, sent.Candidate);
}

TEST_F(CandidateSandboxTest, ASeriesThatFailsStopsTheRest)
{
    int later = 0;
    const TOutcome outcome = RunInChild({{"First", [] { return false; }}, {"Second", [&] { return ++later > 0; }}});
    EXPECT_TRUE(outcome.Returned);
    EXPECT_FALSE(outcome.Passed);
    EXPECT_TRUE(RunInChild({{"First", [] { return true; }}, {"Second", [] { return true; }}}).Passed);
}

TEST_F(CandidateSandboxTest, CrashesOfEveryKindNameTheirSignalAndSeries)
{
    const struct {
        const char* Series;
        std::function<bool()> Run;
        const char* Message;
    } cases[] = {
        {"Aborts",
         [] {
             std::abort();
             return true;
         },
         "crashed with SIGABRT in Aborts"},
        {"Overflows", [] { return Recurse(0) > 0; }, "crashed with SIGSEGV in Overflows"},
        {"Raises",
         [] {
             ::raise(SIGSEGV);
             return true;
         },
         "crashed with SIGSEGV in Raises"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Series);
        const TOutcome outcome = RunInChild({{"Fine", [] { return true; }}, {c.Series, c.Run}});
        EXPECT_TRUE(outcome.IsFault);
        EXPECT_EQ(outcome.Message, c.Message);
    }
    // And the next run works as ever.
    EXPECT_TRUE(RunInChild({{"Fine", [] { return true; }}}).Passed);
}

TEST_F(CandidateSandboxTest, TheWaitShowsSignsOfLife)
{
    int calls = 0;
    TSandboxOptions options;
    options.TimeLimit = 300ms;
    options.WhileWaiting = [&] { ++calls; };
    EXPECT_THROW(RunSeriesInChild({{"Sleeps",
                                    [] {
                                        for (;;) ::pause();
                                        return true;
                                    }}},
                                  options),
                 ECandidateFault);
    EXPECT_GE(calls, 3);
}

TEST(FormatSeconds, WholeAndFractionalSeconds)
{
    EXPECT_EQ(FormatSeconds(60000ms), "60 s");
    EXPECT_EQ(FormatSeconds(1500ms), "1.5 s");
    EXPECT_EQ(FormatSeconds(250ms), "0.25 s");
    EXPECT_EQ(FormatSeconds(1001ms), "1.001 s");
}

TEST(CandidateTimeLimit, IsSixtySecondsUnlessSet)
{
    EXPECT_EQ(CandidateTimeLimit(), 60s);
    SetCandidateTimeLimit(5s);
    EXPECT_EQ(TSandboxOptions{}.TimeLimit, 5s);
    SetCandidateTimeLimit(60s);
}
