/*
 * Paints one or more curves of a value against a factor, with range bars, dashed limit lines,
 * crosses for refused factors and a legend. DrawCostCurvePlot first collects the numbers to fix
 * both axes, then draws the axes, then each series with its legend entry. It borrows its panel,
 * font, axes and file output from the box plots. SaveCostCurvePlots stacks several such panels in
 * a single picture.
 */
#include "plot/CostCurvePlot.h"

#include <QFontMetricsF>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "plot/BoxPlot.h"
#include "plot/RatioPlot.h"

namespace {

constexpr double kMargin = 12;
constexpr double kPlotWidth = 620;
constexpr double kPlotHeight = 360;
constexpr double kPointRadius = 3;
constexpr double kLegendLine = 18;

const QColor kGrid(0xe4, 0xe4, 0xe4);
const QColor kLimit(0x40, 0x40, 0x40);

}  // namespace

QColor CurveColour(std::size_t Index)
{
    return ProcessColour(Index);
}

QSize PreferredCostCurveSize(const TCostCurveData& Data)
{
    const QFontMetricsF metrics(PlotFont(12));
    double legend = 0;
    for (const auto& series : Data.Series) legend = std::max(legend, metrics.horizontalAdvance(series.Label));
    // Past 20 series the legend is taller than the 360 of the plot and sets the height instead.
    const double legendHeight = double(Data.Series.size()) * kLegendLine;
    // The 60, 40, 30 and 50 are the same reserves DrawCostCurvePlot cuts off around its plot;
    // change them in both places.
    return {int(std::ceil(kMargin * 4 + 60 + kPlotWidth + 40 + legend)),
            int(std::ceil(kMargin * 2 + 30 + std::max(kPlotHeight, legendHeight) + 50))};
}

void DrawCostCurvePlot(QPainter& Painter, const QRectF& Area, const TCostCurveData& Data)
{
    const QRectF inner = BeginPlotPanel(Painter, Area, Data.Title);
    const QFontMetricsF metrics(PlotFont(12));

    std::vector<double> values, factors;
    for (const auto& series : Data.Series)
        for (const auto& point : series.Points) {
            // Taken before the value is looked at, so that a factor without one still lies on the
            // axis and its cross has a place.
            factors.push_back(point.Factor);
            if (!point.Value)
                continue;
            values.push_back(*point.Value);
            // The range bars have to fit on the axis as well; a limit is drawn without them, so
            // its Low and High are left out.
            if (!series.IsLimit)
                values.insert(values.end(), {point.Low, point.High});
        }
    if (values.empty() || factors.empty()) {
        Painter.setPen(Qt::darkGray);
        Painter.drawText(inner, Qt::AlignCenter, QStringLiteral("no measurements"));
        // Pairs with the save made by BeginPlotPanel, as the restore at the end does.
        Painter.restore();
        return;
    }
    // An infinite or NaN bound would leave the axis without a usable range.
    std::erase_if(values, [](double Value) { return !std::isfinite(Value); });
    // Logarithmic only while each collected number is above 0; a single Low of 0 makes it linear.
    const TValueAxis valueAxis = AxisOfValues(values, true);
    const TValueAxis factorAxis = AxisOfValues(factors, false);

    double legendWidth = 0;
    for (const auto& series : Data.Series) legendWidth = std::max(legendWidth, metrics.horizontalAdvance(series.Label));
    const double left = inner.left() + 60;
    // Keeps the plot at least 200 wide; in a narrow area the legend runs off the right side
    // instead.
    const double right = std::max(left + 200, inner.right() - legendWidth - 40);
    const QRectF plot(QPointF(left, inner.top() + 30), QPointF(right, inner.bottom() - 50));
    const auto xOf = [&](double Factor) { return plot.left() + factorAxis.Position(Factor) * plot.width(); };
    // Painter coordinates grow downwards, so the position is subtracted from the bottom: 0 lies on
    // the factor axis, 1 at the top.
    const auto yOf = [&](double Value) { return plot.bottom() - valueAxis.Position(Value) * plot.height(); };

    // The factors along the bottom, as the box plots' value axis is drawn.
    DrawValueAxis(Painter, plot, factorAxis, Data.FactorAxis);
    // The values up the left side, with their grid lines.
    for (const double tick : valueAxis.Ticks()) {
        const double y = yOf(tick);
        Painter.setPen(QPen(kGrid, 1));
        Painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        Painter.setPen(Qt::black);
        Painter.drawLine(QPointF(plot.left() - 4, y), QPointF(plot.left(), y));
        Painter.drawText(QRectF(plot.left() - 56, y - 8, 50, 16), Qt::AlignRight | Qt::AlignVCenter, TickText(tick));
    }
    Painter.setPen(QPen(Qt::black, 1));
    Painter.drawLine(plot.bottomLeft(), plot.topLeft());
    // A save of its own, so that the shift and rotation end with the caption and do not move the
    // curves.
    Painter.save();
    Painter.translate(inner.left() + 6, plot.center().y());
    Painter.rotate(-90);
    // After the quarter turn the text runs upwards, so the rectangle's width is the plot's height,
    // centred on the new origin.
    Painter.drawText(QRectF(-plot.height() / 2, -8, plot.height(), 16), Qt::AlignCenter, Data.ValueAxis);
    Painter.restore();

    for (std::size_t s = 0; s < Data.Series.size(); ++s) {
        const TCurveSeries& series = Data.Series[s];
        // A limit uses up its index too, so a curve's colour follows from its place in Series.
        const QColor colour = series.IsLimit ? kLimit : CurveColour(s);
        // The line through the medians; a refused factor breaks it.
        QPainterPath line;
        // Tells whether the next point continues the line or starts a new piece. With medians at
        // 0.2, 0.3 and 0.5 but none at 0.4, the line joins the first two and only moves to the
        // third. Points are joined in stored order, so they should come sorted by factor.
        bool open = false;
        for (const auto& point : series.Points) {
            if (!point.Value) {
                open = false;
                continue;
            }
            const QPointF at(xOf(point.Factor), yOf(*point.Value));
            if (open)
                line.lineTo(at);
            else
                line.moveTo(at);
            open = true;
        }
        // drawPath would fill the curve's outline with any brush still set.
        Painter.setBrush(Qt::NoBrush);
        Painter.setPen(QPen(colour, series.IsLimit ? 1.6 : 2.0, series.IsLimit ? Qt::DashLine : Qt::SolidLine));
        Painter.drawPath(line);
        for (const auto& point : series.Points) {
            const double x = xOf(point.Factor);
            // Tested before the value, so a refused point gets its cross and no bar or dot.
            if (point.Refused) {
                // A cross on the factor axis: this factor was refused.
                Painter.setPen(QPen(colour, 2));
                // Each series sits 4 higher than the one before (6, 10, 14 above the axis), so
                // that crosses at one factor do not coincide.
                const double y = plot.bottom() - 6 - 4 * double(s);
                Painter.drawLine(QPointF(x - 4, y - 4), QPointF(x + 4, y + 4));
                Painter.drawLine(QPointF(x - 4, y + 4), QPointF(x + 4, y - 4));
                continue;
            }
            if (!point.Value)
                continue;
            // Equal bounds have no extent to show, so only the dot is drawn.
            if (!series.IsLimit && point.High > point.Low) {
                Painter.setPen(QPen(colour, 1.4));
                Painter.drawLine(QPointF(x, yOf(point.Low)), QPointF(x, yOf(point.High)));
                Painter.drawLine(QPointF(x - 3, yOf(point.Low)), QPointF(x + 3, yOf(point.Low)));
                Painter.drawLine(QPointF(x - 3, yOf(point.High)), QPointF(x + 3, yOf(point.High)));
            }
            if (!series.IsLimit) {
                Painter.setPen(Qt::NoPen);
                Painter.setBrush(colour);
                Painter.drawEllipse(QPointF(x, yOf(*point.Value)), kPointRadius, kPointRadius);
                Painter.setBrush(Qt::NoBrush);
            }
        }
        // The legend, right of the plot.
        const double y = plot.top() + double(s) * kLegendLine + 8;
        Painter.setPen(QPen(colour, 2.0, series.IsLimit ? Qt::DashLine : Qt::SolidLine));
        Painter.drawLine(QPointF(plot.right() + 12, y), QPointF(plot.right() + 30, y));
        Painter.setPen(Qt::black);
        Painter.drawText(QRectF(plot.right() + 36, y - 8, legendWidth + 4, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         series.Label);
    }
    Painter.restore();
}

void SaveCostCurvePlots(const std::vector<TCostCurveData>& Plots, const std::string& Path)
{
    QSize size(0, 0);
    // Kept so that each panel is drawn at exactly the height counted into the total.
    std::vector<QSize> sizes;
    for (const auto& plot : Plots) {
        sizes.push_back(PreferredCostCurveSize(plot));
        // The widest panel sets the width and the heights add up: 800 x 470 and 850 x 470 give 850
        // x 940.
        size = QSize(std::max(size.width(), sizes.back().width()), size.height() + sizes.back().height());
    }
    SavePlot(
        size,
        [&](QPainter& Painter, const QRectF& Area) {
            double top = Area.top();
            for (std::size_t i = 0; i < Plots.size(); ++i) {
                // Each panel gets the full width, so a narrower one is stretched to line up with
                // the widest.
                DrawCostCurvePlot(Painter, QRectF(Area.left(), top, Area.width(), sizes[i].height()), Plots[i]);
                top += sizes[i].height();
            }
        },
        Plots.empty() ? QString() : Plots.front().Title, Path);
}
