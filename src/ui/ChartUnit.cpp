/*
 * Turns a report into box plot data and shows it in a window where the user picks the baseline.
 * ScoresOfReport groups the score lines and notes their medians; ChartOfReport builds on that and
 * replaces notes with paired verdicts where Bench Test rounds exist. In the form, a new report and
 * a new baseline both go through Refresh, which rebuilds the content and then brings box, label
 * and plot into line with it. The content is a snapshot, so lines added to the report later appear
 * only after the next Refresh.
 */
#include "ui/ChartUnit.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>

#include "report/Analysis.h"
#include "statistics/Descriptive.h"
#include "timing/BenchTestRounds.h"
#include "timing/TimingRuns.h"

namespace {

// Exactly name, tag and a whole-number score: the benchmark's score line. A failure line has a
// fourth field, a validation line a word.
bool ScoreOfLine(const std::string& Line, std::string& Name, double& Score)
{
    const auto first = Line.find('\t');
    if (first == std::string::npos)
        return false;
    const auto second = Line.find('\t', first + 1);
    if (second == std::string::npos || Line.find('\t', second + 1) != std::string::npos)
        return false;
    const std::string field = Line.substr(second + 1);
    // Only digits pass, so a sign, a decimal point or a word is rejected before std::stod, which
    // would throw on a word.
    if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // The outputs are written only once every check has passed; a rejected line leaves them
    // untouched.
    Name = Line.substr(0, first);
    Score = std::stod(field);
    return true;
}

// Series labels and the names in ChartOfReport are compared after this same conversion, so both
// sides need to go through it.
QString ToQString(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}

}  // namespace

TBoxPlotData ScoresOfReport(const TReportLines& Report)
{
    TBoxPlotData data;
    data.Title = QStringLiteral("Benchmark runs in the report");
    data.ValueAxis = QStringLiteral("milliseconds per run (seven bitmaps, twice; smaller is faster)");
    for (int i = 0; i < Report.Count(); ++i) {
        std::string name;
        double score = 0;
        if (!ScoreOfLine(Report.Strings(i), name, score))
            continue;
        // The exact time, where the line has it: whole-number scores put many runs on one value.
        score = Report.Record(i).ExactScore.value_or(score);
        const QString label = ToQString(name);
        auto found = std::find_if(data.Series.begin(), data.Series.end(),
                                  [&](const TBoxPlotSeries& Series) { return Series.Label == label; });
        if (found == data.Series.end()) {
            data.Series.push_back({label, {}, {}});
            // Looked up again because push_back may move the series and invalidate the earlier
            // iterator.
            found = data.Series.end() - 1;
        }
        found->Values.push_back(ScoreToMilliseconds(score));
    }
    // Fastest first, as the sorted report lists them; the report's own order would put an
    // implementation by its single best score.
    std::stable_sort(data.Series.begin(), data.Series.end(),
                     [](const TBoxPlotSeries& Left, const TBoxPlotSeries& Right) {
                         // A series is created only together with its first value, so no median
                         // here is taken of an empty list.
                         return statistics::Median(Left.Values) < statistics::Median(Right.Values);
                     });
    // Here 0 means that no positive median has been found yet. Medians of 0, 4 and 6 ms make the
    // fastest 4, so the last one is noted as 1.50x and the first gets no ratio.
    double fastest = 0;
    for (const auto& series : data.Series) {
        const double median = statistics::Median(series.Values);
        if (fastest == 0 || (median > 0 && median < fastest))
            fastest = median;
    }
    for (auto& series : data.Series) {
        const double median = statistics::Median(series.Values);
        QString note = QStringLiteral("median %1 ms of %2").arg(median, 0, 'f', 2).arg(series.Values.size());
        if (fastest > 0 && median > 0)
            note += QStringLiteral(", %1x").arg(median / fastest, 0, 'f', 2);
        series.Note = note;
    }
    return data;
}

TChartContent ChartOfReport(const TReportLines& Report, const QString& Baseline)
{
    TChartContent content;
    content.Plot = ScoresOfReport(Report);
    const std::optional<TBenchTestSummary> paired = SummarizeBenchTest(Report, Baseline.toStdString());
    if (!paired) {
        // Baselines stays empty on this path, which makes Refresh disable the box, and the series
        // keep their median notes.
        content.Pairing = QStringLiteral(
            "Paired ratios come from Bench Test, whose runs come in rounds: the report holds no complete round of "
            "one.");
        return content;
    }
    const TTimingSummary& summary = paired->Summary;
    for (const TImplementationSummary& implementation : summary.Implementations) {
        const QString name = ToQString(implementation.Name);
        content.Baselines.append(name);
        // The baseline is read back from the summary rather than copied from the argument; if no
        // implementation is marked, it stays empty and the text below says "none".
        if (implementation.IsBaseline)
            content.Baseline = name;
        // A series whose name is not in the rounds keeps its median note.
        for (TBoxPlotSeries& series : content.Plot.Series)
            if (series.Label == name)
                series.Note = implementation.Error.empty()
                                  ? ToQString(DescribeVerdict(implementation))
                                  : QStringLiteral("failed: ") + ToQString(implementation.Error);
    }
    // Each arg() fills the lowest-numbered marker left, so the calls follow the numbers and not
    // the text: the confidence comes last although %6 stands near the front. A confidence of
    // 0.9875 prints as 98.75.
    content.Pairing = QStringLiteral(
                          "Ratios to %1 with %6 % intervals, paired by round over %2 rounds of %3 Bench Test%4. "
                          "Bench Test's order is fixed, not turned from round to round: items 0 to %5, then item i; "
                          "the i-th run of each implementation forms round i.")
                          .arg(content.Baseline.isEmpty() ? QStringLiteral("none") : content.Baseline)
                          .arg(paired->Rounds)
                          .arg(paired->BenchTests)
                          .arg(paired->BenchTests == 1 ? "" : "s")
                          .arg(summary.Implementations.size() - 1)
                          // Each interval's own confidence: its share of 95 % over all of them.
                          .arg(summary.Confidence * 100, 0, 'g', 4);
    return content;
}

class TChartForm::TPlotView : public QWidget {
public:
    explicit TPlotView(const TChartForm& Form) : QWidget(nullptr), form_(Form) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // The data is fetched from the form at each paint, so Refresh has no copy here to update
        // and only needs to request a repaint.
        DrawBoxPlot(painter, QRectF(rect()), form_.Data(), QStringLiteral("No benchmark runs in the report yet"));
    }

private:
    const TChartForm& form_;
};

TChartForm::TChartForm(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName("ChartForm");
    setWindowTitle(QStringLiteral("Score Chart"));
    setMinimumSize(360, 200);

    // The widgets are created without a parent; adding them to the form's layouts makes the form
    // their owner.
    BaselineBox = new QComboBox;
    BaselineBox->setObjectName("BaselineBox");
    BaselineBox->setToolTip(QStringLiteral("The implementation the paired ratios of Bench Test are taken to"));
    auto* baselineLabel = new QLabel(QStringLiteral("&Baseline:"));
    baselineLabel->setBuddy(BaselineBox);
    PairingLabel = new QLabel;
    PairingLabel->setObjectName("PairingLabel");
    PairingLabel->setWordWrap(true);
    plot_ = new TPlotView(*this);
    plot_->setObjectName("PlotView");

    auto* top = new QHBoxLayout;
    top->addWidget(baselineLabel);
    top->addWidget(BaselineBox);
    top->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addLayout(top);
    layout->addWidget(PairingLabel);
    // The stretch factor gives the plot the spare height when the window grows.
    layout->addWidget(plot_, 1);
    connect(BaselineBox, &QComboBox::currentTextChanged, this, [this] { BaselineBoxChange(); });
    resize(760, 480);
}

void TChartForm::ShowScores(const TReportLines& Report)
{
    // Only the address is kept, since a change of baseline has to read the report again.
    report_ = &Report;
    Refresh();
}

void TChartForm::BaselineBoxChange()
{
    // An empty text is not a choice, so the last baseline is kept.
    if (BaselineBox->currentText().isEmpty())
        return;
    baseline_ = BaselineBox->currentText();
    Refresh();
}

void TChartForm::Refresh()
{
    // Before the first ShowScores there is no report, and the empty content clears the box and the
    // label.
    content_ = report_ ? ChartOfReport(*report_, baseline_) : TChartContent{};
    {
        // Without the blocker, clearing and refilling the box would signal a text change and call
        // Refresh again from within itself, and the first item added would replace the user's
        // choice.
        const QSignalBlocker blocker(BaselineBox);
        BaselineBox->clear();
        BaselineBox->addItems(content_.Baselines);
        // Shows the baseline in use without storing it in baseline_, so the user's choice is asked
        // for again with the next report.
        BaselineBox->setCurrentText(content_.Baseline);
        BaselineBox->setEnabled(!content_.Baselines.isEmpty());
    }
    PairingLabel->setText(content_.Pairing);
    plot_->update();
    // Emitted last, so that a slot reading Content() finds it in step with the box and the label.
    emit ContentChanged();
}
