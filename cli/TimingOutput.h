#pragma once

// The results of `bench --runs` for people (a table under the machine context), for scripts
// (JSON), as a box plot, and read back from their JSON for `compare` and for the processes of
// `--processes`.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <string>
#include <vector>

#include "context/MachineContext.h"
#include "report/Analysis.h"
#include "report/Report.h"
#include "timing/TimingAnalysis.h"

inline constexpr const char* kNoisyAdvice = "spread above 5 %: a quieter machine, more runs (--runs) or --pin CPU help";

// The head of every human result: "context: " and the context's line, each warning on a line of
// its own ("warning: ..."), a blank line.
std::string ContextHeader(const TMachineContext& Context);
// Prints ContextHeader on stdout.
void PrintContextHeader(const TMachineContext& Context);

// The table of a summary of Runs rounds.
void PrintTimingTable(const TTimingSummary& Summary, int Runs);
// What the table's marks mean, when it has them: "*" for a noisy implementation, the share of
// the variance between processes, intervals that reach less than 95 % for want of rounds. For
// the end of the output, after the analyses.
void PrintTimingNotes(const TTimingSummary& Summary);

// The summary as a JSON object: context, rounds, processes, baseline and per implementation its
// figures, every run's time (also per process) and its ratio to the baseline.
QJsonObject TimingToJson(const TTimingSummary& Summary, int Runs, const TMachineContext& Context);

// The analyses of the runs' report lines beside the summary: how far the medians of each
// implementation's alignment variants lie apart, and the spread fields as the window's analysis
// would fill them (also per implementation for the variants).
void AddRunAnalysisJson(QJsonObject& Document, const std::vector<TTimingResult>& Pooled, const TReportLines& Report,
                        const TAnalysisFields& Fields);

// One implementation of a saved `bench --runs --json` result.
struct TSavedImplementation {
    std::string Name;
    char Tag = '0';
    std::vector<std::vector<double>> ProcessMs;  // each run's time, one list per process
    std::string Error;
};

struct TSavedTiming {
    QJsonObject Context;  // empty when the file has none
    std::vector<TSavedImplementation> Implementations;
};

// Reads a saved result. Raises Exception saying what is missing or malformed when Bytes are not
// JSON of that shape.
TSavedTiming ReadTimingJson(const QByteArray& Bytes);

// Back to results as RunInterleaved returns them, one list per process, for SummarizeTimings.
std::vector<std::vector<TTimingResult>> ToProcessResults(const TSavedTiming& Saved);

// Writes the box plot of every implementation's run times, with its ratio beside it, to Path
// (.svg or .png). Raises Exception naming the file when it cannot be written.
void SaveTimingPlot(const TTimingSummary& Summary, int Runs, const TMachineContext& Context, const QString& Path);
