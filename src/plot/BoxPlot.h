#pragma once

// Box plots of repeated measurements, one row per implementation: the box from the lower to the
// upper quartile with the median across it, whiskers to the furthest runs within 1.5 box
// lengths, every run as a point, and a note (the ratio to the baseline) beside each row.

#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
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
};

// Draws Data into Area of whatever Painter paints on, on a white background. With no values at
// all it writes EmptyText in the middle instead.
void DrawBoxPlot(QPainter& Painter, const QRectF& Area, const TBoxPlotData& Data,
                 const QString& EmptyText = QStringLiteral("no measurements"));

// A size at which every row, label and note has room.
QSize PreferredBoxPlotSize(const TBoxPlotData& Data);

// Writes the plot to Path (bytes, used and reported as given) at its preferred size, through the
// program's file writer: SVG for a name ending in .svg, PNG for .png (either case). Raises
// Exception for another ending and EInOutError "Cannot save the plot "<Path>": <reason>" when
// the file cannot be written.
void SaveBoxPlot(const TBoxPlotData& Data, const std::string& Path);
// Checks, before anything is measured, that a plot could be saved to Path: its ending, its
// folder and the rights. Raises as SaveBoxPlot does.
void CheckBoxPlotTarget(const std::string& Path);

// True when Path ends in .svg or .png, in any case.
bool IsBoxPlotFileName(const std::string& Path);
