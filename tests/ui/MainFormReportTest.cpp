// The report's analysis in the main window: Clear, and the score chart that follows the
// report.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QImage>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <algorithm>
#include <map>
#include <vector>

#include "MainFormFixture.h"
#include "ModalBoxes.h"
#include "report/Analysis.h"
#include "report/Report.h"
#include "scaledown/Registry.h"
#include "support/Random.h"
#include "timing/TimingRuns.h"
#include "ui/ChartUnit.h"
#include "ui/CommandGuard.h"
#include "ui/FormStyle.h"
#include "ui/ReportPrinting.h"

namespace {

// Counts the paint events of the widgets it is installed on.
struct TPaintCounter : QObject {
    int Paints = 0;
    bool eventFilter(QObject*, QEvent* Event) override
    {
        Paints += Event->type() == QEvent::Paint;
        return false;
    }
};

TEST_F(MainFormTest, ClearEmptiesTheReportAndKeepsTheAnalysis)
{
    fake.Scores = {100, 110};
    form->BenchmarkButton->click();
    form->BenchmarkButton->click();
    ASSERT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "9.5");
    form->ClearButton->click();
    EXPECT_EQ(form->Commands().Report().Count(), 0);
    EXPECT_TRUE(form->ReportRichEdit->toPlainText().isEmpty());
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "9.5");
    EXPECT_EQ(BaseColor(form->MaxSpreadBenchPercentageEdit), ToQColor(clRed));
    EXPECT_EQ(form->FunctionNameEdit->text(), "ScaleDownWQZPas1");
    EXPECT_EQ(form->RuntimeEdit->text(), "110");
    form->ClearButton->click();  // on an empty report: nothing changes
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "9.5");
}

TEST_F(MainFormTest, ClearAlsoClearsTheStatusLineThatSpokeOfTheRunsItRemoved)
{
    fake.Priority = TPriorityOutcome::NotPermitted;
    fake.DuringRun = [&] {
        if (form->Commands().Report().Count() == 3)
            form->Commands().RequestStop();
    };
    form->BenchmarkAllButton->click();
    ASSERT_EQ(form->NoticeLabel->text().toStdString(), kPriorityNotPermittedNotice);
    ASSERT_EQ(form->ProgressLabel->text(), "Benchmark All stopped after 4 of 11 runs");
    form->ClearButton->click();
    EXPECT_TRUE(form->NoticeLabel->text().isEmpty());
    EXPECT_TRUE(form->ProgressLabel->text().isEmpty());
}

TEST_F(MainFormTest, TheStatusLineShowsItsTextAsItIsNeverAsMarkup)
{
    // A candidate's message or a loader's reason may look like markup; it is text to the user.
    const std::string text = "Reloaded Mine: failed validation (<b>big</b><img src=\"x.png\">)";
    form->ShowNotice(text);
    EXPECT_EQ(form->NoticeLabel->text().toStdString(), text);
    const QFontMetrics metrics(form->NoticeLabel->font());
    EXPECT_GE(form->NoticeLabel->sizeHint().width(), metrics.horizontalAdvance(QString::fromStdString(text)))
        << "every character drawn, the tags too";
    // Its tip, which holds it whole, shows the same characters.
    const QString tip = form->NoticeLabel->toolTip();
    ASSERT_TRUE(Qt::mightBeRichText(tip));
    EXPECT_EQ(QTextDocumentFragment::fromHtml(tip).toPlainText().toStdString(), text);
}

TEST_F(MainFormTest, BoxesShowTheirTextAsItIsNeverAsMarkup)
{
    const std::string text = "FixtureMine: <b>big</b><img src=\"x.png\"> in TestUnitScale";
    const struct {
        const char* Name;
        void (*Show)(QWidget*, const std::string&);
    } cases[] = {{"error", &ShowErrorBox}, {"information", &ShowInformationBox}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSeenBox seen;
        EXPECT_EQ(DriveModals([&] { c.Show(form.get(), text); }, {RecordBox(seen)}), 1);
        EXPECT_EQ(seen.Format, Qt::PlainText);
        EXPECT_TRUE(seen.Text.startsWith(QString::fromStdString(text))) << seen.Text.toStdString();
    }
}

TEST_F(MainFormTest, ThePaneFollowsEveryChangeOfTheReportLineByLine)
{
    // The pane replaces only the lines that changed; whatever the report does (appends, a sort
    // that moves a line up or down, deletes, Clear), its text is the report's.
    TReportLines& report = form->Commands().Report();
    TTestRandom random(5);
    for (int step = 0; step < 400; ++step) {
        const std::size_t what = random.Index(10);
        if (what < 5 || report.Count() == 0) {
            report.Add(MakeReportLine("F" + std::to_string(random.Index(4)), '0', std::to_string(random.Index(50))));
            if (what < 3)
                SortReport(report);
        } else if (what < 8) {
            report.Delete(int(random.Index(std::size_t(report.Count()))));
        } else if (what == 8) {
            report.Exchange(0, report.Count() - 1);
        } else if (random.Index(10) == 0) {
            report.Clear();
        }
        form->RepaintNow();
        ASSERT_EQ(form->ReportRichEdit->toPlainText(), ReportPaneText(report)) << "step " << step;
        ASSERT_EQ(form->ReportRichEdit->document()->blockCount(), std::max(1, report.Count()));
    }
}

TEST_F(MainFormTest, ALoopCommandDrawsTheWindowAtMostOnceAFrameAndWhenItEnds)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Paints of a control that changes with every run (its caption goes to "Running" and back).
    TPaintCounter counter;
    form->BenchmarkButton->installEventFilter(&counter);
    std::vector<int> shownAtRun;
    fake.DuringRun = [&] { shownAtRun.push_back(form->ReportRichEdit->document()->blockCount()); };
    QElapsedTimer command;
    command.start();
    form->BenchTestButton->click();
    const qint64 elapsedMs = command.elapsed();
    QCoreApplication::processEvents();
    // At most one paint per frame of 16 ms while it ran, one at its end, and never one per run.
    EXPECT_LE(counter.Paints, 2 + int(elapsedMs / 16));
    EXPECT_LT(counter.Paints, 132);
    EXPECT_GE(counter.Paints, 1);
    EXPECT_EQ(form->BenchmarkButton->text(), "Benchmark");
    // The pane's text followed every run all the same.
    ASSERT_EQ(shownAtRun.size(), 132u);
    for (int run = 1; run < 132; ++run) EXPECT_EQ(shownAtRun[std::size_t(run)], run) << run;
    EXPECT_EQ(form->ReportRichEdit->toPlainText(), ReportPaneText(form->Commands().Report()));
}

TEST(ScoresOfReportTest, GroupsTheScoreLinesByImplementationFastestMedianFirstAndLeavesTheRestOut)
{
    TReportLines report;
    for (const char* line : {"A\t0\t100", "A\t0\tFailed\t9999", "B\t4\tPassed", "B\t4\t50", "A\t0\t300", "C\t8\t-"})
        report.Add(line);
    // Lines without a record: their whole-number scores, as times (score / 300 s).
    const TBoxPlotData data = ScoresOfReport(report);
    ASSERT_EQ(data.Series.size(), 2u);
    EXPECT_EQ(data.Series[0].Label, "B");
    EXPECT_EQ(data.Series[0].Note, "median 166.67 ms of 1, 1.00x");
    EXPECT_EQ(data.Series[1].Label, "A");
    EXPECT_EQ(data.Series[1].Values, (std::vector<double>{ScoreToMilliseconds(100), 1000}));
    EXPECT_EQ(data.Series[1].Note, "median 666.67 ms of 2, 4.00x");
    EXPECT_TRUE(ScoresOfReport(TReportLines()).Series.empty());
}

TEST_F(MainFormTest, TheChartButtonShowsTheReportsScoresAndFollowsEveryBenchmark)
{
    fake.Scores = {100, 120, 110};
    form->show();
    for (int run = 0; run < 3; ++run) form->BenchmarkButton->click();
    EXPECT_EQ(form->ChartForm(), nullptr);  // nothing is drawn until the user asks

    form->ShowChartFormSpeedButton->click();
    TChartForm* chart = form->ChartForm();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->windowTitle(), "Score Chart");
    ASSERT_EQ(chart->Data().Series.size(), 1u);
    EXPECT_EQ(chart->Data().Series[0].Label, "ScaleDownWQZPas1");
    // Each run's exact time, in milliseconds.
    EXPECT_EQ(chart->Data().Series[0].Values,
              (std::vector<double>{ScoreToMilliseconds(100), ScoreToMilliseconds(110), ScoreToMilliseconds(120)}));

    // The next benchmark command, another implementation: the chart has it when the command ends.
    form->FunctionSelectionButtons->button(3)->click();
    form->BenchmarkButton->click();
    ASSERT_EQ(chart->Data().Series.size(), 2u);
    EXPECT_EQ(chart->Data().Series[1].Label, "ScaleDownJVXPas3");
    EXPECT_EQ(chart->Data().Series[1].Values, (std::vector<double>{ScoreToMilliseconds(110)}));

    // The chart is drawn: box colour somewhere in the window.
    const QImage image = chart->grab().toImage();
    bool boxDrawn = false;
    for (int y = 0; y < image.height() && !boxDrawn; ++y)
        for (int x = 0; x < image.width() && !boxDrawn; ++x)
            boxDrawn = image.pixelColor(x, y) == QColor(0xcf, 0xe2, 0xf3);
    EXPECT_TRUE(boxDrawn);

    form->Commands().ClearButtonClick();
    form->RepaintNow();
    EXPECT_TRUE(chart->Data().Series.empty());

    form->BitBtn1->click();
    EXPECT_FALSE(chart->isVisible());
}

TEST_F(MainFormTest, TheChartTakesNoInputDuringACommandAndHasTheRunsOfAStoppedOne)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    fake.Scores.clear();
    for (int run = 0; run < 132; ++run) fake.Scores.push_back(10000 - run);

    // A click on the chart glyph while Bench Test runs is discarded: no chart appears later.
    int runs = 0;
    fake.DuringRun = [&] {
        if (++runs == 3)
            QueueClick(form->ShowChartFormSpeedButton);
        if (runs == 10)
            QueueKey(form->BenchTestButton, Qt::Key_Escape);
    };
    form->BenchTestButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ChartForm(), nullptr);
    EXPECT_EQ(form->Commands().Report().Count(), 10);

    // With the chart open, a Bench Test stopped by Esc pressed in the chart window leaves the
    // chart with every run it made.
    form->ShowChartFormSpeedButton->click();
    TChartForm* chart = form->ChartForm();
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart));
    form->Commands().ClearButtonClick();
    fake.Next = 0;
    runs = 0;
    fake.DuringRun = [&] {
        if (++runs == 45)
            QueueKey(chart, Qt::Key_Escape);
    };
    form->BenchTestButton->click();
    EXPECT_EQ(form->ProgressLabel->text(), "Bench Test stopped after 45 of 132 runs");
    std::size_t drawn = 0;
    for (const auto& series : chart->Data().Series) drawn += series.Values.size();
    EXPECT_EQ(drawn, 45u);
    EXPECT_TRUE(chart->isVisible());
}

}  // namespace

TEST(ScoresOfReportTest, ExactTimesTellApartRunsThatOneWholeScoreHides)
{
    TReportLines report;
    report.Add("A\t0\t2", TLineRecord{1.6, 0, -1, -1});
    report.Add("A\t0\t2", TLineRecord{2.4, 0, -1, -1});
    report.Add("B\t0\t2", TLineRecord{2.0, 0, -1, -1});
    const TBoxPlotData data = ScoresOfReport(report);
    ASSERT_EQ(data.Series.size(), 2u);
    EXPECT_EQ(data.Series[0].Label, "A");
    EXPECT_EQ(data.Series[0].Values, (std::vector<double>{ScoreToMilliseconds(1.6), ScoreToMilliseconds(2.4)}));
    EXPECT_EQ(data.Series[1].Values, (std::vector<double>{ScoreToMilliseconds(2.0)}));
}

TEST_F(MainFormTest, TheChartShowsBenchTestsPairedRatiosToTheBaselineChosenInIt)
{
    // Item i takes (30 + i) units in every round, times a factor of its round: the ratio of two
    // items is the same in every round, and the chart's notes say so with a clear verdict.
    std::map<int, int> runsOf;
    fake.Scores.clear();
    form->ShowChartFormSpeedButton->click();
    TChartForm* chart = form->ChartForm();
    ASSERT_NE(chart, nullptr);
    EXPECT_FALSE(chart->BaselineBox->isEnabled());
    EXPECT_TRUE(chart->PairingLabel->text().contains("no complete round"));
    fake.DuringRun = [&] {
        const int item = form->ItemIndex();
        const int round = runsOf[item]++;
        fake.Scores = {(30.0 + item) * (1 + 0.05 * (round % 4))};
        fake.Next = 0;
    };
    form->BenchTestButton->click();

    EXPECT_EQ(chart->BaselineBox->currentText(), kDefaultChartBaseline);
    EXPECT_EQ(chart->BaselineBox->count(), kScaleDownFunctionCount);
    const QString pairing = chart->PairingLabel->text();
    EXPECT_TRUE(pairing.contains("Ratios to ScaleDownJVXPas1")) << pairing.toStdString();
    EXPECT_TRUE(pairing.contains("12 rounds of 1 Bench Test")) << pairing.toStdString();
    EXPECT_TRUE(pairing.contains("not turned")) << pairing.toStdString();
    const auto noteOf = [&](const char* Name) {
        for (const TBoxPlotSeries& series : chart->Data().Series)
            if (series.Label == Name)
                return series.Note.toStdString();
        return std::string("<none>");
    };
    EXPECT_EQ(noteOf("ScaleDownJVXPas1"), "baseline");
    // 40 / 31 in every round: the interval is that one value.
    EXPECT_EQ(noteOf("ScaleDownJVXPas10"), "1.29x slower [1.29, 1.29]");
    EXPECT_EQ(noteOf("ScaleDownWQZPas1"), "1.03x faster [1.03, 1.03]");

    // Another baseline, chosen in the chart: every ratio is taken to it.
    chart->BaselineBox->setCurrentText("ScaleDownJVXPas10");
    EXPECT_EQ(noteOf("ScaleDownJVXPas10"), "baseline");
    EXPECT_EQ(noteOf("ScaleDownJVXPas1"), "1.29x faster [1.29, 1.29]");
    EXPECT_TRUE(chart->PairingLabel->text().contains("Ratios to ScaleDownJVXPas10"));
    // It stays chosen as the report changes.
    form->BenchmarkButton->click();
    EXPECT_EQ(chart->BaselineBox->currentText(), "ScaleDownJVXPas10");

    // After Clear nothing is paired, and the window says why.
    form->ClearButton->click();
    EXPECT_TRUE(chart->PairingLabel->text().contains("no complete round"));
    EXPECT_TRUE(chart->Data().Series.empty());
}

TEST_F(MainFormTest, DrawingHeldBackDuringAnotherWindowsCommandIsDoneAfterwards)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    TPaintCounter counter;
    form->RuntimeEdit->installEventFilter(&counter);
    {
        // A command of some window (the image window's scale-down, say) with no repaint point of
        // the main window's: two changes a moment apart, the second within the frame after the
        // first is drawn, so that it is held back.
        const TCommandScope scope(nullptr);
        form->RuntimeEdit->setText("1");
        TCommandScope::ProcessDesktopEvents();
        form->RuntimeEdit->setText("2");
        TCommandScope::ProcessDesktopEvents();
    }
    const int paintsAtTheEnd = counter.Paints;
    // Drawn once it is due, without anyone asking again.
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.Paints > paintsAtTheEnd; }, 2000)) << paintsAtTheEnd;
}
