#pragma once

// The paired ratios beside the run times: per implementation each round's time over the
// baseline's time in the same round, a colour per process, with the ratio's interval and the
// baseline's 1 marked, on a logarithmic axis. Where the run times of a fast and a three times
// slower implementation squash the close ones together, their ratios stand apart, and what the
// verdict rests on (the processes' agreement) can be seen.

#include <QPainter>
#include <QRectF>
#include <QSize>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "plot/BoxPlot.h"

struct TRatioRow {
    QString Label;
    std::vector<std::vector<double>> ProcessRatios;  // per process, its rounds' ratios
    // The ratio with its interval, when there is one.
    struct TInterval {
        double Value = 1;
        double Low = 1;
        double High = 1;
    };
    std::optional<TInterval> Interval;
    bool IsBaseline = false;
    QString Note;  // the verdict
};

struct TRatioPlotData {
    QString Title;
    QString ValueAxis;
    std::vector<TRatioRow> Rows;
};

// The colour of process Index (0-based), from a fixed palette that prints and reads in grey.
QColor ProcessColour(std::size_t Index);

void DrawRatioPlot(QPainter& Painter, const QRectF& Area, const TRatioPlotData& Data);
QSize PreferredRatioPlotSize(const TRatioPlotData& Data);

// The run times (on a log axis) above their paired ratios, in one SVG or PNG file, as
// SaveBoxPlot writes one.
void SaveTimingPlots(const TBoxPlotData& Times, const TRatioPlotData& Ratios, const std::string& Path);
