// Validate and Validate All with the deep validation checked, and the failures they tell: the
// series' first difference, a deep validation's minimal case with its reproducing command.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "FakeMainView.h"
#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/HostProcess.h"
#include "commands/Commands.h"
#include "commands/DeepValidationRun.h"
#include "platform/Convert.h"
#include "scaledown/Registry.h"
#include "validation/Validation.h"

using namespace std::chrono_literals;

namespace {

std::string Line(int Index, const char* Outcome)
{
    const TScaleDownEntry& entry = ScaleDownFunctions()[std::size_t(Index)];
    return MakeReportLine(entry.Name, AlignmentTag(entry.Function), Outcome);
}

// The commands over the fake view with fake series and a fake deep validation that records
// what it was asked to validate.
class DeepValidationCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        convert::SetDecimalSeparator('.');
        view.Attach(commands);
        commands.FormCreate();
        view.events.clear();
    }

    std::function<bool()> series = [] { return true; };
    std::function<TDeepVerdict(const std::string&)> deep = [](const std::string&) { return TDeepVerdict{}; };
    std::vector<std::string> deepValidated;

    TFakeMainView view;
    TMainCommands commands{
        view, TCommandServices{[] { return 1.0; }, [] { return TPriorityOutcome::Raised; }, [this] { return series(); },
                               [this](const TScaleDownEntry& Entry) {
                                   deepValidated.emplace_back(Entry.Name);
                                   return deep(std::string(Entry.Name));
                               }}};
};

TEST_F(DeepValidationCommandsTest, ValidateRunsTheDeepValidationOnlyWhenCheckedAndAfterTheSeriesPassed)
{
    struct TRow {
        const char* Name;
        bool Checked;
        bool SeriesPass;
        bool DeepPasses;
        bool DeepRuns;
        const char* Outcome;
    } rows[] = {
        {"not checked: the series alone", false, true, false, false, "Passed"},
        {"checked, all pass", true, true, true, true, "Passed"},
        {"checked, the deep validation fails", true, true, false, true, "Failed"},
        {"checked, a series fails: nothing deeper", true, false, true, false, "Failed"},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        commands.ClearButtonClick();
        deepValidated.clear();
        view.shownFailures.clear();
        view.deepValidation = row.Checked;
        series = [&] { return row.SeriesPass; };
        deep = [&](const std::string& Name) {
            return row.DeepPasses ? TDeepVerdict{} : TDeepVerdict{false, Name + ": deep validation failed on case 3"};
        };
        commands.ValidateButtonClick();
        ASSERT_EQ(commands.Report().Count(), 1);
        // The line keeps its three fields, whatever ran.
        EXPECT_EQ(commands.Report().Strings(0), Line(0, row.Outcome));
        EXPECT_EQ(deepValidated,
                  row.DeepRuns ? std::vector<std::string>{"ScaleDownWQZPas1"} : std::vector<std::string>{});
        const bool deepFailed = row.DeepRuns && !row.DeepPasses;
        EXPECT_EQ(view.shownFailures, deepFailed ? std::vector<std::string>{"ScaleDownWQZPas1: deep validation "
                                                                            "failed on case 3"}
                                                 : std::vector<std::string>{});
        EXPECT_EQ(view.validationColor, std::string(row.Outcome) == "Passed" ? clGreen : clRed);
    }
}

TEST_F(DeepValidationCommandsTest, ValidateAllTellsTheFailuresOfEveryItemOnceAtItsEnd)
{
    view.deepValidation = true;
    deep = [](const std::string& Name) {
        if (Name == "ScaleDownJVXPas2" || Name == "ScaleDownJVXPas5")
            return TDeepVerdict{false, Name + ": deep validation failed"};
        return TDeepVerdict{};
    };
    commands.ValidateAllButtonClick();

    ASSERT_EQ(commands.Report().Count(), kScaleDownFunctionCount);
    EXPECT_EQ(commands.Report().Strings(2), Line(2, "Failed"));
    EXPECT_EQ(commands.Report().Strings(3), Line(3, "Passed"));
    EXPECT_EQ(deepValidated.size(), std::size_t(kScaleDownFunctionCount));
    ASSERT_EQ(view.shownFailures.size(), 1u);
    EXPECT_EQ(view.shownFailures[0],
              "ScaleDownJVXPas2: deep validation failed\n\nScaleDownJVXPas5: deep validation failed");
    // Once the command is over: the last thing it does.
    EXPECT_EQ(view.events.back(), "failures shown");
    EXPECT_TRUE(view.CaptionsAtRest());
}

TEST_F(DeepValidationCommandsTest, ValidateAllThatAFullReportStopsStillTellsTheFailuresSoFar)
{
    view.deepValidation = true;
    deep = [this](const std::string& Name) {
        if (Name == "ScaleDownJVXPas1") {
            // Fills the report, so that this item's own line no longer fits.
            const std::string filler = MakeReportLine("Filler", '0', "1");
            for (;;) try {
                    commands.Report().Add(filler);
                } catch (const std::exception&) {
                    break;
                }
        }
        return TDeepVerdict{false, Name + ": deep validation failed"};
    };
    EXPECT_ANY_THROW(commands.ValidateAllButtonClick());
    EXPECT_EQ(view.shownFailures, (std::vector<std::string>{"ScaleDownWQZPas1: deep validation failed"}));
}

TEST(DeepValidationCommands, AFailingSeriesTellsItsFirstDifferenceAsValidateExplainDoes)
{
    // What the CLI's --explain had set keeps receiving the mismatch.
    std::vector<TValidationMismatch> explained;
    SetMismatchObserver([&](const TValidationMismatch& Mismatch) { explained.push_back(Mismatch); });
    TFakeMainView view;
    TMainCommands commands(view);
    view.Attach(commands);
    commands.FormCreate();
    // The real series on the block average: it already differs on the 1 x 1 unit scale.
    commands.ValidateButtonClick();
    SetMismatchObserver({});

    ASSERT_EQ(explained.size(), 1u);
    ASSERT_EQ(view.shownFailures.size(), 1u);
    EXPECT_EQ(view.shownFailures[0], "ScaleDownWQZPas1: " + DescribeValidationMismatch(explained[0]));
    EXPECT_EQ(view.shownFailures[0].rfind("ScaleDownWQZPas1: TestUnitScale: source 1x1, factor 1, first difference at "
                                          "column 0, row 0: reference blue 1 green 2 red 3, candidate ",
                                          0),
              0u)
        << view.shownFailures[0];
}

TEST(DeepValidationCommands, TheRealDeepValidationPassesAnExactMemberAndGivesTheBlockAveragesMinimalCase)
{
    EXPECT_TRUE(DeepValidateEntry(ScaleDownFunctions()[10]).Passed);
    const TDeepVerdict blocks = DeepValidateEntry(ScaleDownFunctions()[0]);
    EXPECT_FALSE(blocks.Passed);
    for (const char* part :
         {"ScaleDownWQZPas1: deep validation failed on case ", " of seed ", "\nminimal case: 1x1, factor 1",
          "\nfirst difference at column 0, row 0: ScaleDownJVXPas1 ",
          "\nreproduce: scaledown-cli validate ScaleDownWQZPas1 --deep --seed "})
        EXPECT_NE(blocks.Failure.find(part), std::string::npos) << part << " in\n" << blocks.Failure;
}

TEST(DeepValidationCommands, ACandidatesCallsGoToItsHostWhereAWritePastItsResultIsAFailingCaseOfItsOwn)
{
    for (const char* file : {FIXTURE_CORRECT, FIXTURE_WRONG, FIXTURE_PAST_END})
        if (const auto refusal = LoadCandidate(file))
            ADD_FAILURE() << refusal->Line();
    const TDeepVerdict correct = DeepValidateEntry(*FindScaleDownEntry("FixtureCorrect"));
    EXPECT_TRUE(correct.Passed) << correct.Failure;
    // Judged here, as the eleven are, with the command for the candidate.
    const TDeepVerdict wrong = DeepValidateEntry(*FindScaleDownEntry("FixtureWrong"));
    EXPECT_FALSE(wrong.Passed);
    for (const char* part : {"FixtureWrong: deep validation failed on case ",
                             "\nminimal case: ", "\nreproduce: scaledown-cli --candidate "})
        EXPECT_NE(wrong.Failure.find(part), std::string::npos) << part << " in\n" << wrong.Failure;
    // The fault ended its host: the case is named and shrunk all the same, each attempt in a host
    // of its own.
    const TDeepVerdict pastEnd = DeepValidateEntry(*FindScaleDownEntry("FixturePastEnd"));
    EXPECT_FALSE(pastEnd.Passed);
    for (const char* part : {"FixturePastEnd: deep validation failed on case ", "\nminimal case: 1x1, factor 1, ",
                             "FixturePastEnd wrote past its result while scaling a 1 x 1 bitmap at factor 1",
                             "\nreproduce: scaledown-cli --candidate "})
        EXPECT_NE(pastEnd.Failure.find(part), std::string::npos) << part << " in\n" << pastEnd.Failure;
    ForgetCandidates();
}

// The concurrency cases call a candidate from several threads at once in its host too: a race
// on its scratch memory is found as it is in one of the eleven, by the one path the window and
// the CLI take.
TEST(DeepValidationCommands, ARaceOnACandidatesScratchMemoryIsFoundByItsConcurrentCallsInItsHost)
{
    if (const auto refusal = LoadCandidate(FIXTURE_SHARED_SCRATCH))
        ADD_FAILURE() << refusal->Line();
    TDeepOptions options;
    options.Cases = 300;
    options.Seed = 1;
    options.Jobs = 4;
    const TDeepResult result = DeepValidateOne(*FindScaleDownEntry("FixtureSharedScratch"), options);
    ASSERT_TRUE(result.Failure.has_value());
    // Taken one at a time, every case before the first concurrency case passes.
    EXPECT_EQ(result.Failure->CaseIndex, kConcurrencyCaseOffset);
    EXPECT_EQ(result.Failure->Variation, TDeepVariation::UnderConcurrentCalls);
    const std::string failure = DescribeDeepFailure(result, options);
    for (const char* part : {"called from 4 threads at once it failed", "\nreproduce: scaledown-cli --candidate "})
        EXPECT_NE(failure.find(part), std::string::npos) << part << " in\n" << failure;
    ForgetCandidates();
}

// A stop by the user (the candidate's host stopped, as the windows' Esc does) ends a deep
// validation at once: no failing case is made of the hang it cut short.
TEST(DeepValidationCommands, AStopEndsACandidatesDeepValidationWithoutAFailingCase)
{
    if (const auto refusal = LoadCandidate(FIXTURE_HANG))
        ADD_FAILURE() << refusal->Line();
    TCandidate* candidate = FindCandidate(std::string_view("FixtureHang"));
    ASSERT_NE(candidate, nullptr);
    TDeepOptions options;
    options.Seed = 1;
    options.Jobs = 4;
    try {
        DeepValidateOne(*FindScaleDownEntry("FixtureHang"), options, [&](const TDeepProgress&) {
            if (candidate->Host)
                candidate->Host->Stop();
        });
        ADD_FAILURE() << "not stopped";
    } catch (const ECandidateStopped& stopped) {
        EXPECT_EQ(std::string(stopped.what()), "stopped: FixtureHang gave no result");
    }
    ForgetCandidates();
}

}  // namespace
