/*
 * Presents a timing summary as a table with notes, as JSON and as a box plot, and reads saved JSON
 * back into results per process. Timings are held in memory as scores and shown or saved as
 * milliseconds: output converts with ScoreToMilliseconds, and ToProcessResults turns the saved
 * milliseconds into scores again. TimingToJson and ReadTimingJson have to agree on the names and
 * shapes of the keys they share, or saved results can no longer be read. Reading goes in two
 * steps, ReadTimingJson checking and collecting the lists and ToProcessResults regrouping them by
 * process.
 */
#include "cli/TimingOutput.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "benchmark/Benchmark.h"
#include "cli/JsonOutput.h"
#include "cli/TextOutput.h"
#include "platform/Exception.h"
#include "plot/BoxPlot.h"
#include "scaledown/Registry.h"

namespace {

// Times to the nanosecond: finer than any timer the runs are measured with.
QJsonValue Milliseconds(double Value)
{
    // Six decimals of a millisecond are one nanosecond: 1.23456789 is written as 1.234568.
    return JsonNumber(Value, 6);
}

QJsonArray ToJsonArray(const std::vector<double>& Values)
{
    QJsonArray array;
    for (const double value : Values) array.append(Milliseconds(value));
    return array;
}

std::vector<double> ToMilliseconds(const std::vector<double>& Scores)
{
    std::vector<double> times;
    for (const double score : Scores) times.push_back(ScoreToMilliseconds(score));
    return times;
}

bool IsNoisy(const TImplementationSummary& Implementation)
{
    // Without statistics nothing counts as noisy, and a spread exactly at the limit does not
    // either.
    return Implementation.Statistics && Implementation.Statistics->SpreadPercent > kNoisySpreadPercent;
}

std::string BaselineName(const TTimingSummary& Summary)
{
    // A negative index means that there is no baseline; it has to be caught before the cast, which
    // would turn it into a huge position. The table heading then reads "vs baseline".
    return Summary.Baseline < 0 ? std::string("baseline") : Summary.Implementations[std::size_t(Summary.Baseline)].Name;
}

// Gives every refusal of a saved file the same opening words. As it does not return, the code
// after a check can rely on what was checked.
[[noreturn]] void Malformed(const std::string& What)
{
    throw Exception("not a saved bench --runs --json result: " + What);
}

}  // namespace

std::string ContextHeader(const TMachineContext& Context)
{
    std::string header = "context: " + DescribeContext(Context) + "\n";
    for (const auto& warning : ContextWarnings(Context)) header += "warning: " + warning + "\n";
    // The extra line break leaves an empty line between the header and what is printed next.
    return header + "\n";
}

void PrintContextHeader(const TMachineContext& Context)
{
    // Written with fputs because the text is data: a per cent sign in a warning must not be taken
    // as a printf format.
    std::fputs(ContextHeader(Context).c_str(), stdout);
}

void PrintTimingTable(const TTimingSummary& Summary, int Runs)
{
    const bool processes = Summary.Processes > 1;
    // As wide as the longest name: a candidate's may be longer than the eleven's.
    int nameWidth = 18;
    // An int, because printf takes the width for "%-*s" as one; the heading and all rows use the
    // same width so that the columns line up.
    for (const auto& implementation : Summary.Implementations)
        nameWidth = std::max(nameWidth, int(implementation.Name.size()));
    std::printf("%-*s %-3s %5s %11s %11s %11s %9s %7s", nameWidth, "name", "tag", "runs", "min ms", "median ms",
                "max ms", "spread %", "score");
    if (processes)
        std::printf("  %9s", "between %");
    std::printf("  vs %s (95 %% interval)\n", BaselineName(Summary).c_str());
    for (const auto& implementation : Summary.Implementations) {
        const std::string& name = implementation.Name;
        const std::size_t completed = implementation.AllScores().size();
        // Runs counts the rounds of one process, so 10 runs in 3 processes are 30 planned, and a
        // failure may read "failed after 12 of 30 runs".
        const int planned = Runs * Summary.Processes;
        // A failed implementation gets the reason in place of its figures. This has to come before
        // Statistics is used below, since that is dereferenced without a test: a row without an
        // error must have statistics.
        if (!implementation.Error.empty()) {
            std::printf("%-*s %-3c failed after %zu of %d runs: %s\n", nameWidth, name.c_str(), implementation.Tag,
                        completed, planned, implementation.Error.c_str());
            continue;
        }
        const TRunStatistics& statistics = *implementation.Statistics;
        const bool noisy = IsNoisy(implementation);
        // The spread takes 8 places and the mark after it one, a star or a space, which together
        // fill the 9 places of the heading.
        std::printf("%-*s %-3c %5zu %11s %11s %11s %8s%s %7u", nameWidth, name.c_str(), implementation.Tag, completed,
                    FormatFixed(statistics.MinMs, 3).c_str(), FormatFixed(statistics.MedianMs, 3).c_str(),
                    FormatFixed(statistics.MaxMs, 3).c_str(), FormatFixed(statistics.SpreadPercent, 1).c_str(),
                    noisy ? "*" : " ", statistics.MinScore);
        // BetweenShare is a fraction, so 0.42 is printed as 42. A row without a ratio shows "-" to
        // keep the later column in place.
        if (processes)
            std::printf("  %9s", implementation.Ratio
                                     ? FormatFixed(implementation.Ratio->LogVariance.BetweenShare * 100.0, 0).c_str()
                                     : "-");
        std::printf("  %s\n", DescribeVerdict(implementation).c_str());
    }
}

void PrintTimingNotes(const TTimingSummary& Summary)
{
    bool anyNoisy = false;
    // Failed implementations are left out because their table row carries no star; the note thus
    // appears just when a star was printed.
    for (const auto& implementation : Summary.Implementations)
        anyNoisy = anyNoisy || (implementation.Error.empty() && IsNoisy(implementation));
    // Below six rounds no pair of order statistics reaches 95 %: the interval is the whole
    // range, and the table's heading would claim more than it holds.
    double lowestCoverage = 1.0;
    // Takes the worst coverage of all ratios. With no ratio at all the value stays at 1.0 and the
    // note is not printed.
    for (const auto& implementation : Summary.Implementations)
        if (implementation.Ratio)
            lowestCoverage = std::min(lowestCoverage, implementation.Ratio->Ratio.Coverage);
    // The whole range of n ratios holds their median with probability 1 - 2 / 2^n: 93.75 % for
    // five rounds, 96.875 % for six. The small tolerance keeps a rounding error in a coverage that
    // meets the level from setting off the note.
    const bool shortOfCoverage = lowestCoverage < statistics::kDefaultConfidence - 1e-9;
    // A verdict between implementations that have alignment variants can only be weighed against
    // code placement when their variants were timed in the same run.
    bool placementMeasured = false;
    bool placementMatters = false;
    for (const auto& implementation : Summary.Implementations) {
        // One implementation with a spread above zero is enough to count placement as measured for
        // the whole table.
        placementMeasured = placementMeasured || implementation.PlacementSpreadPercent > 0;
        const std::optional<int> index = FindScaleDown(implementation.Name);
        // Matters for an implementation that has a ratio and is among the first
        // kScaleDownFunctionCount entries of the registry. A name the registry does not find gives
        // no index, which is tested before it is dereferenced.
        placementMatters = placementMatters || (implementation.Ratio && index && *index < kScaleDownFunctionCount);
    }
    const bool placementUnknown = placementMatters && !placementMeasured;
    // One empty line sets the notes apart from the table, and none is printed when no note
    // follows. A new note below needs its condition added here too.
    if (anyNoisy || Summary.Processes > 1 || shortOfCoverage || placementUnknown)
        std::printf("\n");
    if (anyNoisy)
        std::printf("* %s\n", kNoisyAdvice);
    if (shortOfCoverage)
        std::printf(
            "fewer than 6 rounds: an interval is the whole range of the ratios, which holds their median with\n"
            "only %s %% confidence, too little for \"faster\" or \"slower\"; --runs 6 or more reach 95 %%\n",
            FormatFixed(lowestCoverage * 100.0, 1).c_str());
    if (Summary.Processes > 1)
        std::printf("between %%: the share of the ratio's variance that lies between the %d processes\n",
                    Summary.Processes);
    if (placementUnknown)
        std::printf(
            "code placement alone moves a timing by a few per cent; --variants times each one's four\n"
            "alignment variants, and a verdict then says when it lies within that spread\n");
}

QJsonObject TimingToJson(const TTimingSummary& Summary, int Runs, const TMachineContext& Context)
{
    // Values that may be missing are treated in two ways: at the top level the key stays and holds
    // null, while in an implementation's entry the error, the statistics and the ratio are left
    // out altogether.
    QJsonObject root;
    root["context"] = ContextToJson(Context);
    // The rounds planned for each process, whereas completed_runs below counts the scores of all
    // processes together.
    root["runs"] = Runs;
    root["processes"] = Summary.Processes;
    root["pinned_cpu"] = Context.PinnedCpu ? QJsonValue(*Context.PinnedCpu) : QJsonValue(QJsonValue::Null);
    root["baseline"] =
        Summary.Baseline < 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(ToQString(BaselineName(Summary)));
    root["interval"] = Summary.Processes > 1 ? "two-level bootstrap of processes and rounds, 95 %"
                                             : "order statistics of the paired ratios, 95 %";
    QJsonArray implementations;
    for (const auto& implementation : Summary.Implementations) {
        QJsonObject entry;
        entry["name"] = ToQString(implementation.Name);
        entry["tag"] = QString(QChar(implementation.Tag));
        // The cast picks one QJsonValue constructor; a std::size_t fits several equally well and
        // would not compile.
        entry["completed_runs"] = qint64(implementation.AllScores().size());
        if (!implementation.Error.empty())
            entry["error"] = ToQString(implementation.Error);
        // Depends on the statistics alone, not on the error, so a failed implementation that has
        // some is written with both.
        if (implementation.Statistics) {
            const TRunStatistics& statistics = *implementation.Statistics;
            entry["min_ms"] = Milliseconds(statistics.MinMs);
            entry["median_ms"] = Milliseconds(statistics.MedianMs);
            entry["max_ms"] = Milliseconds(statistics.MaxMs);
            entry["spread_percent"] = JsonNumber(statistics.SpreadPercent, 2);
            entry["min_score"] = qint64(statistics.MinScore);
            entry["noisy"] = IsNoisy(implementation);
            if (IsNoisy(implementation))
                entry["advice"] = kNoisyAdvice;
        }
        // The times appear twice: here as one list, and in process_runs_ms with one list for each
        // process. ReadTimingJson takes the second when it is there.
        entry["runs_ms"] = ToJsonArray(ToMilliseconds(implementation.AllScores()));
        QJsonArray processes;
        for (const auto& scores : implementation.ProcessScores) processes.append(ToJsonArray(ToMilliseconds(scores)));
        entry["process_runs_ms"] = processes;
        entry["baseline"] = implementation.IsBaseline;
        if (implementation.Ratio) {
            const auto& ratio = *implementation.Ratio;
            QJsonObject object;
            // The ratio and its bounds are written unrounded, unlike the times, so a script can
            // compare them with 1 or with each other exactly as they were computed.
            object["median"] = ratio.Ratio.Value;
            object["low"] = ratio.Ratio.Interval.Low;
            object["high"] = ratio.Ratio.Interval.High;
            object["coverage"] = ratio.Ratio.Coverage;
            object["verdict"] = statistics::VerdictText(ratio.Verdict);
            object["text"] = ToQString(DescribeVerdict(implementation));
            object["between_process_share"] = ratio.LogVariance.BetweenShare;
            object["placement_spread_percent"] = implementation.PlacementSpreadPercent;
            object["within_placement_spread"] = implementation.WithinPlacementSpread;
            entry["ratio"] = object;
        }
        implementations.append(entry);
    }
    root["implementations"] = implementations;
    return root;
}

void AddRunAnalysisJson(QJsonObject& Document, const std::vector<TTimingResult>& Pooled, const TReportLines& Report,
                        const TAnalysisFields& Fields)
{
    // This list is worked out from the pooled timing results, while the fields AddAnalysisJson
    // adds come from the report. They are separate figures under separate keys, so both have to be
    // passed for the same run.
    QJsonArray medians;
    for (const auto& summary : SummarizeAlignment(Pooled)) {
        QJsonObject entry;
        entry["implementation"] = ToQString(summary.Implementation);
        entry["fastest"] = ToQString(summary.FastestName);
        entry["fastest_median_ms"] = Milliseconds(summary.FastestMedianMs);
        entry["slowest"] = ToQString(summary.SlowestName);
        entry["slowest_median_ms"] = Milliseconds(summary.SlowestMedianMs);
        entry["spread_percent"] = JsonNumber(summary.SpreadPercent, 2);
        medians.append(entry);
    }
    Document["alignment_of_medians"] = medians;
    AddAnalysisJson(Document, Report, Fields);
}

TSavedTiming ReadTimingJson(const QByteArray& Bytes)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(Bytes, &error);
    // A null document is how Qt reports a parse failure; the error then holds the reason and the
    // byte where reading stopped.
    if (document.isNull())
        Malformed("no JSON (" + ToStdString(error.errorString()) + " at byte " + std::to_string(error.offset) + ")");
    // A bare list is valid JSON too, but it has no keys to look up.
    if (!document.isObject())
        Malformed("the JSON is not an object");
    const QJsonObject root = document.object();
    if (!root.value("implementations").isArray())
        Malformed("no \"implementations\" list");
    TSavedTiming saved;
    // A context that is missing or not an object becomes an empty one and is not refused.
    saved.Context = root.value("context").toObject();
    for (const QJsonValue& value : root.value("implementations").toArray()) {
        // A list element that is not an object turns into an empty object here, so the check for a
        // name below refuses it.
        const QJsonObject entry = value.toObject();
        TSavedImplementation implementation;
        if (!entry.value("name").isString() || entry.value("name").toString().isEmpty())
            Malformed("an implementation without a name");
        implementation.Name = ToStdString(entry.value("name").toString());
        const QString tag = entry.value("tag").toString();
        // A tag that is missing or longer than one character becomes '?' and does not stop the
        // reading.
        implementation.Tag = tag.size() == 1 ? char(tag.at(0).toLatin1()) : '?';
        // A successful entry has no "error" key; toString then gives an empty text, which the rest
        // of the code takes as no error.
        implementation.Error = ToStdString(entry.value("error").toString());
        // Reads one list of run times for both layouts below. It names the implementation in its
        // messages through the captured reference, so it may be called once Name is set.
        const auto readTimes = [&](const QJsonValue& List) {
            if (!List.isArray())
                Malformed(implementation.Name + ": run times that are not a list");
            std::vector<double> times;
            for (const QJsonValue& time : List.toArray()) {
                // Refuses null as well, which is what JsonNumber writes for a time that is not
                // finite. Zero is accepted.
                if (!time.isDouble() || !std::isfinite(time.toDouble()) || time.toDouble() < 0)
                    Malformed(implementation.Name + ": a run time that is not a number of milliseconds");
                times.push_back(time.toDouble());
            }
            return times;
        };
        // Results of several processes keep each process's runs apart; older ones hold one list.
        if (entry.contains("process_runs_ms")) {
            // Once the key is there it has to be a list: a wrong type is refused, with no falling
            // back to runs_ms. An empty list is accepted and leaves the implementation without any
            // process.
            if (!entry.value("process_runs_ms").isArray())
                Malformed(implementation.Name + ": \"process_runs_ms\" is not a list");
            for (const QJsonValue& process : entry.value("process_runs_ms").toArray())
                implementation.ProcessMs.push_back(readTimes(process));
        } else if (entry.contains("runs_ms")) {
            // The single list is stored as the runs of one process, so later code sees the same
            // shape for both layouts.
            implementation.ProcessMs.push_back(readTimes(entry.value("runs_ms")));
        } else {
            Malformed(implementation.Name + ": no run times (\"runs_ms\")");
        }
        saved.Implementations.push_back(std::move(implementation));
    }
    return saved;
}

std::vector<std::vector<TTimingResult>> ToProcessResults(const TSavedTiming& Saved)
{
    // Regroups from lists per implementation to results per process. The implementation with the
    // most processes sets the number: with three lists for one and one list for another there are
    // three processes, and the second has no scores in the last two.
    std::size_t processCount = 0;
    for (const auto& implementation : Saved.Implementations)
        processCount = std::max(processCount, implementation.ProcessMs.size());
    // At least one process, so that implementations saved without any run still appear, with their
    // error if they have one.
    std::vector<std::vector<TTimingResult>> processes(std::max<std::size_t>(processCount, 1));
    for (std::size_t i = 0; i < Saved.Implementations.size(); ++i) {
        const auto& implementation = Saved.Implementations[i];
        for (std::size_t p = 0; p < processes.size(); ++p) {
            TTimingResult result;
            // The position in the saved file, not a registry index; it is the same in every
            // process, which lets the results of one implementation be matched.
            result.Index = int(i);
            result.Name = implementation.Name;
            result.Tag = implementation.Tag;
            result.Error = implementation.Error;
            // Milliseconds go to seconds and then to the score's scale: 12.5 ms is 0.0125 s times
            // BenchScoreMultiplier. A process this implementation has no list for keeps an empty
            // Scores.
            if (p < implementation.ProcessMs.size())
                for (const double ms : implementation.ProcessMs[p])
                    result.Scores.push_back(ms / 1000.0 * BenchScoreMultiplier);
            processes[p].push_back(std::move(result));
        }
    }
    return processes;
}

void SaveTimingPlot(const TTimingSummary& Summary, int Runs, const TMachineContext& Context, const QString& Path)
{
    // Text needs a font database, which needs a QGuiApplication; a terminal program has no
    // display, so it draws on the offscreen platform unless the user chose one.
    std::unique_ptr<QGuiApplication> application;
    // An application that already exists is used as it is. One created here lives until the
    // function returns, thus past the drawing and the save, as it is declared before everything
    // that needs it.
    if (!QGuiApplication::instance()) {
        // Has to happen before the application is constructed, because Qt chooses its platform
        // there. A variable that is set but empty counts as not set.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static because QGuiApplication keeps a reference to argc and the argv pointer for as
        // long as it lives. The name is an array, since argv needs writable characters.
        static int argc = 1;
        static char name[] = "scaledown-cli";
        static char* argv[] = {name, nullptr};
        // Qt's start-up notes (no runtime directory in a bare terminal session, say) are no
        // news to someone asking for a plot file; real failures surface as the save's error.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
                // Debug, info and warning messages are dropped; the two serious kinds go to stderr
                // under the program's name.
                if (Type == QtCriticalMsg || Type == QtFatalMsg)
                    std::fprintf(stderr, "scaledown-cli: %s\n", qPrintable(Message));
            });
        application = std::make_unique<QGuiApplication>(argc, argv);
        // Put back as soon as the application stands, so messages from the drawing and the save
        // reach the handler that was there before.
        qInstallMessageHandler(previous);
    }
    TBoxPlotData data;
    // Each arg fills the lowest numbered marker still left, so the calls must stay in the order of
    // the markers. The third is the plural ending: "1 process", "3 processes".
    data.Title = QStringLiteral("Run times, %1 rounds x %2 process%3, %4")
                     .arg(Runs)
                     .arg(Summary.Processes)
                     .arg(Summary.Processes == 1 ? "" : "es")
                     .arg(Context.PinnedCpu ? QStringLiteral("pinned to CPU %1").arg(*Context.PinnedCpu)
                                            : QStringLiteral("not pinned"));
    data.ValueAxis = QStringLiteral("milliseconds per run (seven bitmaps, twice)");
    for (const auto& implementation : Summary.Implementations) {
        TBoxPlotSeries series;
        series.Label = ToQString(implementation.Name);
        // A failed implementation is drawn too, with the runs it completed before the failure; the
        // note then gives the reason in place of a verdict.
        series.Values = ToMilliseconds(implementation.AllScores());
        series.Note = implementation.Error.empty() ? ToQString(DescribeVerdict(implementation))
                                                   : QStringLiteral("failed: ") + ToQString(implementation.Error);
        data.Series.push_back(std::move(series));
    }
    SaveBoxPlot(data, Path);
}
