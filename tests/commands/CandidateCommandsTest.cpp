// The commands the windows use, run on candidates: the real validation (in a child process for a
// candidate), a fake timing, and the fault libraries tests/candidates builds.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "FakeMainView.h"
#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "candidates/CandidateSandbox.h"
#include "commands/Commands.h"
#include "platform/Convert.h"
#include "scaledown/Registry.h"
#include "support/ImplementationTable.h"

using namespace std::chrono_literals;

namespace {

std::vector<std::string> LinesOf(const TReportLines& Report)
{
    std::vector<std::string> lines;
    for (int i = 0; i < Report.Count(); ++i) lines.push_back(Report.Strings(i));
    return lines;
}

// Builds the expected line with the program's own MakeReportLine. The tag depends on where the
// function lies in memory, so it is worked out at run time. Name must be registered at that
// moment, as the entry is used without a check.
std::string Line(const std::string& Name, const std::string& Outcome)
{
    return MakeReportLine(Name, AlignmentTag(FindScaleDownEntry(Name)->Function), Outcome);
}

}  // namespace

// The loaded candidates, the time limit, the need for validation and SelectedScaleDown are shared
// by the whole program. SetUp and TearDown therefore frame each test, so that one test's settings
// do not reach the next.
class CandidateCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected messages hold numbers such as 2.7 and 3.1415927, written with a full stop
        // whatever the machine's locale.
        convert::SetDecimalSeparator('.');
        savedSelection_ = SelectedScaleDown;
        // The order of loading is the order in the list: FixtureCorrect is at kFirstCandidate,
        // FixtureCrash, FixtureHang and FixturePastEnd at the three places after it. LoadCandidate
        // returns a refusal, or nothing when it succeeded.
        for (const char* file : {FIXTURE_CORRECT, FIXTURE_CRASH, FIXTURE_HANG, FIXTURE_PAST_END})
            if (const auto refusal = LoadCandidate(file))
                ADD_FAILURE() << refusal->Line();
    }
    void TearDown() override
    {
        // Put back even for tests that did not touch them, since a test that stops at a failed
        // ASSERT has no chance to do it itself.
        SetCandidateTimeLimit(60s);
        SetCandidatesNeedValidation(true);
        ForgetCandidates();
        // The selection may still be the function of a candidate just forgotten, so it goes back
        // to the one saved before the test.
        SelectedScaleDown = savedSelection_;
    }

    // The commands over a fake view that lists everything the registry lists now.
    struct TWindow {
        // The view and the two lists stand before commands because members are built in this order
        // and commands takes the view at once. The lambdas keep this, so a TWindow must stay where
        // it was built and not be copied.
        TFakeMainView view;
        std::vector<std::string> benchmarked;
        std::vector<TRunFailure> failures;
        TMainCommands commands{
            view, TCommandServices{[this] {
                                       // Stands in for the timing: it notes which function is
                                       // selected when the command asks for a time and returns a
                                       // fixed score, without calling the function.
                                       benchmarked.push_back(std::string(FindScaleDownEntry(SelectedScaleDown)->Name));
                                       return 10.0;
                                   },
                                   {},
                                   {}}};
        TWindow()
        {
            view.Attach(commands);
            commands.SetRunFailureObserver([this](const TRunFailure& Failure) { failures.push_back(Failure); });
            // Comes last, when view and observer are connected. The list is filled from the
            // registry as it is now, so a test loads its candidates before it makes its window.
            commands.FormCreate();
        }
        void Select(const std::string& Name) { view.SetItemIndex(*FindScaleDown(Name)); }
    };

private:
    TScaleDownFunction savedSelection_ = nullptr;
};

TEST_F(CandidateCommandsTest, TheListHoldsTheElevenThenTheCandidates)
{
    TWindow window;
    ASSERT_EQ(window.view.ItemCount(), kScaleDownFunctionCount + 4);
    EXPECT_EQ(window.view.ItemText(kFirstCandidate), "FixtureCorrect");
    EXPECT_EQ(window.view.ItemText(kFirstCandidate + 3), "FixturePastEnd");
    // Choosing an item in the view has to change the program's selection, not just the highlighted
    // line.
    window.view.SetItemIndex(kFirstCandidate + 2);
    EXPECT_EQ(SelectedScaleDown, FindCandidate(std::string_view("FixtureHang"))->Function);
}

TEST_F(CandidateCommandsTest, ValidateTurnsEachFaultIntoAFailedLineAndSaysWhy)
{
    const struct {
        const char* Name;
        const char* Outcome;
        const char* Why;
    } cases[] = {
        {"FixtureCorrect", "Passed", ""},
        {"FixtureCrash", "Failed",
         "crashed with SIGSEGV in TestSmallRandom while scaling a 2 x 2 bitmap at factor 2.7, rows bottom-up"},
        {"FixtureHang", "Failed",
         "no result after 1.5 s in TestConstantColor while scaling a 2 x 2 bitmap at factor 2, rows bottom-up"},
        {"FixturePastEnd", "Failed",
         "wrote past its result in TestUnitScale while scaling a 1 x 1 bitmap at factor 1, rows bottom-up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Only the hang waits for its limit; the others must not meet theirs on a slow machine.
        SetCandidateTimeLimit(std::string(c.Name) == "FixtureHang" ? 1500ms : 60s);
        // A new window for each case gives an empty report and no earlier failures, so the checks
        // below can expect exactly one line and at most one failure.
        TWindow window;
        window.Select(c.Name);
        window.commands.ValidateButtonClick();
        EXPECT_EQ(LinesOf(window.commands.Report()), std::vector<std::string>{Line(c.Name, c.Outcome)});
        EXPECT_EQ(window.view.validationColor, std::string(c.Outcome) == "Passed" ? clGreen : clRed);
        EXPECT_TRUE(window.view.CaptionsAtRest());
        if (*c.Why) {
            ASSERT_EQ(window.failures.size(), 1u);
            EXPECT_EQ(window.failures[0].FunctionName, c.Name);
            EXPECT_EQ(window.failures[0].Message, c.Why);
            EXPECT_TRUE(window.failures[0].IsCandidateFault);
        } else {
            EXPECT_TRUE(window.failures.empty());
        }
        // The verdict is kept with the candidate and not in the window. Benchmark relies on it to
        // tell whether a validation is still due.
        EXPECT_EQ(FindCandidate(std::string_view(c.Name))->Validated, *c.Why == '\0');
    }
}

TEST_F(CandidateCommandsTest, ValidateAllTakesTheElevenThenTheCandidatesAndTheProgramSurvives)
{
    // The hang has its own test; here every candidate has all the time it needs.
    ForgetCandidates();
    for (const char* file : {FIXTURE_CORRECT, FIXTURE_CRASH, FIXTURE_PAST_END}) ASSERT_FALSE(LoadCandidate(file));
    TWindow window;
    window.commands.ValidateAllButtonClick();
    const auto lines = LinesOf(window.commands.Report());
    ASSERT_EQ(lines.size(), std::size_t(kScaleDownFunctionCount + 3));
    EXPECT_EQ(lines[1], Line("ScaleDownJVXPas1", "Passed"));
    EXPECT_EQ(lines[kFirstCandidate - 1], Line(std::string(ScaleDownFunctions()[kFirstCandidate - 1].Name), "Passed"));
    EXPECT_EQ(lines[kFirstCandidate], Line("FixtureCorrect", "Passed"));
    EXPECT_EQ(lines[kFirstCandidate + 1], Line("FixtureCrash", "Failed"));
    EXPECT_EQ(lines[kFirstCandidate + 2], Line("FixturePastEnd", "Failed"));
    // The selection moves along with the series and stays on the last candidate, although that one
    // and the one before it failed.
    EXPECT_EQ(window.view.itemIndex, kFirstCandidate + 2);
    EXPECT_TRUE(window.view.CaptionsAtRest());
}

TEST_F(CandidateCommandsTest, BenchmarkValidatesACandidateFirstAndTimesItOnlyWhenItPassed)
{
    TWindow window;
    window.Select("FixtureCorrect");
    window.commands.BenchmarkButtonClick();
    EXPECT_EQ(window.benchmarked, std::vector<std::string>{"FixtureCorrect"});
    EXPECT_EQ(
        window.view.notices,
        std::vector<std::string>{"FixtureCorrect passed validation in a separate process before its first timing"});
    // Once validated, it is timed without another validation.
    window.commands.BenchmarkButtonClick();
    EXPECT_EQ(window.benchmarked.size(), 2u);
    // Two timings but one notice: the second click found the candidate already validated.
    EXPECT_EQ(window.view.notices.size(), 1u);

    window.Select("FixtureCrash");
    window.commands.BenchmarkButtonClick();
    window.commands.BenchmarkButtonClick();
    EXPECT_EQ(window.benchmarked.size(), 2u) << "a candidate that failed validation is never timed";
    const auto lines = LinesOf(window.commands.Report());
    ASSERT_EQ(lines.size(), 4u);
    // The 9999 stands where the score of a timed function would be, behind a tab. Each click adds
    // such a line, and each reports its failure, although nothing was timed.
    EXPECT_EQ(lines[2], Line("FixtureCrash", "Failed\t9999"));
    EXPECT_EQ(lines[3], Line("FixtureCrash", "Failed\t9999"));
    ASSERT_EQ(window.failures.size(), 2u);
    for (const TRunFailure& failure : window.failures) {
        EXPECT_EQ(failure.Message,
                  "not run: it failed validation (crashed with SIGSEGV in TestSmallRandom while scaling a 2 x 2 bitmap "
                  "at factor 2.7, rows bottom-up)");
        EXPECT_TRUE(failure.IsCandidateFault);
    }
    EXPECT_EQ(SelectedScaleDown, FindCandidate(std::string_view("FixtureCrash"))->Function);
}

// The window's Validate and Benchmark reach a candidate's checks beyond the four series, and a
// candidate that fails them is never timed; one whose timed results alone differ is failed by
// its first timed run, with the real timing in its host.
TEST_F(CandidateCommandsTest, TheWindowsValidateAndBenchmarkHoldACandidateToTheBenchmarkSizes)
{
    for (const char* file : {FIXTURE_THREADED_ROWS, FIXTURE_WRONG_TIMED})
        if (const auto refusal = LoadCandidate(file))
            FAIL() << refusal->Line();
    TWindow window;
    window.Select("FixtureThreadedRows");
    window.commands.ValidateButtonClick();
    window.commands.BenchmarkButtonClick();
    EXPECT_TRUE(window.benchmarked.empty());
    const auto lines = LinesOf(window.commands.Report());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], Line("FixtureThreadedRows", "Failed"));
    EXPECT_EQ(lines[1], Line("FixtureThreadedRows", "Failed\t9999"));
    // Wrong results are a verdict and not a fault of the run, so Validate adds its line without
    // reporting a failure. The one failure here comes from Benchmark, as its "not run" shows.
    ASSERT_EQ(window.failures.size(), 1u);
    EXPECT_EQ(window.failures[0].Message,
              "not run: it failed validation (its results differ from the reference's in TestBenchmarkSizes: source "
              "723x398, factor 3.1415927, rows bottom-up, random content of seed 3, first difference at column 0, row "
              "124: reference blue 61 green 177 red 186, candidate left it unwritten)");

    TFakeMainView view;
    // TWindow would put in its fake timing, so view and commands are connected by hand here. Its
    // result check needs a timing that really calls the candidate.
    TMainCommands real(view);  // the real timing
    std::vector<TRunFailure> failures;
    real.SetRunFailureObserver([&](const TRunFailure& Failure) { failures.push_back(Failure); });
    view.Attach(real);
    real.FormCreate();
    view.SetItemIndex(*FindScaleDown("FixtureWrongTimed"));
    // The first click passes validation and fails on the results of the timed run. The second has
    // to repeat that reason without timing the candidate again.
    real.BenchmarkButtonClick();
    real.BenchmarkButtonClick();
    EXPECT_EQ(LinesOf(real.Report()), (std::vector<std::string>{Line("FixtureWrongTimed", "Failed\t9999"),
                                                                Line("FixtureWrongTimed", "Failed\t9999")}));
    ASSERT_EQ(failures.size(), 2u);
    const std::string difference =
        "its results of the timed run differ from ScaleDownJVXPas1's on bitmap 3 (723 x 398 at factor 3.1415927): "
        "first difference at column 5, row 7: ScaleDownJVXPas1 blue 255 green 255 red 255, FixtureWrongTimed blue 0 "
        "green 0 red 0";
    EXPECT_EQ(failures[0].Message, difference);
    EXPECT_EQ(failures[1].Message, "not timed again: " + difference);
}

TEST_F(CandidateCommandsTest, WithoutTheValidationRequirementACandidateIsTimedAsItIs)
{
    // FixtureCrash can be selected without harm because the fake timing does not call it. What
    // counts is that it is reached, with no validation and no notice. TearDown turns the
    // requirement on again.
    SetCandidatesNeedValidation(false);
    TWindow window;
    window.Select("FixtureCrash");
    window.commands.BenchmarkButtonClick();
    EXPECT_EQ(window.benchmarked, std::vector<std::string>{"FixtureCrash"});
    EXPECT_TRUE(window.view.notices.empty());
}

TEST_F(CandidateCommandsTest, BenchTestInterleavesTheCandidatesWithTheEleven)
{
    ForgetCandidates();
    ASSERT_FALSE(LoadCandidate(FIXTURE_CORRECT));
    TWindow window;
    window.commands.BenchTestButtonClick();
    const int count = kScaleDownFunctionCount + 1;
    // Every round takes each function once, and there is one round more than there are functions:
    // with eleven built in, count is 12 and 12 x 13 gives 156 timings. Index 11 then ends the
    // first round and index 12 starts the second.
    ASSERT_EQ(int(window.benchmarked.size()), count * (count + 1));
    EXPECT_EQ(window.benchmarked[std::size_t(count - 1)], "FixtureCorrect");
    EXPECT_EQ(window.benchmarked[std::size_t(count)], "ScaleDownWQZPas1");
    EXPECT_EQ(window.benchmarked.back(), "FixtureCorrect");
    EXPECT_EQ(window.view.notices.size(), 1u) << "validated once, before its first timing";
}

TEST_F(CandidateCommandsTest, ACandidateHasNoAlignmentVariantsToBenchTest)
{
    TWindow window;
    window.Select("FixtureCorrect");
    // With this choice on, the command works through the alignment variants of the selected
    // function instead of the whole list, and a candidate has none.
    window.view.alignmentVariants = true;
    try {
        window.commands.BenchTestButtonClick();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_STREQ(error.what(), "FixtureCorrect has no alignment variants");
    }
    EXPECT_TRUE(window.benchmarked.empty());
    // The exception leaves in the middle of the command, so the captions have to be put back on
    // that way out as well.
    EXPECT_TRUE(window.view.CaptionsAtRest());
}
