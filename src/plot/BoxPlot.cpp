/*
 * Lays out and paints rows of measurements as box plots, and turns a painted picture into an SVG
 * or PNG file. DrawBoxPlot puts the values of all series on one axis, splits its area into labels,
 * plot and notes, then paints row by row. The axis, font and panel helpers also serve the cost
 * curves, so a change to them moves both kinds of plot. SaveBoxPlot only picks a size and a
 * drawing function; SavePlot renders into memory and passes the finished bytes to the file writer.
 */
#include "plot/BoxPlot.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

#include "fileio/FileWriter.h"
#include "platform/Exception.h"
#include "statistics/Descriptive.h"

namespace {

constexpr double kMargin = 12;
// The row height and plot width feed the preferred size only; DrawBoxPlot stretches its rows and
// plot to whatever area it is given.
constexpr double kRowHeight = 44;
constexpr double kPlotWidth = 520;
constexpr double kPointRadius = 2.6;
// Must hold what DrawValueAxis paints below the plot: the caption starts 22 under it and is 18
// high, 40 in all.
constexpr double kAxisHeight = 44;  // the axis under the rows, its tick labels and its caption

const QColor kBoxFill(0xcf, 0xe2, 0xf3);
const QColor kBoxLine(0x1f, 0x4e, 0x79);
const QColor kMedianLine(0xb0, 0x1e, 0x1e);
// Partly transparent, so that overlapping points show as a darker spot.
const QColor kPoint(0x20, 0x20, 0x20, 0x90);
const QColor kGrid(0xe4, 0xe4, 0xe4);

// Tick values at 1, 2 or 5 times a power of ten, about six over [Low, High].
std::vector<double> NiceTicks(double Low, double High)
{
    // Needs High above Low, since the logarithm of a zero span gives no usable step. AxisOfValues
    // pads its range for this reason too.
    const double span = High - Low;
    const double rough = span / 6.0;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    // Takes the smallest candidate not below the rough step. For 0 to 10 the rough step is 1.67
    // and the power 1, so the step is 2 and the ticks are 0, 2, 4, 6, 8 and 10. The factor 10
    // catches rough steps between 5 and 10 times the power.
    for (const double factor : {1.0, 2.0, 5.0, 10.0})
        if (rough <= factor * power) {
            step = factor * power;
            break;
        }
    std::vector<double> ticks;
    // Repeated addition drifts a little, so the bound has a billionth of a step to spare, or a
    // tick exactly at High could be lost. A sum that lands a hair off zero becomes plain 0, which
    // keeps labels like 1e-17 off the axis.
    for (double tick = std::ceil(Low / step) * step; tick <= High + step * 1e-9; tick += step)
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
    return ticks;
}

std::vector<double> AllValues(const TBoxPlotData& Data)
{
    std::vector<double> values;
    for (const auto& series : Data.Series) values.insert(values.end(), series.Values.begin(), series.Values.end());
    return values;
}

}  // namespace

QRectF PlotArea(const QRectF& Inner, double LabelWidth, double NoteWidth, double Top, double BottomReserve)
{
    const double left = Inner.left() + LabelWidth + kMargin;
    // Room for the notes is taken only when there are some. With Inner 600 wide from 0, labels 100
    // and notes 80, the plot runs from 112 to 508; with Inner 240 wide the minimum wins and it
    // runs from 112 to 192.
    const double right =
        std::max(left + Inner.width() / 3.0, Inner.right() - (NoteWidth > 0 ? NoteWidth + kMargin : 0));
    // The floor of 10 keeps the height, and so the row height derived from it, positive in a very
    // low area.
    return QRectF(left, Top, right - left, std::max(10.0, Inner.bottom() - Top - BottomReserve));
}

void DrawValueAxis(QPainter& Painter, const QRectF& Plot, const TValueAxis& Axis, const QString& Caption)
{
    const auto xOf = [&](double Value) { return Plot.left() + Axis.Position(Value) * Plot.width(); };
    // The grid goes first so that the black axis line and the tick marks lie over it. The text
    // uses the font the caller has set, and the pen is left black.
    Painter.setPen(QPen(kGrid, 1));
    const std::vector<double> ticks = Axis.Ticks();
    for (const double tick : ticks) Painter.drawLine(QPointF(xOf(tick), Plot.top()), QPointF(xOf(tick), Plot.bottom()));
    Painter.setPen(QPen(Qt::black, 1));
    Painter.drawLine(Plot.bottomLeft(), Plot.bottomRight());
    for (const double tick : ticks) {
        const double x = xOf(tick);
        Painter.drawLine(QPointF(x, Plot.bottom()), QPointF(x, Plot.bottom() + 4));
        Painter.drawText(QRectF(x - 40, Plot.bottom() + 5, 80, 16), Qt::AlignHCenter | Qt::AlignTop, TickText(tick));
    }
    Painter.drawText(QRectF(Plot.left(), Plot.bottom() + 22, Plot.width(), 18), Qt::AlignHCenter | Qt::AlignTop,
                     Caption);
}

QRectF BeginPlotPanel(QPainter& Painter, const QRectF& Area, const QString& Title)
{
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.fillRect(Area, Qt::white);
    const QRectF inner = Area.adjusted(kMargin, kMargin, -kMargin, -kMargin);
    Painter.setPen(Qt::black);
    Painter.setFont(PlotFont(14, true));
    Painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), 22), Qt::AlignLeft | Qt::AlignVCenter, Title);
    Painter.setFont(PlotFont(12));
    return inner;
}

QFont PlotFont(double PixelSize, bool Bold)
{
    // Sized in pixels rather than points, to stay in step with the fixed pixel offsets of the
    // layout. A fraction is cut off: 12.9 gives 12.
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(int(PixelSize));
    font.setBold(Bold);
    return font;
}

QString TickText(double Value)
{
    // Six significant digits hide the rounding noise of summed ticks: 0.30000000000000004 reads
    // "0.3", and 1000000 reads "1e+06".
    return QString::number(Value, 'g', 6);
}

double TValueAxis::Position(double Value) const
{
    // Needs Low above 0. On an axis from 1 to 100 the value 10 lies at 0.5 here, but at about 0.09
    // on a linear one.
    if (Log)
        return (std::log(Value) - std::log(Low)) / (std::log(High) - std::log(Low));
    return (Value - Low) / (High - Low);
}

std::vector<double> TValueAxis::Ticks() const
{
    if (!Log)
        return NiceTicks(Low, High);
    // Every 1, 2 and 5 of each decade the axis spans; over a narrow span (fewer than three of
    // those), evenly spaced ticks read better.
    std::vector<double> ticks;
    // Starts at the power of ten at or below Low and drops what falls outside. For 0.3 to 30 the
    // decades 0.1, 1 and 10 leave the ticks 0.5, 1, 2, 5, 10 and 20.
    for (double decade = std::pow(10.0, std::floor(std::log10(Low))); decade <= High; decade *= 10)
        for (const double factor : {1.0, 2.0, 5.0})
            if (decade * factor >= Low && decade * factor <= High)
                ticks.push_back(decade * factor);
    // From 3 to 4.5 no such tick exists, so the even ones 3, 3.5, 4 and 4.5 are used.
    return ticks.size() >= 3 ? ticks : NiceTicks(Low, High);
}

TValueAxis AxisOfValues(const std::vector<double>& Values, bool Log)
{
    TValueAxis axis;
    // No values leave the default linear axis from 0 to 1, which can still be drawn.
    if (Values.empty())
        return axis;
    const auto [lowest, highest] = std::minmax_element(Values.begin(), Values.end());
    const double low = *lowest, high = *highest;
    axis.Log = Log && low > 0;
    if (axis.Log) {
        // A little room either side, as a share of the span in logarithms.
        const double span = high > low ? std::log(high / low) : 0.1;
        axis.Low = low * std::exp(-span * 0.06);
        axis.High = high * std::exp(span * 0.06);
        return axis;
    }
    // Widened a little so that no point sits on the frame; a range of one value around it.
    const double pad = high > low ? (high - low) * 0.06 : std::max(std::abs(high) * 0.05, 1e-3);
    // Values from 10 to 20 give 9.4 to 20.6, and a lone 50 gives 47.5 to 52.5. The minimum pad of
    // 0.001 keeps a lone 0 from making an axis of no width.
    axis.Low = low - pad;
    axis.High = high + pad;
    return axis;
}

namespace {

// Whether Path ends in Ending (lower-case ASCII) in any case; bytes, so any name will do.
bool EndsWith(const std::string& Path, std::string_view Ending)
{
    // Without this test the unsigned subtraction below would wrap around for a short Path.
    if (Path.size() < Ending.size())
        return false;
    for (std::size_t i = 0; i < Ending.size(); ++i) {
        char c = Path[Path.size() - Ending.size() + i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != Ending[i])
            return false;
    }
    return true;
}

}  // namespace

bool IsBoxPlotFileName(const std::string& Path)
{
    return EndsWith(Path, ".svg") || EndsWith(Path, ".png");
}

QSize PreferredBoxPlotSize(const TBoxPlotData& Data)
{
    // Measures with the font DrawBoxPlot uses for labels and notes; the two must change together
    // or text will no longer fit. Qt needs its GUI application object before fonts can be
    // measured.
    const QFontMetricsF metrics(PlotFont(12));
    double labels = 0, notes = 0;
    for (const auto& series : Data.Series) {
        labels = std::max(labels, metrics.horizontalAdvance(series.Label));
        notes = std::max(notes, metrics.horizontalAdvance(series.Note));
    }
    // An empty plot still gets the height of one row, where the message goes.
    const double rows = std::max<std::size_t>(Data.Series.size(), 1);
    // The four margins are the two outer ones and the gaps beside the labels and the notes, which
    // leaves the plot itself 520 wide.
    const double width = kMargin * 4 + labels + kPlotWidth + notes;
    // Two series give 24 + 30 + 88 + 48 = 190. The 30 is the title's height in DrawBoxPlot, and
    // the 48 covers the axis with 4 to spare.
    const double height = kMargin * 2 + 30 + rows * kRowHeight + 48;
    return {int(std::ceil(width)), int(std::ceil(height))};
}

void DrawBoxPlot(QPainter& Painter, const QRectF& Area, const TBoxPlotData& Data, const QString& EmptyText)
{
    Painter.save();
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.fillRect(Area, Qt::white);

    const QFont textFont = PlotFont(12);
    const QFontMetricsF metrics(textFont);
    const QRectF inner = Area.adjusted(kMargin, kMargin, -kMargin, -kMargin);

    Painter.setPen(Qt::black);
    Painter.setFont(PlotFont(14, true));
    const double titleHeight = Data.Title.isEmpty() ? 0 : 30;
    if (!Data.Title.isEmpty())
        Painter.drawText(QRectF(inner.left(), inner.top(), inner.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                         Data.Title);
    Painter.setFont(textFont);

    const std::vector<double> values = AllValues(Data);
    // One axis for all series, so that positions can be compared from row to row.
    const TValueAxis axis = AxisOfValues(values, Data.LogScale);
    if (values.empty()) {
        Painter.setPen(Qt::darkGray);
        Painter.drawText(inner, Qt::AlignCenter, EmptyText);
        // Each way out must undo the save at the top. Past this point there is at least one
        // series, so the division by their number below is sound.
        Painter.restore();
        return;
    }

    double labelWidth = 0, noteWidth = 0;
    for (const auto& series : Data.Series) {
        labelWidth = std::max(labelWidth, metrics.horizontalAdvance(series.Label));
        noteWidth = std::max(noteWidth, metrics.horizontalAdvance(series.Note));
    }
    // Rows fill the height between the title and the axis.
    const QRectF plot = PlotArea(inner, labelWidth, noteWidth, inner.top() + titleHeight, kAxisHeight);
    const auto xOf = [&](double Value) { return plot.left() + axis.Position(Value) * plot.width(); };
    DrawValueAxis(Painter, plot, axis, Data.ValueAxis);

    const double rowHeight = plot.height() / double(Data.Series.size());
    for (std::size_t row = 0; row < Data.Series.size(); ++row) {
        const auto& series = Data.Series[row];
        const double top = plot.top() + rowHeight * double(row);
        const double middle = top + rowHeight / 2;
        Painter.setPen(Qt::black);
        Painter.drawText(QRectF(inner.left(), top, labelWidth, rowHeight), Qt::AlignRight | Qt::AlignVCenter,
                         series.Label);
        Painter.drawText(
            QRectF(plot.right() + kMargin, top, std::max(0.0, inner.right() - plot.right() - kMargin), rowHeight),
            Qt::AlignLeft | Qt::AlignVCenter, series.Note);
        // The row keeps its place, label and note; there is nothing to summarise.
        if (series.Values.empty())
            continue;

        const statistics::TBoxSummary box = statistics::SummarizeForBoxPlot(series.Values);
        // The box takes 55 % of its row but at most 26: a row of 44 gives 24.2, a row of 60 gives
        // 26.
        const double boxHeight = std::min(rowHeight * 0.55, 26.0);
        const QRectF boxRect(QPointF(xOf(box.LowerQuartile), middle - boxHeight / 2),
                             QPointF(xOf(box.UpperQuartile), middle + boxHeight / 2));
        Painter.setPen(QPen(kBoxLine, 1.2));
        Painter.drawLine(QPointF(xOf(box.LowerWhisker), middle), QPointF(boxRect.left(), middle));
        Painter.drawLine(QPointF(boxRect.right(), middle), QPointF(xOf(box.UpperWhisker), middle));
        for (const double whisker : {box.LowerWhisker, box.UpperWhisker})
            Painter.drawLine(QPointF(xOf(whisker), middle - boxHeight / 4),
                             QPointF(xOf(whisker), middle + boxHeight / 4));
        Painter.setBrush(kBoxFill);
        Painter.drawRect(boxRect);
        // Drawn after the box, whose fill would otherwise cover the median.
        Painter.setPen(QPen(kMedianLine, 2.2));
        Painter.drawLine(QPointF(xOf(box.Median), boxRect.top()), QPointF(xOf(box.Median), boxRect.bottom()));

        // Every run as a point, spread over the box's height by a fixed low-discrepancy pattern
        // (so the picture is the same each time) to keep equal times from hiding each other.
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(kPoint);
        for (std::size_t i = 0; i < series.Values.size(); ++i) {
            // Steps by the golden ratio and keeps the fraction: runs 0, 1 and 2 get -0.5, 0.118
            // and -0.264. Scaled by 0.8, a point's centre stays within 40 % of the box's height
            // from the middle.
            const double spread = std::fmod(double(i) * 0.6180339887, 1.0) - 0.5;
            Painter.drawEllipse(QPointF(xOf(series.Values[i]), middle + spread * boxHeight * 0.8), kPointRadius,
                                kPointRadius);
        }
        Painter.setBrush(Qt::NoBrush);
    }
    Painter.restore();
}

namespace {

constexpr const char* kSaveFailurePrefix = "Cannot save the plot";

}  // namespace

void CheckBoxPlotTarget(const std::string& Path)
{
    // The name is tested first, so a wrong ending is reported without looking at the folder.
    if (!IsBoxPlotFileName(Path))
        throw Exception("the plot " + Path + " needs a name ending in .svg or .png");
    fileio::CheckSaveTarget(Path, kSaveFailurePrefix);
}

void SaveBoxPlot(const TBoxPlotData& Data, const std::string& Path)
{
    // The lambda may hold Data by reference because SavePlot calls it before returning.
    SavePlot(
        PreferredBoxPlotSize(Data), [&](QPainter& Painter, const QRectF& Area) { DrawBoxPlot(Painter, Area, Data); },
        Data.Title, Path);
}

void SavePlot(const QSize& Size, const std::function<void(QPainter&, const QRectF&)>& Draw, const QString& Title,
              const std::string& Path)
{
    // Only the two endings get past here, which is why the plain else below can mean PNG.
    if (!IsBoxPlotFileName(Path))
        throw Exception("the plot " + Path + " needs a name ending in .svg or .png");
    const QSize size = Size;
    // Drawn into memory and handed to the file writer whole, as every save of the program is, so
    // that a failed save leaves an older plot of that name as it was.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (EndsWith(Path, ".svg")) {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(size);
        // A view box equal to the size makes one painter unit one unit of the picture, as in the
        // PNG branch.
        generator.setViewBox(QRect(QPoint(0, 0), size));
        generator.setTitle(Title);
        QPainter painter;
        if (!painter.begin(&generator))
            throw EInOutError(std::string(kSaveFailurePrefix) + " \"" + Path + "\": cannot draw it");
        Draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
        // The generator writes its document out when painting ends, so this must come before the
        // buffer is closed and its bytes are used.
        painter.end();
    } else {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage holds undefined pixels until it is filled.
        image.fill(Qt::white);
        {
            // The inner block ends the painter before the image is encoded.
            QPainter painter(&image);
            Draw(painter, QRectF(QPointF(0, 0), QSizeF(size)));
        }
        if (!image.save(&buffer, "PNG"))
            throw EInOutError(std::string(kSaveFailurePrefix) + " \"" + Path + "\": the PNG writer failed");
    }
    buffer.close();
    // The length is passed explicitly because PNG data contains zero bytes. The view points into
    // bytes, which lives until the call returns.
    fileio::SaveFile(Path, std::string_view(bytes.constData(), std::size_t(bytes.size())), kSaveFailurePrefix);
}
