#pragma once

// Box plots of repeated measurements, one row per implementation: the box from the lower to the
// upper quartile with the median across it, whiskers to the furthest runs within 1.5 box
// lengths, every run as a point, and a note (the ratio to the baseline) beside each row.

#include <QFont>
#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <functional>
#include <string>
#include <vector>

struct TBoxPlotSeries {
    QString Label;
    std::vector<double> Values;  // one per run; none draws the label and the note only
    QString Note;
};

struct TBoxPlotData {
    QString Title;
    QString ValueAxis;  // the caption under the value axis, with its unit
    std::vector<TBoxPlotSeries> Series;
    // A logarithmic value axis: equal ratios take equal room, so that two close implementations
    // are not squashed together beside one three times slower. Needs every value above 0 (a
    // linear axis is drawn otherwise).
    bool LogScale = false;
};

// Draws Data into Area of whatever Painter paints on, on a white background. With no values at
// all it writes EmptyText in the middle instead.
void DrawBoxPlot(QPainter& Painter, const QRectF& Area, const TBoxPlotData& Data,
                 const QString& EmptyText = QStringLiteral("no measurements"));

// A size at which every row, label and note has room.
QSize PreferredBoxPlotSize(const TBoxPlotData& Data);

// The value axis of a plot, linear or logarithmic: where a value lies between Low and High (0 to
// 1), and its ticks (1, 2 and 5 times powers of ten).
struct TValueAxis {
    double Low = 0;
    double High = 1;
    bool Log = false;
    double Position(double Value) const;
    std::vector<double> Ticks() const;
};
// The axis that holds every value of Values with a little room either side; logarithmic when
// Log and every value is above 0.
TValueAxis AxisOfValues(const std::vector<double>& Values, bool Log);
// The plot's own area within Inner (the area less its margins): between the row labels on the
// left and the notes on the right, from Top down to BottomReserve above Inner's bottom, but
// never narrower than a third of Inner, so a narrow window keeps its plot and lets long notes run
// off instead.
QRectF PlotArea(const QRectF& Inner, double LabelWidth, double NoteWidth, double Top, double BottomReserve);
// The grid lines of Axis's ticks across Plot, the axis under it with the ticks' labels, and
// Caption under those.
void DrawValueAxis(QPainter& Painter, const QRectF& Plot, const TValueAxis& Axis, const QString& Caption);
// Starts a panel: saves the painter (the caller restores it), fills Area white, writes Title
// in the title font at its top and leaves the text font set. Returns Area less its margins.
QRectF BeginPlotPanel(QPainter& Painter, const QRectF& Area, const QString& Title);
// A fixed font, so that a file looks the same whichever desktop font the machine has.
QFont PlotFont(double PixelSize, bool Bold = false);
// "0.5", "20", "1e+03": tick labels.
QString TickText(double Value);

// Writes the plot to Path (bytes, used and reported as given) at its preferred size, through the
// program's file writer: SVG for a name ending in .svg, PNG for .png (either case). Raises
// Exception for another ending and EInOutError "Cannot save the plot "<Path>": <reason>" when
// the file cannot be written.
void SaveBoxPlot(const TBoxPlotData& Data, const std::string& Path);
// Writes whatever Draw paints into a picture of Size to Path, as SaveBoxPlot does (SVG or PNG
// by the name, through the program's file writer); Title names an SVG.
void SavePlot(const QSize& Size, const std::function<void(QPainter&, const QRectF&)>& Draw, const QString& Title,
              const std::string& Path);
// Checks, before anything is measured, that a plot could be saved to Path: its ending, its
// folder and the rights. Raises as SaveBoxPlot does.
void CheckBoxPlotTarget(const std::string& Path);

// True when Path ends in .svg or .png, in any case.
bool IsBoxPlotFileName(const std::string& Path);
