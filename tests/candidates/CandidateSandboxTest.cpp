#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cfenv>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "CandidateTesting.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/HostProcess.h"
#include "support/ChildProcesses.h"

using namespace std::chrono_literals;

namespace {

struct TOutcome {
    bool Returned = false;
    bool Passed = false;
    bool IsFault = false;
    std::string Message;
};

// Long enough for a correct candidate on a slow (sanitized, shared) machine.
constexpr std::chrono::milliseconds kGenerousLimit = 120s;

TOutcome Validate(TCandidate& Candidate, std::chrono::milliseconds Limit = kGenerousLimit)
{
    TOutcome outcome;
    TSandboxOptions options;
    options.TimeLimit = Limit;
    try {
        outcome.Passed = ValidateInHost(Candidate, options);
        outcome.Returned = true;
    } catch (const ECandidateFault& fault) {
        outcome.IsFault = true;
        outcome.Message = fault.what();
    } catch (const Exception& error) {
        outcome.Message = error.what();
    }
    return outcome;
}

// The host processes among the children of this process.
std::vector<pid_t> Hosts()
{
    std::vector<pid_t> hosts;
    for (const pid_t child : ChildrenOf(::getpid()))
        if (CommandLineOf(child).find("--candidate-host") != std::string::npos)
            hosts.push_back(child);
    return hosts;
}

}  // namespace

class CandidateSandboxTest : public CandidateTest {};

// A hanging candidate's host never outlives the wait for it: not when the wait is cut short by
// an exception (a stop from a window), and not when the program itself is killed.
TEST_F(CandidateSandboxTest, TheHostNeverOutlivesTheWaitForIt)
{
    TCandidate& hanging = Load(FIXTURE_HANG);
    const std::vector<pid_t> hosts = Hosts();
    ASSERT_EQ(hosts.size(), 1u);
    TSandboxOptions options;
    options.TimeLimit = 20s;
    // Cut short once the validation is well under way.
    const auto started = std::chrono::steady_clock::now();
    options.WhileWaiting = [&] {
        if (std::chrono::steady_clock::now() - started > 300ms)
            throw std::runtime_error("the window went away");
    };
    EXPECT_THROW(ValidateInHost(hanging, options), std::runtime_error);
    EXPECT_NE(::kill(hosts[0], 0), 0) << "the host still runs after the wait ended";
    EXPECT_TRUE(Hosts().empty());
    // The next request gets a host of its own again.
    EXPECT_EQ(Validate(hanging, 500ms).Message,
              "no result after 0.5 s in TestConstantColor while scaling a 2 x 2 "
              "bitmap at factor 2, rows bottom-up");

    // The program, killed while it waits: its host comes to this process (a subreaper here) and
    // must end by itself.
    ForgetCandidates();
    const TSubreaperScope subreaper;
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        try {
            if (!LoadCandidate(FIXTURE_HANG))
                ValidateInHost(const_cast<TCandidate&>(Candidates().back()), TSandboxOptions{120s, {}});
        } catch (...) {
        }
        ::_exit(0);
    }
    const pid_t host = AwaitChildOf(program);
    // Long enough for the validation to begin.
    std::this_thread::sleep_for(200ms);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    ASSERT_GT(host, 0);
    EXPECT_TRUE(WasKilled(AwaitEndOf(host))) << "the host outlived its program";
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
        {FIXTURE_CRASH, false, true,
         "crashed with SIGSEGV in TestSmallRandom while scaling a 2 x 2 bitmap at factor 2.7, rows bottom-up"},
        {FIXTURE_HANG, false, true,
         "no result after 1.5 s in TestConstantColor while scaling a 2 x 2 bitmap at factor 2, rows bottom-up"},
        {FIXTURE_PAST_END, false, true,
         "wrote past its result in TestUnitScale while scaling a 1 x 1 bitmap at factor 1, rows bottom-up"},
        {FIXTURE_ROW_BELOW, false, true,
         "wrote past its result in TestUnitScale while scaling a 1 x 1 bitmap at factor 1, rows bottom-up"},
        {FIXTURE_MESSAGE_PAST_END, false, true,
         "wrote past its message buffer in TestUnitScale while scaling a 1 x 1 bitmap at factor 1, rows bottom-up"},
        {FIXTURE_FAILS, false, false, "FixtureFails: no pixels today"},
        // exit() in any path, with any status, is a failure that says so.
        {FIXTURE_EXITS, false, true,
         "called exit(3) in TestUnitScale while scaling a 1 x 1 bitmap at factor 1, rows bottom-up"},
        {FIXTURE_EXITS_ZERO, false, true,
         "called exit(0) in TestUnitScale while scaling a 1 x 1 bitmap at factor 1, rows bottom-up"},
        {FIXTURE_EXITS_FROM_THREAD, false, true,
         "called exit(0) in TestConstantColor while scaling a 2 x 2 bitmap at factor 2, rows bottom-up"},
        {FIXTURE_ABORTS, false, true,
         "crashed with SIGABRT in TestSmallRandom while scaling a 2 x 2 bitmap at factor 2.7, rows bottom-up"},
        {FIXTURE_OVERFLOWS, false, true,
         "crashed with SIGSEGV in TestSmallRandom while scaling a 2 x 2 bitmap at factor 2.7, rows bottom-up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        // Only the hang waits for its limit; the others must not meet theirs.
        const bool hangs = c.File == std::string(FIXTURE_HANG);
        const TOutcome outcome = Validate(Load(c.File), hangs ? 1500ms : kGenerousLimit);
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
    const TOutcome outcome = Validate(Load(FIXTURE_WRONG));
    EXPECT_TRUE(outcome.Returned) << outcome.Message;
    EXPECT_FALSE(outcome.Passed);
    // The series after the failing one did not run: one mismatch only.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].Series, "TestConstantColor");
    EXPECT_EQ(seen[0].ScaleFactor, 2.0f);
    EXPECT_EQ(seen[0].Reference[0], 7);
    EXPECT_EQ(seen[0].Candidate[0], 8);
    EXPECT_EQ(seen[0].Candidate[1], 11);
}

// As if the series had run here: the state the host left is this process's state.
TEST_F(CandidateSandboxTest, TheRandomSourceCarriesOnFromTheHost)
{
    TCandidate& correct = Load(FIXTURE_CORRECT);
    ResetRandomState(12345);
    ASSERT_TRUE(Validate(correct).Passed);
    const std::uint32_t afterFirst = RandomState();
    EXPECT_NE(afterFirst, 12345u);
    ResetRandomState(12345);
    ASSERT_TRUE(Validate(correct).Passed);
    EXPECT_EQ(RandomState(), afterFirst);
    ResetRandomState();
}

// A window stops a hung call from its own thread while a worker waits for it: the call ends at
// once, saying so, and the next one gets a new host.
TEST_F(CandidateSandboxTest, AHungCallIsStoppedFromAnotherThreadAtOnce)
{
    TCandidate& hanging = Load(FIXTURE_HANG);
    const std::shared_ptr<TCandidateHostProcess> host = hanging.Host;
    std::thread window([host] {
        std::this_thread::sleep_for(300ms);
        host->Stop();
    });
    const auto started = std::chrono::steady_clock::now();
    const TOutcome outcome = Validate(hanging, 60s);
    window.join();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
    EXPECT_TRUE(outcome.IsFault);
    EXPECT_EQ(outcome.Message, "stopped: FixtureHang gave no result");
    EXPECT_TRUE(Validate(Load(FIXTURE_CORRECT)).Passed);
}

TEST_F(CandidateSandboxTest, TheWaitShowsSignsOfLife)
{
    TCandidate& hanging = Load(FIXTURE_HANG);
    int calls = 0;
    TSandboxOptions options;
    options.TimeLimit = 300ms;
    options.WhileWaiting = [&] { ++calls; };
    EXPECT_THROW(ValidateInHost(hanging, options), ECandidateFault);
    EXPECT_GE(calls, 3);
}

// What a candidate prints reaches the output sink line by line, escaped and named, and never
// this process's own output.
TEST_F(CandidateSandboxTest, WhatACandidatePrintsIsPassedOnEscapedAndNamed)
{
    std::vector<std::pair<std::string, std::string>> lines;
    SetCandidateOutputSink([&](const std::string& Label, const std::string& Line) { lines.emplace_back(Label, Line); });
    testing::internal::CaptureStdout();
    TCandidate& prints = Load(FIXTURE_PRINTS);
    const TOutcome outcome = Validate(prints);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    SetCandidateOutputSink({});
    EXPECT_TRUE(outcome.Passed) << outcome.Message;
    const std::vector<std::pair<std::string, std::string>> expected{
        {FIXTURE_PRINTS, "{\"loaded\": true}"},
        {"FixturePrints", "first call: 1x1"},
        {"FixturePrints", "\\x1B[31mred on stderr\\x1B[0m"},
    };
    EXPECT_EQ(lines, expected);
}

// A candidate that forks neither holds the validation up until its time limit nor outlives its
// host: what it left behind, the process that left the session included, ends with the host.
TEST_F(CandidateSandboxTest, WhatACandidateForksEndsWithItsHost)
{
    const auto started = std::chrono::steady_clock::now();
    const TOutcome outcome = Validate(Load(FIXTURE_FORKS), 60s);
    EXPECT_TRUE(outcome.Passed) << outcome.Message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s) << "the validation waited for the forked processes";
    // The one whose parent ended already came to this process, the subreaper of its hosts.
    std::vector<pid_t> adopted;
    for (const pid_t child : ChildrenOf(::getpid()))
        if (CommandLineOf(child).find("--candidate-host") != std::string::npos && ::getsid(child) != ::getsid(0))
            adopted.push_back(child);
    EXPECT_GE(adopted.size(), 2u) << "the host and the process that left its session";
    ForgetCandidates();
    EXPECT_TRUE(ChildrenOf(::getpid()).empty()) << "something the candidate forked outlived its host";
}

// Nothing a candidate's constructor or scale function does to the floating-point environment or
// to the signals reaches this process or the reference's results in the host.
TEST_F(CandidateSandboxTest, TheRoundingModeAndTheSignalsOfThisProcessStayAsTheyWere)
{
    TCandidate& rounding = Load(FIXTURE_ROUNDING);
    EXPECT_TRUE(Validate(rounding).Passed) << "the reference in the host was not left at its rounding";
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
    Load(FIXTURE_SIGNALS);
    for (const int signal : {SIGINT, SIGTERM}) {
        struct sigaction action {};
        ASSERT_EQ(::sigaction(signal, nullptr, &action), 0);
        EXPECT_EQ(action.sa_handler, SIG_DFL) << signal;
    }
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
