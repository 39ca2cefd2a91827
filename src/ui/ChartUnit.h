#pragma once

// The chart window: the report's benchmark scores as a box plot per implementation, drawn by the
// same code as the CLI's plot files. It reads the report and changes nothing.

#include <QWidget>

#include "plot/BoxPlot.h"
#include "report/Report.h"

// The score lines of the report (name, tag, score) grouped by implementation, ordered by their
// median score (fastest first, ties in report order), each with a note of its median and that
// median over the smallest median. Validation lines and failed runs are left out.
TBoxPlotData ScoresOfReport(const TReportLines& Report);

class TChartForm : public QWidget {
    Q_OBJECT
public:
    explicit TChartForm(QWidget* Parent = nullptr);

    // Draws Report's scores from now on.
    void ShowScores(const TReportLines& Report);
    const TBoxPlotData& Data() const { return data_; }

protected:
    void paintEvent(QPaintEvent* Event) override;

private:
    TBoxPlotData data_;
};
