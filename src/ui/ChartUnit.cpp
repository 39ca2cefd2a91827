#include "ui/ChartUnit.h"

#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "platform/Convert.h"
#include "statistics/Descriptive.h"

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
    if (field.empty() || !std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    Name = Line.substr(0, first);
    Score = std::stod(field);
    return true;
}

}  // namespace

TBoxPlotData ScoresOfReport(const TReportLines& Report)
{
    TBoxPlotData data;
    data.Title = QStringLiteral("Benchmark scores in the report");
    data.ValueAxis = QStringLiteral("score (fastest time in seconds x 300, smaller is faster)");
    for (int i = 0; i < Report.Count(); ++i) {
        std::string name;
        double score = 0;
        if (!ScoreOfLine(Report.Strings(i), name, score))
            continue;
        const QString label = QString::fromStdString(name);
        auto found = std::find_if(data.Series.begin(), data.Series.end(),
                                  [&](const TBoxPlotSeries& Series) { return Series.Label == label; });
        if (found == data.Series.end()) {
            data.Series.push_back({label, {}, {}});
            found = data.Series.end() - 1;
        }
        found->Values.push_back(score);
    }
    // Fastest first, as the sorted report lists them; the report's own order would put an
    // implementation by its single best score.
    std::stable_sort(data.Series.begin(), data.Series.end(),
                     [](const TBoxPlotSeries& Left, const TBoxPlotSeries& Right) {
                         return statistics::Median(Left.Values) < statistics::Median(Right.Values);
                     });
    double fastest = 0;
    for (const auto& series : data.Series) {
        const double median = statistics::Median(series.Values);
        if (fastest == 0 || (median > 0 && median < fastest))
            fastest = median;
    }
    for (auto& series : data.Series) {
        const double median = statistics::Median(series.Values);
        QString note = QStringLiteral("median %1 of %2").arg(median).arg(series.Values.size());
        if (fastest > 0 && median > 0)
            note += QStringLiteral(", %1x").arg(median / fastest, 0, 'f', 2);
        series.Note = note;
    }
    return data;
}

TChartForm::TChartForm(QWidget* Parent) : QWidget(Parent, Qt::Window)
{
    setObjectName("ChartForm");
    setWindowTitle(QStringLiteral("Score Chart"));
    setMinimumSize(360, 200);
    resize(720, 420);
}

void TChartForm::ShowScores(const TReportLines& Report)
{
    data_ = ScoresOfReport(Report);
    update();
}

void TChartForm::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawBoxPlot(painter, QRectF(rect()), data_, QStringLiteral("No benchmark scores in the report yet"));
}
