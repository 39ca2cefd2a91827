// The benchmark commands from the main window: scores, loops, progress and the priority
// notice.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QStringList>
#include <map>
#include <string>
#include <vector>

#include "MainFormFixture.h"
#include "ModalBoxes.h"
#include "report/Analysis.h"

namespace {

// Clicks the main window's benchmark buttons and checks the report lines, result fields, progress
// label and notices they leave behind. The first test builds the window with its own services, so
// its score is real and only the score's form can be checked. The others use the fixture, whose
// fake hands out fake.Scores in turn and then repeats the last one. The fake reads its members at
// each call, so a test can set them after the window exists, as long as it does so before the
// click. DuringRun is called before a score is handed out, which lets a test look at the window in
// mid-command.
TEST(MainFormRealTest, ABenchmarkOfTheFirstImplementationRecordsItsScore)
{
    TMainForm form;
    form.BenchmarkButton->click();
    ASSERT_EQ(form.Commands().Report().Count(), 1);
    const std::string line = form.Commands().Report().Strings(0);
    // No item is chosen first, so a new window has to start on entry 0. The tag is a single
    // character, made into a string here so that the tab-separated fields can be joined.
    const std::string prefix =
        "ScaleDownWQZPas1\t" + std::string(1, AlignmentTag(ScaleDownFunctions()[0].Function)) + "\t";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    const std::string score = line.substr(prefix.size());
    EXPECT_FALSE(score.empty());
    // The score differs from run to run, so only digits are required, which rules out a decimal
    // point, a sign or a fourth field.
    EXPECT_EQ(score.find_first_not_of("0123456789"), std::string::npos) << line;
    EXPECT_EQ(form.RuntimeEdit->text().toStdString(), score);
    EXPECT_EQ(form.BenchmarkButton->text(), "Benchmark");
}

TEST_F(MainFormTest, BenchmarkShowsTheScoreAndTheSpreadOfRepeatedRuns)
{
    fake.Scores = {100.5, 99, 101};
    form->BenchmarkButton->click();
    EXPECT_EQ(form->RuntimeEdit->text(), "100");  // halves to the even neighbour
    EXPECT_EQ(form->ReportRichEdit->toPlainText().toStdString(), "ScaleDownWQZPas1\t" + Tag() + "\t100");

    // Without the clear, the line of 100 would stay in the report. The fake's position is not
    // reset, so the next two clicks get 99 and 101.
    form->Commands().ClearButtonClick();
    form->BenchmarkButton->click();
    form->BenchmarkButton->click();
    EXPECT_EQ(form->RuntimeEdit->text(), "101");
    EXPECT_EQ(form->ReportRichEdit->toPlainText().toStdString(),
              "ScaleDownWQZPas1\t" + Tag() + "\t99\nScaleDownWQZPas1\t" + Tag() + "\t101");
    // The difference of 2 between 99 and 101, taken against their mean of 100, gives 2.0 percent.
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "2.0");
    EXPECT_EQ(form->FunctionNameEdit->text(), "ScaleDownWQZPas1");
    EXPECT_EQ(BaseColor(form->MaxSpreadBenchPercentageEdit), ToQColor(clGreen));
    EXPECT_EQ(form->BenchmarkButton->text(), "Benchmark");
}

TEST_F(MainFormTest, BenchTestWithAlignmentVariantsRunsTheFourOfTheSelectedItemAndFillsTheAlignmentFields)
{
    // The default score of 100 has to go first. Left in front, it would shift the others by one,
    // and the twentieth run would score 118 instead of 119.
    fake.Scores.clear();
    for (int run = 0; run < 20; ++run) fake.Scores.push_back(100 + run);
    std::vector<QString> progressAtRun;
    fake.DuringRun = [&] { progressAtRun.push_back(form->ProgressLabel->text()); };
    // Buttons count from zero, so 10 is the eleventh item, ScaleDownJVXPas10, whose variants a to
    // d are expected below.
    form->FunctionSelectionButtons->button(10)->click();
    form->AlignmentVariantsCheckBox->click();
    ASSERT_TRUE(form->AlignmentVariantsChecked());

    form->BenchTestButton->click();

    const TReportLines& report = form->Commands().Report();
    ASSERT_EQ(report.Count(), 20);
    std::map<std::string, int> runsOf;
    for (int i = 0; i < report.Count(); ++i) ++runsOf[std::string(FunctionNameOf(report.Strings(i)))];
    EXPECT_EQ(runsOf, (std::map<std::string, int>{{"ScaleDownJVXPas10a", 5},
                                                  {"ScaleDownJVXPas10b", 5},
                                                  {"ScaleDownJVXPas10c", 5},
                                                  {"ScaleDownJVXPas10d", 5}}));
    EXPECT_EQ(form->ReportRichEdit->toPlainText().split('\n').size(), 20);
    // First run a at 100 against the last, d at 119.
    EXPECT_EQ(form->AlignMaxSpreadBenchPercentageEdit->text(), "17.4");
    EXPECT_EQ(form->AlignFunctionName1Edit->text(), "ScaleDownJVXPas10a");
    EXPECT_EQ(form->AlignFunctionName2Edit->text(), "ScaleDownJVXPas10d");
    // Stops the test before index 19 is read from a list that may be shorter.
    ASSERT_EQ(progressAtRun.size(), 20u);
    EXPECT_EQ(progressAtRun[19], "Bench Test: run 20 of 20");

    // The list keeps its item, and that item is what a Benchmark now runs.
    EXPECT_EQ(form->ItemIndex(), 10);
    // The variants are other functions than the selected one, so the command must leave this
    // global on the list's item. Tag() and later commands read it.
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[10].Function);
    EXPECT_EQ(form->BenchTestButton->text(), "Bench Test");
    EXPECT_TRUE(form->ProgressLabel->text().isEmpty());

    // Unchecked, Bench Test is the eleven again.
    form->AlignmentVariantsCheckBox->click();
    // The 20 variant lines would otherwise be counted too, giving 152. The scores are used up by
    // now, so each further run gets 119.
    form->Commands().ClearButtonClick();
    form->BenchTestButton->click();
    // 132 runs are twelve for each of the eleven functions.
    EXPECT_EQ(form->Commands().Report().Count(), 132);
}

TEST_F(MainFormTest, LoopCommandsShowNewLinesAndProgressWhileTheyRun)
{
    // Each run looks at the pane: the lines of the runs before it must already show.
    std::vector<int> shownAtRun;
    std::vector<QString> progressAtRun;
    fake.DuringRun = [&] {
        const QString pane = form->ReportRichEdit->toPlainText();
        // The lines are joined without a final newline, so two lines hold one newline and count as
        // 2. Empty text has to be told apart, or it would count as 1.
        shownAtRun.push_back(pane.isEmpty() ? 0 : int(pane.count('\n')) + 1);
        progressAtRun.push_back(form->ProgressLabel->text());
        // The label gets no layout pass while the command runs: the text must fit as it is.
        EXPECT_LE(form->ProgressLabel->fontMetrics().horizontalAdvance(form->ProgressLabel->text()),
                  form->ProgressLabel->width());
    };
    form->BenchmarkAllButton->click();
    ASSERT_EQ(shownAtRun.size(), 11u);
    for (int run = 0; run < 11; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(shownAtRun[run], run);
        EXPECT_TRUE(progressAtRun[run].startsWith("Benchmark All: " + QString::number(run + 1) + " of 11"))
            << progressAtRun[run].toStdString();
    }
    EXPECT_TRUE(form->ProgressLabel->text().isEmpty());
    EXPECT_EQ(form->BenchmarkAllButton->text(), "Benchmark All");
    // The loop moves the selection along and leaves it on the last item, index 10.
    EXPECT_EQ(form->ItemIndex(), 10);
    EXPECT_EQ(form->ReportRichEdit->document()->blockCount(), 11);
}

TEST_F(MainFormTest, BenchTestFillsThePaneWithAllItsRunsInScoreOrder)
{
    // Distinct falling scores, so every new line sorts to the top and the pane must follow the
    // exchanges, not only the appends.
    fake.Scores.clear();
    // The last run scores 10000 - 131 = 9869 and must end up on top, with the first run's 10000 at
    // the bottom. The order has to be numeric: compared as text, 10000 would come before 9869.
    for (int run = 0; run < 132; ++run) fake.Scores.push_back(10000 - run);
    form->BenchTestButton->click();
    ASSERT_EQ(form->Commands().Report().Count(), 132);
    const QStringList shown = form->ReportRichEdit->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), 132);
    for (int i = 0; i < 132; ++i)
        ASSERT_EQ(shown[i].toStdString(), form->Commands().Report().Strings(i)) << "line " << i;
    EXPECT_TRUE(shown.front().endsWith("\t9869"));
    EXPECT_TRUE(shown.back().endsWith("\t10000"));
    EXPECT_EQ(form->BenchTestButton->text(), "Bench Test");
    EXPECT_EQ(form->ItemIndex(), 10);
}

TEST_F(MainFormTest, APriorityRefusalIsShownAsANoticeAndTheRunsGoOn)
{
    // Unlike Failed in the next test, this outcome costs no runs: all eleven lines are still
    // recorded.
    fake.Priority = TPriorityOutcome::NotPermitted;
    form->BenchmarkAllButton->click();
    EXPECT_EQ(form->NoticeLabel->text().toStdString(), kPriorityNotPermittedNotice);
    EXPECT_EQ(form->Commands().Report().Count(), 11);
}

TEST_F(MainFormTest, AnEscapingExceptionBecomesAnErrorBoxAndTheWindowGoesOn)
{
    fake.Priority = TPriorityOutcome::Failed;
    TSeenBox seen;
    // The handler is passed along with the click because a modal box holds up the command until it
    // is answered.
    const int boxes = DriveModals([&] { form->BenchmarkAllButton->click(); }, {RecordBox(seen)});
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(seen.Title, QCoreApplication::applicationName());
    EXPECT_EQ(seen.Text.toStdString(), std::string(kPriorityFailedMessage) + ".");
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    // The failure comes before any score is recorded, so no partial report is left.
    EXPECT_EQ(form->Commands().Report().Count(), 0);

    // The window still takes commands.
    form->BenchmarkButton->click();
    // fake.Priority is still Failed here, so this line also shows that a single Benchmark is not
    // stopped by that outcome.
    EXPECT_EQ(form->Commands().Report().Count(), 1);
    // An empty document has one block as well, so this check means something only together with
    // the count above.
    EXPECT_EQ(form->ReportRichEdit->document()->blockCount(), 1);
}

}  // namespace
