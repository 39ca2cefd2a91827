#pragma once

// The cost curve of a sweep: for each implementation its nanoseconds per source pixel against
// the factor, a line through the medians with each one's interval as a bar, and the read limit
// as a dashed line under them, so that how each cost grows with the factor, and how far it lies
// above what reading the source alone costs, can be seen at once. A factor an implementation
// refused is marked on the factor axis in its colour.

#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <vector>

struct TCurvePoint {
    double Factor = 1;
    // The median with its interval; none where the implementation refused the factor (or has
    // no time there).
    std::optional<double> Value;
    double Low = 0;
    double High = 0;
    bool Refused = false;
};

struct TCurveSeries {
    QString Label;                    // the name, with what the legend says of it ("2.9x limit at factor 2")
    std::vector<TCurvePoint> Points;  // by factor, ascending
    bool IsLimit = false;             // the read limit: dashed, without intervals
};

struct TCostCurveData {
    QString Title;
    QString FactorAxis;  // the caption under the factors
    QString ValueAxis;   // beside the values, with the unit
    std::vector<TCurveSeries> Series;
};

// The colour of series Index, the same palette as the processes of the ratio plot.
QColor CurveColour(std::size_t Index);

// Draws Data into Area (white background); the value axis is logarithmic where every value is
// above 0, as costs of a few tenths to tens of nanoseconds are read best.
void DrawCostCurvePlot(QPainter& Painter, const QRectF& Area, const TCostCurveData& Data);
QSize PreferredCostCurveSize(const TCostCurveData& Data);

// One plot per curve set, one above the other, in one SVG or PNG file as SaveBoxPlot writes one.
void SaveCostCurvePlots(const std::vector<TCostCurveData>& Plots, const std::string& Path);
