/*
 * Sizes and paints the panel of paired ratios, and saves it stacked under the box plot in one
 * image. The drawing first gathers the ratios and interval ends of all rows to fix one shared
 * axis, then places the baseline, points and intervals through it, with the legend last. The
 * preferred size and the drawing each work out the layout themselves, with the same font and
 * matching strips for title, axis and legend, so a change to one needs the other adjusted.
 */
#include "plot/RatioPlot.h"

#include <QFontMetricsF>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

constexpr double kMargin = 12;
// This height and kPlotWidth shape only the preferred size; DrawRatioPlot divides whatever area it
// is given, so a taller one stretches the rows.
constexpr double kRowHeight = 40;
constexpr double kPlotWidth = 520;
constexpr double kPointRadius = 2.4;

const QColor kBaselineLine(0xb0, 0x1e, 0x1e);
const QColor kIntervalLine(0x20, 0x20, 0x20);

}  // namespace

QColor ProcessColour(std::size_t Index)
{
    // Eight colours told apart by hue and by lightness alike.
    static const std::array<QColor, 8> palette{
        QColor(0x1f, 0x77, 0xb4), QColor(0xff, 0x7f, 0x0e), QColor(0x2c, 0xa0, 0x2c), QColor(0xd6, 0x27, 0x28),
        QColor(0x94, 0x67, 0xbd), QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2), QColor(0x7f, 0x7f, 0x7f),
    };
    // The palette wraps: a ninth process (Index 8) gets the first colour again.
    return palette[Index % palette.size()];
}

QSize PreferredRatioPlotSize(const TRatioPlotData& Data)
{
    const QFontMetricsF metrics(PlotFont(12));
    double labels = 0, notes = 0;
    for (const auto& row : Data.Rows) {
        labels = std::max(labels, metrics.horizontalAdvance(row.Label));
        notes = std::max(notes, metrics.horizontalAdvance(row.Note));
    }
    // Without rows, room for one is still kept. Three rows need 24 + 30 + 120 + 48 + 20 = 242.
    const double rows = std::max<std::size_t>(Data.Rows.size(), 1);
    return {int(std::ceil(kMargin * 4 + labels + kPlotWidth + notes)),
            int(std::ceil(kMargin * 2 + 30 + rows * kRowHeight + 48 + 20))};
}

void DrawRatioPlot(QPainter& Painter, const QRectF& Area, const TRatioPlotData& Data)
{
    const QRectF inner = BeginPlotPanel(Painter, Area, Data.Title);
    const QFontMetricsF metrics(PlotFont(12));

    // Every ratio, every interval's ends and the baseline's 1 lie on the axis.
    std::vector<double> values{1.0};
    // Rows may hold different numbers of processes; the legend covers the largest.
    std::size_t processes = 0;
    for (const auto& row : Data.Rows) {
        processes = std::max(processes, row.ProcessRatios.size());
        // A logarithmic axis has no place for zero or less, so such ratios are left out here and
        // by the same test when the points are drawn.
        for (const auto& process : row.ProcessRatios)
            for (const double ratio : process)
                if (ratio > 0)
                    values.push_back(ratio);
        // Only the ends widen the axis; the mark at Value relies on lying between them.
        if (row.Interval)
            values.insert(values.end(), {row.Interval->Low, row.Interval->High});
    }
    const TValueAxis axis = AxisOfValues(values, true);

    double labelWidth = 0, noteWidth = 0;
    for (const auto& row : Data.Rows) {
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(row.Label));
        noteWidth = std::max(noteWidth, metrics.horizontalAdvance(row.Note));
    }
    const double titleHeight = 30, axisHeight = 44, legendHeight = 20;
    const QRectF plot = PlotArea(inner, labelWidth, noteWidth, inner.top() + titleHeight, axisHeight + legendHeight);
    // Position serves as a fraction of the width: 0.25 on a plot 520 wide lands 130 right of its
    // left edge.
    const auto xOf = [&](double Value) { return plot.left() + axis.Position(Value) * plot.width(); };
    DrawValueAxis(Painter, plot, axis, Data.ValueAxis);
    // The baseline: a ratio of 1.
    Painter.setPen(QPen(kBaselineLine, 1.5, Qt::DashLine));
    Painter.drawLine(QPointF(xOf(1.0), plot.top()), QPointF(xOf(1.0), plot.bottom()));

    // At least one row is assumed, so that empty data does not divide by zero.
    const double rowHeight = plot.height() / double(std::max<std::size_t>(Data.Rows.size(), 1));
    for (std::size_t r = 0; r < Data.Rows.size(); ++r) {
        const TRatioRow& row = Data.Rows[r];
        const double top = plot.top() + rowHeight * double(r);
        const double middle = top + rowHeight / 2;
        Painter.setPen(Qt::black);
        Painter.drawText(QRectF(inner.left(), top, labelWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                         row.Label);
        Painter.drawText(
            QRectF(plot.right() + kMargin, top, std::max(0.0, inner.right() - plot.right() - kMargin), rowHeight),
            Qt::AlignLeft | Qt::AlignVCenter, row.IsBaseline ? QStringLiteral("baseline") : row.Note);
        // Each process in its band of the row, its rounds as points of its colour.
        const double band = std::min(rowHeight * 0.7, 28.0);
        for (std::size_t p = 0; p < row.ProcessRatios.size(); ++p) {
            // In a row 40 high the band is 28, from 6 to 34; two processes then sit at 13 and 27,
            // a single one at the middle, 20.
            const double y = middle - band / 2 + band * (double(p) + 0.5) / double(row.ProcessRatios.size());
            QColor colour = ProcessColour(p);
            // Overlapping rounds show through each other.
            colour.setAlpha(0xb0);
            Painter.setPen(Qt::NoPen);
            Painter.setBrush(colour);
            for (const double ratio : row.ProcessRatios[p])
                if (ratio > 0)
                    Painter.drawEllipse(QPointF(xOf(ratio), y), kPointRadius, kPointRadius);
        }
        Painter.setBrush(Qt::NoBrush);
        if (row.Interval) {
            // Just below the band, so the interval does not cover the points.
            const double y = middle + band / 2 + 4;
            Painter.setPen(QPen(kIntervalLine, 2.4));
            Painter.drawLine(QPointF(xOf(row.Interval->Low), y), QPointF(xOf(row.Interval->High), y));
            for (const double end : {row.Interval->Low, row.Interval->High})
                Painter.drawLine(QPointF(xOf(end), y - 4), QPointF(xOf(end), y + 4));
            Painter.setPen(QPen(kBaselineLine, 2.4));
            Painter.drawLine(QPointF(xOf(row.Interval->Value), y - 5), QPointF(xOf(row.Interval->Value), y + 5));
        }
    }
    // The legend: which colour is which process.
    double x = plot.left();
    const double legendTop = plot.bottom() + axisHeight;
    for (std::size_t p = 0; p < processes; ++p) {
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(ProcessColour(p));
        Painter.drawEllipse(QPointF(x + 4, legendTop + 8), 4, 4);
        Painter.setBrush(Qt::NoBrush);
        Painter.setPen(Qt::black);
        const QString text = QStringLiteral("process %1").arg(p + 1);
        Painter.drawText(QRectF(x + 12, legendTop, 100, 16), Qt::AlignLeft | Qt::AlignVCenter, text);
        // 12 for the text's offset past the dot and 12 as the gap to the next entry.
        x += 24 + metrics.horizontalAdvance(text);
    }
    // This function calls no save() itself and relies on BeginPlotPanel for it; an early return
    // would skip this restore.
    Painter.restore();
}

void SaveTimingPlots(const TBoxPlotData& Times, const TRatioPlotData& Ratios, const std::string& Path)
{
    const QSize times = PreferredBoxPlotSize(Times), ratios = PreferredRatioPlotSize(Ratios);
    // The wider plot sets the width and the heights add up: 700x300 over 748x242 gives 748x542.
    const QSize size(std::max(times.width(), ratios.width()), times.height() + ratios.height());
    SavePlot(
        size,
        [&](QPainter& Painter, const QRectF& Area) {
            DrawBoxPlot(Painter, QRectF(Area.left(), Area.top(), Area.width(), times.height()), Times);
            DrawRatioPlot(
                Painter, QRectF(Area.left(), Area.top() + times.height(), Area.width(), Area.height() - times.height()),
                Ratios);
        },
        Times.Title, Path);
}
