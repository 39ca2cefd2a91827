/*
 * Drives the command object of the main window through a fake view, with the benchmark, the
 * priority change and the validation replaced by functions that each test sets. A test presses a
 * button handler, then compares three traces: the events the view recorded, the lines in the
 * report, and the implementations that were selected when a service was called. The selected
 * implementation is global state shared by the tests, so the fixture runs FormCreate before each
 * one to return to item zero. Later tests also follow the exact scores kept beside the report
 * lines into the Bench Test summary.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FakeMainView.h"
#include "commands/Commands.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "report/Analysis.h"
#include "scaledown/Registry.h"
#include "timing/BenchTestRounds.h"

namespace {

// The length of the list, as the progress texts of the loop commands give it.
const std::string kListCount = std::to_string(kScaleDownFunctionCount);
// Where the loop commands over the list end.
constexpr int kLastItem = kScaleDownFunctionCount - 1;
// Bench Test runs the whole list once per item, each round followed by that item once more: 132
// runs for the eleven, each implementation twelve times.
constexpr int kBenchTestRounds = kScaleDownFunctionCount + 1;
constexpr int kBenchTestRuns = kScaleDownFunctionCount * kBenchTestRounds;
const std::string kBenchTestRunCount = std::to_string(kBenchTestRuns);

// Expected lines and events take their names from the table itself, so they follow a reordered
// list. Index has to lie between 0 and kLastItem.
std::string NameAt(int Index)
{
    return std::string(ScaleDownFunctions()[std::size_t(Index)].Name);
}
// The tag is worked out from the function itself, so an expected line carries the tag of this
// build instead of a character written into the test.
char TagAt(int Index)
{
    return AlignmentTag(ScaleDownFunctions()[std::size_t(Index)].Function);
}

// Reads the global selection and turns the function back into a name by comparing addresses.
// Nothing here comes from the view, so a test can tell a moved list selection from a changed
// implementation.
std::string SelectedName()
{
    for (const auto& entry : ScaleDownFunctions())
        if (entry.Function == SelectedScaleDown)
            return std::string(entry.Name);
    // The alignment variants are looked up after the list, so a function present in both is
    // reported under its list name.
    for (const auto& entry : AllAlignmentVariants())
        if (entry.Function == SelectedScaleDown)
            return std::string(entry.Name);
    return "(none)";
}

// Copies the report in its own order, so that one comparison covers the number, the order and the
// text of the lines, and a mismatch prints them all.
std::vector<std::string> LinesOf(const TReportLines& Report)
{
    std::vector<std::string> lines;
    for (int i = 0; i < Report.Count(); ++i) lines.push_back(Report.Strings(i));
    return lines;
}

// Keeps the matches in the order they were recorded, so the result can prove a sequence, such as
// blue before green, as well as a count or an absence.
std::vector<std::string> EventsStartingWith(const std::vector<std::string>& Events, const std::string& Prefix)
{
    std::vector<std::string> found;
    // With a start position of 0, rfind can match only at the beginning of the string, so this
    // tests for a prefix and does not find the text further on.
    std::copy_if(Events.begin(), Events.end(), std::back_inserter(found),
                 [&](const std::string& Event) { return Event.rfind(Prefix, 0) == 0; });
    return found;
}

// Matches the whole event text, unlike EventsStartingWith: "select 1" is not found by asking for
// "select".
bool Contains(const std::vector<std::string>& Events, const std::string& Event)
{
    return std::find(Events.begin(), Events.end(), Event) != Events.end();
}

// The commands over the fake view, with every service replaced by a recording fake.
class CommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The spread percentages are compared as text, such as "2.0", so the separator is fixed
        // before any command formats a number.
        convert::SetDecimalSeparator('.');
        // The view passes selection changes on to the commands: SetItemIndex in a test ends in the
        // click handler, which selects the implementation.
        view.Attach(commands);
        commands.SetRunFailureObserver([this](const TRunFailure& Failure) { failures.push_back(Failure); });
        commands.FormCreate();
        // FormCreate leaves events of its own in the fake. Clearing them last lets a test compare
        // the event list from its first entry.
        view.events.clear();
    }

    // Fills the report so that no line of a command fits any more.
    void FillReport()
    {
        // The filler is shorter than any line a command writes, as the names in the list are
        // longer than "Filler". Once it no longer fits, no result or failure line fits either.
        const std::string filler = MakeReportLine("Filler", '0', "1");
        // Counts each line as its text plus two characters and adds two attempts to pass the limit
        // despite the rounded-down division. A filler of 10 characters and a capacity of 1000
        // would give 1000 / 12 + 2 = 85 attempts.
        const std::size_t attempts = TReportLines::kCapacity / (filler.size() + 2) + 2;
        for (std::size_t i = 0; i < attempts; ++i) {
            try {
                commands.Report().Add(filler);
            } catch (const Exception&) {
                // The refused line is the expected way out; the report stays as full as it got.
                return;
            }
        }
        // A fatal failure returns from this helper only. The calling test is marked as failed but
        // still runs on.
        FAIL() << "the report took more than its capacity";
    }

    // The services call these members anew at each run, so a test may assign another function at
    // any time, even between two presses of the same button.
    std::function<double()> benchmark = [] { return 1.0; };
    std::function<bool()> validation = [] { return true; };
    TPriorityOutcome priority = TPriorityOutcome::Raised;
    std::vector<std::string> benchmarked;  // SelectedScaleDown at each RunBenchmark call
    std::vector<std::string> validated;    // SelectedScaleDown at each validation
    int priorityCalls = 0;
    // What the failure observer heard, in order. It is filled only by the callback set in SetUp.
    std::vector<TRunFailure> failures;

    // Members are built in the order of declaration and destroyed in reverse, so the view has to
    // stand before the commands that are constructed with it.
    TFakeMainView view;
    // The services are given by position: benchmark, priority, validation. Each one captures the
    // fixture and reads its members when called.
    TMainCommands commands{view, TCommandServices{
                                     [this] {
                                         // The name is logged before the replaceable function
                                         // runs, so a run that throws is still counted.
                                         benchmarked.push_back(SelectedName());
                                         return benchmark();
                                     },
                                     [this] {
                                         // Counted so that a test can tell one request per command
                                         // from one request per item.
                                         ++priorityCalls;
                                         return priority;
                                     },
                                     [this] {
                                         validated.push_back(SelectedName());
                                         return validation();
                                     },
                                 }};
};

TEST_F(CommandsTest, FormCreateEmptiesTheReportAndSelectsItemZero)
{
    // Changes the implementation behind the view's back, so that the return to item zero below
    // must come from FormCreate.
    SelectScaleDown(3);
    commands.Report().Add(MakeReportLine("ScaleDownJVXPas3", '0', "12"));
    // Written straight into the fake. It disappears only if FormCreate really sends empty fields
    // to the view.
    view.shownFields.FunctionName = "stale";

    commands.FormCreate();

    EXPECT_EQ(commands.Report().Count(), 0);
    EXPECT_EQ(SelectedName(), "ScaleDownWQZPas1");
    EXPECT_EQ(view.shownFields.FunctionName, "");
    EXPECT_EQ(view.shownFields.MaxSpreadColor, clInfoBk);
}

TEST_F(CommandsTest, SelectionWithoutAnItemRaisesAndKeepsTheImplementation)
{
    // Item 10 differs from the item that FormCreate selects, so a handler that fell back to item
    // zero would be noticed.
    view.SetItemIndex(10);
    // Setting the member directly moves the index without running the click handler, which the
    // test calls itself below.
    view.itemIndex = -1;
    try {
        commands.FunctionSelectionRadioGroupClick();
        FAIL() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Invalid Function Number");
    }
    EXPECT_EQ(SelectedName(), "ScaleDownJVXPas10");
}

TEST_F(CommandsTest, ValidateColoursTheIndicatorAndAppendsOneLine)
{
    // A validation that returns false and one that throws give the same colour and the same report
    // line. Only the thrown one reaches the failure observer, which is what failureMessage
    // separates.
    struct TCase {
        const char* name;
        std::function<bool()> validation;
        const char* finalColour;
        const char* outcome;
        const char* failureMessage;  // nullptr: the observer hears nothing
    };
    const TCase cases[] = {
        {"all four series pass", [] { return true; }, "colour green", "Passed", nullptr},
        {"a series fails", [] { return false; }, "colour red", "Failed", nullptr},
        {"the implementation raises", []() -> bool { throw Exception("ScaleFactor must be bigger than 1"); },
         "colour red", "Failed", "ScaleFactor must be bigger than 1"},
    };
    view.SetItemIndex(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands.Report().Clear();
        view.events.clear();
        failures.clear();
        // Replaced before the press; the service in the fixture picks it up at the next call.
        validation = c.validation;

        commands.ValidateButtonClick();

        const std::vector<std::string> expectedStart{"caption Validate=Running", "colour blue", "repaint"};
        // Three opening events, the final colour and the restored caption make five. The assertion
        // is fatal because the iterator arithmetic and back() below need those elements.
        ASSERT_GE(view.events.size(), 5u);
        EXPECT_EQ(std::vector<std::string>(view.events.begin(), view.events.begin() + 3), expectedStart);
        EXPECT_EQ(view.events.back(), "caption Validate=Validate");
        // Exactly two colour events are allowed, so an extra change between blue and the outcome
        // fails the test.
        EXPECT_EQ(EventsStartingWith(view.events, "colour"), (std::vector<std::string>{"colour blue", c.finalColour}));
        EXPECT_EQ(LinesOf(commands.Report()),
                  (std::vector<std::string>{MakeReportLine(NameAt(3), TagAt(3), c.outcome)}));
        EXPECT_TRUE(view.CaptionsAtRest());
        // The exception does not leave the handler: the press above returns normally, and the
        // message is found only with the observer.
        if (c.failureMessage) {
            ASSERT_EQ(failures.size(), 1u);
            EXPECT_EQ(failures[0].Command, TCommandButton::Validate);
            EXPECT_EQ(failures[0].FunctionName, NameAt(3));
            EXPECT_EQ(failures[0].Message, c.failureMessage);
        } else {
            EXPECT_TRUE(failures.empty());
        }
    }
}

TEST_F(CommandsTest, ValidateAllValidatesEveryItemInListOrder)
{
    // Evaluated during the run, when the loop has already selected the item, so just item 4 fails.
    // The items after it must still be validated.
    validation = [] { return SelectedName() != "ScaleDownJVXPas4"; };

    commands.ValidateAllButtonClick();

    std::vector<std::string> expectedLines;
    for (int i = 0; i < kScaleDownFunctionCount; ++i)
        expectedLines.push_back(MakeReportLine(NameAt(i), TagAt(i), i == 4 ? "Failed" : "Passed"));
    EXPECT_EQ(LinesOf(commands.Report()), expectedLines);
    std::vector<std::string> expectedValidated;
    for (int i = 0; i < kScaleDownFunctionCount; ++i) expectedValidated.push_back(NameAt(i));
    EXPECT_EQ(validated, expectedValidated);

    // Item 0 was already selected, so only items 1 to the last ran the click handler.
    EXPECT_FALSE(Contains(view.events, "select 0"));
    // Eleven items give ten select events, as the loop starts on the item that is already
    // selected.
    EXPECT_EQ(EventsStartingWith(view.events, "select").size(), std::size_t(kLastItem));
    EXPECT_EQ(view.itemIndex, kLastItem);
    EXPECT_EQ(SelectedName(), NameAt(kLastItem));
    // The indicator shows the last item's result; the failure of item 4 does not stay on show.
    EXPECT_EQ(view.validationColor, clGreen);

    EXPECT_EQ(view.events.front(), "caption ValidateAll=Running");
    EXPECT_EQ(view.events[1], "repaint");
    EXPECT_TRUE(Contains(view.events, "progress Validate All: 3 of " + kListCount + " (ScaleDownJVXPas2)"));
    EXPECT_EQ(view.progress, "");
    EXPECT_TRUE(view.CaptionsAtRest());
}

TEST_F(CommandsTest, BenchmarkRecordsTheRoundedScore)
{
    struct TCase {
        double score;
        const char* recorded;
    };
    // Halves go to the even neighbour: 2.5 becomes 2 while 3.5 becomes 4, and 123456.5 becomes
    // 123456. Zero is still a valid score, whereas a negative one is refused in the next test.
    const TCase cases[] = {{2.5, "2"}, {3.5, "4"}, {0.4, "0"}, {0.0, "0"}, {123456.5, "123456"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.score);
        // Without this the second case would have two lines of the same function, and the analysis
        // would find a spread and send more events.
        commands.Report().Clear();
        view.events.clear();
        benchmark = [&] { return c.score; };

        commands.BenchmarkButtonClick();

        // On a report of one line the analyses find nothing; there is no repaint before the run.
        const std::vector<std::string> expectedEvents{"caption Benchmark=Running", std::string("runtime ") + c.recorded,
                                                      "fields", "caption Benchmark=Benchmark"};
        // The complete list is compared, so a repaint or a second "fields" event would fail here.
        EXPECT_EQ(view.events, expectedEvents);
        EXPECT_EQ(LinesOf(commands.Report()),
                  (std::vector<std::string>{MakeReportLine(NameAt(0), TagAt(0), c.recorded)}));
    }
}

TEST_F(CommandsTest, FailedBenchmarkWritesTheFailureLineAndKeepsTheRuntime)
{
    struct TCase {
        const char* name;
        std::function<double()> benchmark;
        const char* message;
    };
    // The two cases fail at different points: in the first the benchmark itself throws, in the
    // second it returns normally and the score is rejected when it is recorded.
    const TCase cases[] = {
        {"the harness raises", []() -> double { throw Exception("Tick counter wrapped around"); },
         "Tick counter wrapped around"},
        {"the score cannot be recorded", [] { return -3.0; }, "Benchmark score out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands.Report().Clear();
        failures.clear();
        // A good run first leaves a runtime of 7 and one line, so that the failed run has
        // something it could wrongly overwrite.
        benchmark = [] { return 7.0; };
        commands.BenchmarkButtonClick();
        view.events.clear();
        benchmark = c.benchmark;

        commands.BenchmarkButtonClick();

        // Neither a runtime nor a "fields" event appears: after a failed run the view gets nothing
        // but its caption back.
        EXPECT_EQ(view.events, (std::vector<std::string>{"caption Benchmark=Running", "caption Benchmark=Benchmark"}));
        EXPECT_EQ(view.runtimeText, "7");
        EXPECT_EQ(LinesOf(commands.Report()),
                  (std::vector<std::string>{MakeReportLine(NameAt(0), TagAt(0), "7"),
                                            MakeReportLine(NameAt(0), TagAt(0), "Failed\t9999")}));
        // The list was cleared before the good run, so a size of one also shows that the good run
        // reported nothing.
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].Command, TCommandButton::Benchmark);
        EXPECT_EQ(failures[0].Message, c.message);
    }
}

TEST_F(CommandsTest, BenchmarkShowsEachNewMaximumAndTheFinalFields)
{
    // One score per press. The lambda refers to locals of this test, so the commands may call it
    // only while the test body runs, and no more than twice.
    const double scores[] = {99, 101};
    int run = 0;
    benchmark = [&] { return scores[run++]; };
    commands.BenchmarkButtonClick();
    view.events.clear();

    commands.BenchmarkButtonClick();

    // 99 and 101 are 2 % apart: green. The new maximum is shown and painted before the end.
    EXPECT_EQ(view.shownFields.MaxSpreadBenchPercentage, "2.0");
    EXPECT_EQ(view.shownFields.MaxSpreadColor, clGreen);
    EXPECT_EQ(view.shownFields.FunctionName, NameAt(0));
    // Finds the first "fields" event, the one for the new maximum. The final one is checked from
    // the other end of the list, so together they show that the fields are sent twice.
    const auto newMaximum = std::find(view.events.begin(), view.events.end(), "fields");
    ASSERT_NE(newMaximum, view.events.end());
    // Guards the read of the following element.
    ASSERT_NE(newMaximum + 1, view.events.end());
    EXPECT_EQ(*(newMaximum + 1), "repaint");
    EXPECT_EQ(view.events.end()[-2], "fields");
    EXPECT_EQ(view.events.back(), "caption Benchmark=Benchmark");
}

TEST_F(CommandsTest, BenchTestRunsEveryItemTwelveTimesInTheRunOrder)
{
    // Rising scores keep the sorted report in run order.
    double nextScore = 0;
    // Returns 1, 2, 3 and so on, which makes the score of a line the one-based number of its run.
    benchmark = [&] { return nextScore += 1; };

    commands.BenchTestButtonClick();

    // Each pass gives items 0 to 10 and then item i again: the first pass ends with a second run
    // of item 0, the next with a second run of item 1. Run 17 is therefore item 4 in the second
    // pass.
    std::vector<std::string> expectedRuns;
    for (int i = 0; i < kScaleDownFunctionCount; ++i) {
        for (int j = 0; j < kScaleDownFunctionCount; ++j) expectedRuns.push_back(NameAt(j));
        expectedRuns.push_back(NameAt(i));
    }
    EXPECT_EQ(benchmarked, expectedRuns);
    ASSERT_EQ(commands.Report().Count(), kBenchTestRuns);
    for (int run = 0; run < kBenchTestRuns; ++run) {
        SCOPED_TRACE(run);
        // Maps the name back to its list index, which NameAt and TagAt need. The names come from
        // the list, so the lookup has a result.
        const int item = *FindScaleDown(expectedRuns[std::size_t(run)]);
        EXPECT_EQ(commands.Report().Strings(run), MakeReportLine(NameAt(item), TagAt(item), std::to_string(run + 1)));
    }
    // One run in each of the eleven passes and one extra run at the end of its own pass make
    // twelve.
    for (int i = 0; i < kScaleDownFunctionCount; ++i)
        EXPECT_EQ(std::count(benchmarked.begin(), benchmarked.end(), NameAt(i)), kBenchTestRounds);

    EXPECT_EQ(view.itemIndex, kLastItem);
    EXPECT_EQ(SelectedName(), NameAt(kLastItem));
    EXPECT_EQ(view.events.front(), "caption BenchTest=Running");
    EXPECT_TRUE(Contains(view.events, "progress Bench Test: run 17 of " + kBenchTestRunCount));
    EXPECT_EQ(view.progress, "");
    EXPECT_TRUE(view.CaptionsAtRest());
}

TEST_F(CommandsTest, BenchTestOverTheAlignmentVariantsRunsTheFourOfTheCurrentItemFiveTimesEach)
{
    view.SetItemIndex(10);
    view.alignmentVariants = true;
    // SetItemIndex above recorded a selection event of its own. It has to go, because the test
    // later demands that no such event occurred.
    view.events.clear();
    double nextScore = 0;
    benchmark = [&] { return nextScore += 1; };

    commands.BenchTestButtonClick();

    const auto variants = AlignmentVariants(10);
    // The same scheme as over the list, with four entries: a b c d a, then a b c d b, and so on,
    // which makes 4 * 5 = 20 runs ending with d.
    std::vector<std::string> expectedRuns;
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) expectedRuns.push_back(std::string(variants[std::size_t(j)].Name));
        expectedRuns.push_back(std::string(variants[std::size_t(i)].Name));
    }
    EXPECT_EQ(benchmarked, expectedRuns);
    ASSERT_EQ(commands.Report().Count(), 20);
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        const std::string& name = expectedRuns[std::size_t(run)];
        // A variant's name is not looked up by list index, so its tag is taken from the entry
        // found by name.
        EXPECT_EQ(commands.Report().Strings(run),
                  MakeReportLine(name, AlignmentTag(FindScaleDownEntry(name)->Function), std::to_string(run + 1)));
    }
    // The widest pair of variant lines is the first run (a, 1) against the last (d, 20): 19 over
    // their mean of 10.5.
    EXPECT_EQ(commands.Fields().AlignMaxSpreadBenchPercentage, "181.0");
    EXPECT_EQ(commands.Fields().AlignFunctionName1, "ScaleDownJVXPas10a");
    EXPECT_EQ(commands.Fields().AlignFunctionName2, "ScaleDownJVXPas10d");
    EXPECT_EQ(view.shownFields.AlignFunctionName2, "ScaleDownJVXPas10d");

    // The list's selection never moved, and the implementation under test is its item again.
    EXPECT_TRUE(EventsStartingWith(view.events, "select").empty());
    EXPECT_EQ(view.itemIndex, 10);
    EXPECT_EQ(SelectedName(), "ScaleDownJVXPas10");
    EXPECT_TRUE(Contains(view.events, "progress Bench Test: run 7 of 20"));
    EXPECT_EQ(view.progress, "");
    EXPECT_TRUE(view.CaptionsAtRest());
}

TEST_F(CommandsTest, BenchTestOverTheVariantsPutsTheSelectionBackWhenAFullReportStopsIt)
{
    view.SetItemIndex(3);
    view.alignmentVariants = true;
    // With no room left, the very first result cannot be written, and the command ends by an
    // exception in the middle of its loop.
    FillReport();
    try {
        commands.BenchTestButtonClick();
        // Not fatal, so the checks on the selection and the captions still run when the exception
        // is missing.
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "RichEdit line insertion error");
    }
    // The run comes before its line is written, so one variant was benchmarked before the full
    // report stopped the loop.
    EXPECT_EQ(benchmarked, std::vector<std::string>{"ScaleDownJVXPas3a"});
    // Variant a of item 3 was under test when the exception left the loop; the item itself has to
    // be selected again even on that path.
    EXPECT_EQ(SelectedName(), "ScaleDownJVXPas3");
    EXPECT_TRUE(view.CaptionsAtRest());
}

TEST_F(CommandsTest, BenchTestOverTheVariantsOfAnItemWithoutThemRunsNothing)
{
    // Gives the selected item a variant's name in the view only. The message below repeats this
    // text, so the command looks for variants by the name in the view's list.
    view.items[0] = "ScaleDownJVXPas3b";
    view.alignmentVariants = true;
    try {
        commands.BenchTestButtonClick();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "ScaleDownJVXPas3b has no alignment variants");
    }
    // The refusal comes before the first run, so there is neither a benchmark nor a report line.
    EXPECT_TRUE(benchmarked.empty());
    EXPECT_EQ(commands.Report().Count(), 0);
    EXPECT_TRUE(view.CaptionsAtRest());
}

TEST_F(CommandsTest, SpreadTestBenchmarksTheSelectedItemTwentyTimes)
{
    view.SetItemIndex(4);
    view.events.clear();
    // The increment happens before the return, so the first score is 11 and line number run holds
    // 11 + run.
    double nextScore = 10;
    benchmark = [&] { return nextScore += 1; };

    commands.SpreadTestButtonClick();

    EXPECT_EQ(benchmarked, std::vector<std::string>(20, NameAt(4)));
    ASSERT_EQ(commands.Report().Count(), 20);
    for (int run = 0; run < 20; ++run)
        EXPECT_EQ(commands.Report().Strings(run), MakeReportLine(NameAt(4), TagAt(4), std::to_string(11 + run)));
    EXPECT_TRUE(EventsStartingWith(view.events, "select").empty());
    EXPECT_EQ(view.itemIndex, 4);
    EXPECT_TRUE(Contains(view.events, "progress Spread Test: 5 of 20"));
    EXPECT_EQ(view.progress, "");
    EXPECT_TRUE(view.CaptionsAtRest());
}

TEST_F(CommandsTest, BenchmarkAllFollowsThePriorityOutcome)
{
    struct TCase {
        TPriorityOutcome outcome;
        const char* name;
        std::size_t runs;
        std::size_t notices;
        bool raises;
    };
    // Missing permission is tolerated and ends in one notice for the whole command; any other
    // failure stops it before the first run.
    const TCase cases[] = {
        {TPriorityOutcome::Raised, "raised", kScaleDownFunctionCount, 0, false},
        {TPriorityOutcome::NotPermitted, "not permitted: runs at normal priority and says so once",
         kScaleDownFunctionCount, 1, false},
        {TPriorityOutcome::Failed, "failed: nothing is benchmarked", 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands.FormCreate();
        // The case before may have left the list at the last item, so each case starts from item
        // zero again.
        view.SetItemIndex(0);
        view.events.clear();
        view.notices.clear();
        benchmarked.clear();
        priorityCalls = 0;
        priority = c.outcome;

        if (c.raises) {
            try {
                commands.BenchmarkAllButtonClick();
                ADD_FAILURE() << "no exception";
            } catch (const Exception& error) {
                EXPECT_EQ(error.Message(), kPriorityFailedMessage);
            }
        } else {
            commands.BenchmarkAllButtonClick();
        }

        // The priority is requested once per command, not once per item, and also when the request
        // fails.
        EXPECT_EQ(priorityCalls, 1);
        EXPECT_EQ(benchmarked.size(), c.runs);
        EXPECT_EQ(std::size_t(commands.Report().Count()), c.runs);
        EXPECT_EQ(view.notices.size(), c.notices);
        if (c.notices) {
            EXPECT_EQ(view.notices[0], kPriorityNotPermittedNotice);
        }
        // These checks hold for the failing case too: the caption changes before the priority is
        // requested, and it is restored when the exception leaves the command.
        EXPECT_EQ(view.events.front(), "caption BenchmarkAll=Running");
        EXPECT_EQ(view.events[1], "repaint");
        EXPECT_TRUE(view.CaptionsAtRest());
        EXPECT_EQ(view.progress, "");
        // Progress and a moved selection can be expected only where items were run.
        if (c.runs) {
            EXPECT_TRUE(Contains(view.events, "progress Benchmark All: 3 of " + kListCount + " (ScaleDownJVXPas2)"));
            EXPECT_EQ(view.itemIndex, kLastItem);
        }
    }
}

TEST_F(CommandsTest, FullReportStopsTheCommandAndRestoresEveryCaption)
{
    struct TCase {
        const char* name;
        void (TMainCommands::*command)();
        std::size_t validations;
        std::size_t benchmarks;
    };
    // Every command gets through one run: the result of that run is the first line that does not
    // fit, so the loop commands never reach a second item.
    const TCase cases[] = {
        {"Validate", &TMainCommands::ValidateButtonClick, 1, 0},
        {"Validate All", &TMainCommands::ValidateAllButtonClick, 1, 0},
        {"Benchmark", &TMainCommands::BenchmarkButtonClick, 0, 1},
        {"Benchmark All", &TMainCommands::BenchmarkAllButtonClick, 0, 1},
        {"Bench Test", &TMainCommands::BenchTestButtonClick, 0, 1},
        {"Spread Test", &TMainCommands::SpreadTestButtonClick, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the report that the preceding case filled, so that FillReport starts from
        // nothing.
        commands.FormCreate();
        FillReport();
        const int filled = commands.Report().Count();
        validated.clear();
        benchmarked.clear();
        failures.clear();
        // A value other than the coming score of 3, so that an update of the runtime can be seen.
        view.runtimeText = "5";
        benchmark = [] { return 3.0; };

        try {
            (commands.*c.command)();
            ADD_FAILURE() << "no exception";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), "RichEdit line insertion error");
        }

        EXPECT_EQ(validated.size(), c.validations);
        EXPECT_EQ(benchmarked.size(), c.benchmarks);
        // Neither the result nor the failure line got in, and no earlier line was lost.
        EXPECT_EQ(commands.Report().Count(), filled);
        EXPECT_TRUE(view.CaptionsAtRest());
        EXPECT_EQ(view.progress, "");
        // The failed append of the result itself reached the observer before the failure line.
        ASSERT_EQ(failures.size(), 1u);
        // Writing the result fails and is reported to the observer. Writing the failure line then
        // fails as well, and that exception leaves the command, which is why the observer heard
        // only one.
        EXPECT_EQ(failures[0].Message, "RichEdit line insertion error");
        if (c.validations) {
            // The validation function returned true; the indicator is red because the result could
            // not be recorded.
            EXPECT_EQ(view.validationColor, clRed);
        }
        if (c.benchmarks) {
            // The runtime reached the view before the line was added, so it shows the new score
            // although the report refused it.
            EXPECT_EQ(view.runtimeText, "3");
        }
    }
}

TEST_F(CommandsTest, AStopRequestEndsALoopCommandAfterTheRunInProgress)
{
    struct TCase {
        const char* name;
        void (TMainCommands::*command)();
        bool validates;
        int runs;
        int stopDuringRun;  // 1-based; 0: asked before the command starts
        int expectedRuns;
        std::string expectedProgress;
    };
    // The run in progress is finished and recorded, so a request during run 3 leaves 3 lines. A
    // request during run 132 of 132 leaves no stop text, because no run was cut off.
    const TCase cases[] = {
        {"Validate All", &TMainCommands::ValidateAllButtonClick, true, kScaleDownFunctionCount, 3, 3,
         "Validate All stopped after 3 of " + kListCount + " runs"},
        {"Benchmark All", &TMainCommands::BenchmarkAllButtonClick, false, kScaleDownFunctionCount, 1, 1,
         "Benchmark All stopped after 1 of " + kListCount + " runs"},
        {"Bench Test", &TMainCommands::BenchTestButtonClick, false, kBenchTestRuns, 45, 45,
         "Bench Test stopped after 45 of " + kBenchTestRunCount + " runs"},
        {"Spread Test", &TMainCommands::SpreadTestButtonClick, false, 20, 7, 7,
         "Spread Test stopped after 7 of 20 runs"},
        {"a request during the last run leaves nothing to stop", &TMainCommands::BenchTestButtonClick, false,
         kBenchTestRuns, kBenchTestRuns, kBenchTestRuns, ""},
        {"a request made before the command is dropped", &TMainCommands::SpreadTestButtonClick, false, 20, 0, 20, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        commands.FormCreate();
        view.SetItemIndex(0);
        view.events.clear();
        int calls = 0;
        // The request arrives while the run is under way, as a key press reaches a running command.
        const auto run = [&] {
            // The count starts at 1, so a stopDuringRun of 0 never matches here and is handled
            // before the command starts.
            if (++calls == c.stopDuringRun)
                commands.RequestStop();
        };
        // Scores run through 101 to 106 and back to 100, so they do not arrive in ascending order
        // and the sorting check below has something to prove.
        benchmark = [&] {
            run();
            return 100.0 + calls % 7;
        };
        validation = [&] {
            run();
            return true;
        };
        if (c.stopDuringRun == 0)
            commands.RequestStop();

        (commands.*c.command)();

        EXPECT_EQ(calls, c.expectedRuns);
        ASSERT_EQ(commands.Report().Count(), c.expectedRuns);
        EXPECT_EQ(view.progress, c.expectedProgress);
        EXPECT_TRUE(view.CaptionsAtRest());
        if (!c.validates) {
            // Sorted and analysed as after any run: the fields are what the report gives.
            for (int i = 1; i < commands.Report().Count(); ++i)
                EXPECT_LE(std::stoi(std::string(LastFieldOf(commands.Report().Strings(i - 1)))),
                          std::stoi(std::string(LastFieldOf(commands.Report().Strings(i)))));
            // Computed afresh from the finished report by the same analysis functions, so the
            // comparison shows that a stopped command still ends with sorting and analysis.
            TAnalysisFields expected;
            MaxSpread(commands.Report(), expected);
            AlignmentSpread(commands.Report(), expected);
            EXPECT_EQ(view.shownFields.MaxSpreadBenchPercentage, expected.MaxSpreadBenchPercentage);
            EXPECT_EQ(view.shownFields.FunctionName, expected.FunctionName);
            EXPECT_EQ(view.shownFields.AlignMaxSpreadBenchPercentage, expected.AlignMaxSpreadBenchPercentage);
        }
    }
}

TEST_F(CommandsTest, CleanResultsKeepsTheFirstLineOfEachFunctionAndReanalyses)
{
    // Leave a spread on show first, so that the re-analysis visibly empties it.
    const double scores[] = {99, 101};
    int run = 0;
    benchmark = [&] { return scores[run++]; };
    commands.BenchmarkButtonClick();
    commands.BenchmarkButtonClick();
    ASSERT_EQ(view.shownFields.MaxSpreadBenchPercentage, "2.0");
    // Clears the report directly and not through the button, which leaves the old fields on show
    // for the command to replace.
    commands.Report().Clear();
    for (const char* line : {"A\t0\t5", "B\t0\t7", "A\t0\t3"}) commands.Report().Add(line);

    commands.CleanResultsButtonClick();

    // The first line of A stays although its later line has the lower score of 3: position
    // decides, not the score.
    EXPECT_EQ(LinesOf(commands.Report()), (std::vector<std::string>{"A\t0\t5", "B\t0\t7"}));
    // One line per function leaves no pair to compare, so the fields become empty.
    EXPECT_EQ(view.shownFields.MaxSpreadBenchPercentage, "");
    EXPECT_EQ(view.shownFields.FunctionName, "");
    EXPECT_EQ(view.shownFields.MaxSpreadColor, clInfoBk);
}

TEST_F(CommandsTest, ClearEmptiesTheReportAndKeepsTheAnalysisFields)
{
    // The difference is taken over the mean: 10 / 105 is 9.5 %, which is red, where the 2 % of 99
    // and 101 was green.
    const double scores[] = {100, 110};
    int run = 0;
    benchmark = [&] { return scores[run++]; };
    commands.BenchmarkButtonClick();
    commands.BenchmarkButtonClick();
    // A copy, so the starting state is pinned down before the button is pressed.
    const TAnalysisFields before = commands.Fields();
    ASSERT_EQ(before.MaxSpreadBenchPercentage, "9.5");
    ASSERT_EQ(before.MaxSpreadColor, clRed);
    view.events.clear();

    commands.ClearButtonClick();

    EXPECT_EQ(commands.Report().Count(), 0);
    EXPECT_EQ(commands.Fields().MaxSpreadBenchPercentage, "9.5");
    EXPECT_EQ(commands.Fields().FunctionName, NameAt(0));
    EXPECT_EQ(commands.Fields().MaxSpreadColor, clRed);
    // Clear does not send the fields to the view again, so the last analysis stays visible over an
    // empty report.
    EXPECT_FALSE(Contains(view.events, "fields"));
    EXPECT_EQ(view.itemIndex, 0);
}

}  // namespace

namespace {

TEST(CommandServices, AnEmptyServiceIsTheRealOne)
{
    TFakeMainView view;
    // Only the benchmark is replaced, with a fixed score. The validation stays empty, so the
    // command has to supply its own.
    TCommandServices services;
    services.RunBenchmark = [] { return 6.0; };
    TMainCommands commands(view, services);
    view.Attach(commands);
    commands.FormCreate();

    // The real series: the block average already differs on the 1 x 1 unit scale.
    commands.ValidateButtonClick();
    commands.BenchmarkButtonClick();

    // The test is about which lines are present, so their order after the benchmark is left open.
    EXPECT_THAT(LinesOf(commands.Report()),
                ::testing::UnorderedElementsAre(MakeReportLine("ScaleDownWQZPas1", TagAt(0), "Failed"),
                                                MakeReportLine("ScaleDownWQZPas1", TagAt(0), "6")));
    EXPECT_EQ(view.runtimeText, "6");
}

}  // namespace

namespace {

// Item i's time is 30 + i score units in every round, times a factor that changes from round to
// round (a machine that slows down and speeds up): the ratio of two items is the same in every
// round, and only pairing runs of one round gives it exactly.
double RoundScore(int Item, int Round)
{
    // (Round * 7) % 5 gives 0, 2, 4, 1, 3 and repeats, so the factors are 1.00, 1.10, 1.20, 1.05
    // and 1.15. Item 2 in round 1 scores 32 * 1.10 = 35.2, while its ratio to item 1 stays 32 / 31
    // in every round.
    return (30.0 + Item) * (1.0 + 0.05 * ((Round * 7) % 5));
}

}  // namespace

TEST_F(CommandsTest, BenchTestKeepsEachRunsExactScoreAndRoundSoThatItsRoundsPairHoweverTheReportIsSorted)
{
    // Counts the runs of each name. The value before the increment is the zero-based round, so the
    // extra run of item 0 at the end of the first pass already belongs to its round 1.
    std::map<std::string, int> runsOf;
    benchmark = [&] {
        const int item = *FindScaleDown(SelectedName());
        return RoundScore(item, runsOf[SelectedName()]++);
    };
    commands.BenchTestButtonClick();

    // A reference to the live report, so the later summaries see the second Bench Test, the
    // cleaning and the clearing.
    const TReportLines& report = commands.Report();
    ASSERT_EQ(report.Count(), kBenchTestRuns);
    for (int line = 0; line < report.Count(); ++line) {
        SCOPED_TRACE(report.Strings(line));
        const TLineRecord& record = report.Record(line);
        // Sorting has mixed the runs, so the item is read from the line and the round from its
        // record.
        const int item = *FindScaleDown(std::string(FunctionNameOf(report.Strings(line))));
        ASSERT_TRUE(record.ExactScore.has_value());
        EXPECT_EQ(record.BenchTest, 1);
        // Compared without tolerance: the record has to keep the unrounded score and the right
        // round even after its line was moved.
        EXPECT_EQ(*record.ExactScore, RoundScore(item, record.Round));
        // The line holds the exact score rounded, as it always did.
        EXPECT_EQ(std::string(LastFieldOf(report.Strings(line))),
                  std::to_string(RoundBenchmarkScore(*record.ExactScore)));
        EXPECT_GE(record.Run, 0);
    }

    const std::optional<TBenchTestSummary> summary = SummarizeBenchTest(report, "ScaleDownJVXPas1");
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->BenchTests, 1);
    EXPECT_EQ(summary->Rounds, kBenchTestRounds);
    ASSERT_EQ(int(summary->Summary.Implementations.size()), kScaleDownFunctionCount);
    const int baseline = *FindScaleDown("ScaleDownJVXPas1");
    EXPECT_EQ(summary->Summary.Baseline, baseline);
    for (int item = 0; item < kScaleDownFunctionCount; ++item) {
        SCOPED_TRACE(item);
        const TImplementationSummary& implementation = summary->Summary.Implementations[std::size_t(item)];
        EXPECT_EQ(implementation.Name, NameAt(item));  // in the list's order, not the report's
        if (item == baseline) {
            EXPECT_TRUE(implementation.IsBaseline);
            continue;
        }
        ASSERT_TRUE(implementation.Ratio.has_value());
        // Scores are times, so a ratio below 1 means faster than the baseline. Against item 1,
        // item 0 gives 30 / 31, about 0.968, and item 10 gives 40 / 31, about 1.290.
        EXPECT_NEAR(implementation.Ratio->Ratio.Value, (30.0 + item) / (30.0 + baseline), 1e-12);
        // The same ratio in every round, so the interval is narrow and the verdict clear.
        EXPECT_NE(implementation.Ratio->Verdict, statistics::TVerdict::NoClearDifference);
        EXPECT_EQ(implementation.Ratio->Verdict,
                  item < baseline ? statistics::TVerdict::Faster : statistics::TVerdict::Slower);
    }

    // A second Bench Test adds its rounds to the first's.
    runsOf.clear();
    // The counters were reset, so this series starts at round 0 again. Its records stay apart by
    // their Bench Test number, and the summary counts 24 rounds.
    commands.BenchTestButtonClick();
    const std::optional<TBenchTestSummary> both = SummarizeBenchTest(report, "ScaleDownWQZPas1");
    ASSERT_TRUE(both.has_value());
    EXPECT_EQ(both->BenchTests, 2);
    EXPECT_EQ(both->Rounds, 2 * kBenchTestRounds);
    EXPECT_EQ(both->Summary.Baseline, 0);

    // Clean Results keeps the fastest line of each: only a round whose runs were all kept (here
    // the first, where every implementation was fastest) can still pair.
    commands.CleanResultsButtonClick();
    const std::optional<TBenchTestSummary> cleaned = SummarizeBenchTest(report, "ScaleDownJVXPas1");
    // No summary at all is accepted as well, because the kept lines need not share a round.
    EXPECT_TRUE(!cleaned || cleaned->Rounds <= 1);
    EXPECT_EQ(report.Count(), kScaleDownFunctionCount);
    commands.ClearButtonClick();
    // Without any Bench Test lines the summary is empty instead of holding zero rounds.
    EXPECT_FALSE(SummarizeBenchTest(report, "ScaleDownJVXPas1").has_value());
}

TEST_F(CommandsTest, ABenchTestRunThatFailsLeavesItsImplementationWithoutARatioAndTheOthersPaired)
{
    std::map<std::string, int> runsOf;
    benchmark = [&] {
        const int item = *FindScaleDown(SelectedName());
        // Incremented before the possible throw, so the rounds of item 3 after the failure keep
        // their right numbers.
        const int round = runsOf[SelectedName()]++;
        // One failure in the twelve runs of item 3. The command carries on to the end, and that
        // single failure is enough to leave the item without a ratio.
        if (item == 3 && round == 4)
            throw Exception("Destination Bitmap to small");
        return RoundScore(item, round);
    };
    commands.BenchTestButtonClick();
    const std::optional<TBenchTestSummary> summary = SummarizeBenchTest(commands.Report(), "ScaleDownJVXPas1");
    ASSERT_TRUE(summary.has_value());
    EXPECT_EQ(summary->Rounds, kBenchTestRounds);
    const TImplementationSummary& failed = summary->Summary.Implementations[3];
    EXPECT_FALSE(failed.Error.empty());
    EXPECT_FALSE(failed.Ratio.has_value());
    EXPECT_EQ(DescribeVerdict(failed), "-");
    // An implementation that did not fail is still paired with the baseline.
    EXPECT_TRUE(summary->Summary.Implementations[2].Ratio.has_value());
    // A baseline of no such name leaves the choice to the summary.
    EXPECT_TRUE(SummarizeBenchTest(commands.Report(), "NoSuchName").has_value());
}

TEST_F(CommandsTest, RunsOfOtherCommandsAreNoRoundsOfBenchTest)
{
    // Both commands fill the report with scored lines, 11 and 20 of them, so the missing summary
    // cannot be due to missing scores.
    commands.BenchmarkAllButtonClick();
    commands.SpreadTestButtonClick();
    EXPECT_FALSE(SummarizeBenchTest(commands.Report(), "ScaleDownJVXPas1").has_value());
    for (int line = 0; line < commands.Report().Count(); ++line) {
        // Bench Tests are numbered from 1, so 0 marks a line written by another command. The exact
        // score is kept for those lines too.
        EXPECT_EQ(commands.Report().Record(line).BenchTest, 0);
        EXPECT_TRUE(commands.Report().Record(line).ExactScore.has_value());
    }
}
