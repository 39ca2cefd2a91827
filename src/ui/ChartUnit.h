#pragma once

// The chart window: the report's benchmark runs in milliseconds as a box plot per
// implementation, drawn by the same code as the CLI's plot files, and for the runs of Bench Test
// each implementation's paired ratio to a baseline chosen here, with its interval and verdict as
// the CLI prints them. It reads the report and changes nothing.

#include <QComboBox>
#include <QLabel>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "plot/BoxPlot.h"
#include "report/Report.h"

// The baseline the chart starts with: the reference implementation.
inline constexpr const char* kDefaultChartBaseline = "ScaleDownJVXPas1";

// The score lines of the report (name, tag, score) grouped by implementation, as the time of each
// run in milliseconds (its exact time where the line's record has it, else its whole-number
// score), ordered by their median (fastest first, ties in report order), each with a note of its
// median and that median over the smallest median. Validation lines and failed runs are left out.
TBoxPlotData ScoresOfReport(const TReportLines& Report);

// What the chart shows of Report. Where the report holds rounds of Bench Test, the notes of the
// implementations those rounds hold are their paired ratios to Baseline (timing/BenchTestRounds:
// the one place the chart takes verdicts from), and Pairing says over which rounds, in which
// order; Baselines lists the implementations to choose from and Baseline the one used.
struct TChartContent {
    TBoxPlotData Plot;
    QString Pairing;
    QStringList Baselines;
    QString Baseline;
};
TChartContent ChartOfReport(const TReportLines& Report, const QString& Baseline);

class TChartForm : public QWidget {
    Q_OBJECT
public:
    explicit TChartForm(QWidget* Parent = nullptr);

    // Draws Report from now on; Report must outlive the window or the next call.
    void ShowScores(const TReportLines& Report);
    const TBoxPlotData& Data() const { return content_.Plot; }
    const TChartContent& Content() const { return content_; }

    // Ratios are to this implementation (kDefaultChartBaseline until the user picks another).
    QComboBox* BaselineBox = nullptr;
    QLabel* PairingLabel = nullptr;

signals:
    // What the chart shows changed (the report, or the baseline the user chose).
    void ContentChanged();

private:
    void BaselineBoxChange();
    void Refresh();

    class TPlotView;
    TPlotView* plot_ = nullptr;
    const TReportLines* report_ = nullptr;
    QString baseline_ = kDefaultChartBaseline;
    TChartContent content_;
};
