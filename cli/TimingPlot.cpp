/*
 * Turns the result of timed runs into a plot file. SaveTimingPlot first makes sure a Qt GUI
 * application exists, then branches on the workload: a sweep becomes cost curves grouped by base,
 * anything else becomes box plots of run times together with ratios to the baseline. Both branches
 * fill plain data structures and leave the drawing to SaveCostCurvePlots or SaveTimingPlots. Box
 * series and ratio rows follow the order of the summary's implementations, and the rows rely on
 * that to share their notes.
 */
#include "cli/TimingPlot.h"

#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include <algorithm>
#include <optional>

#include "export/TextFormat.h"
#include "plot/BoxPlot.h"
#include "plot/CostCurvePlot.h"
#include "plot/RatioPlot.h"
#include "text/Escape.h"
#include "text/Format.h"

namespace {

QString ToQString(const std::string& Text)
{
    // The bytes are read as UTF-8, and the explicit size keeps text after an embedded NUL.
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}

std::vector<double> ToMilliseconds(const std::vector<double>& Scores)
{
    // Keeps the order and the count of the scores.
    std::vector<double> times;
    for (const double score : Scores) times.push_back(ScoreToMilliseconds(score));
    return times;
}

// Text needs a font database, which needs a QGuiApplication; a terminal program has no
// display, so it draws on the offscreen platform unless the user chose one.
std::unique_ptr<QGuiApplication> StartGuiIfNeeded()
{
    // Stays null when an application already runs; otherwise the caller owns the new one and has
    // to keep it until the drawing is done.
    std::unique_ptr<QGuiApplication> application;
    if (QGuiApplication::instance())
        return application;
    // Qt picks its platform while the application is constructed, so the variable has to be set
    // before that. A variable that is set but empty counts as no choice.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QGuiApplication keeps referring to argc and argv for as long as it lives, and it outlives
    // this function, hence static storage.
    static int argc = 1;
    static char name[] = "scaledown-cli";
    static char* argv[] = {name, nullptr};
    // Qt's start-up notes (no runtime directory in a bare terminal session, say) are no news to
    // someone asking for a plot file; real failures surface as the save's error.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
            if (Type == QtCriticalMsg || Type == QtFatalMsg)
                std::fprintf(stderr, "scaledown-cli: %s\n", EscapeForTerminal(Message.toStdString()).c_str());
        });
    application = std::make_unique<QGuiApplication>(argc, argv);
    // The filter covers the constructor alone; messages during the drawing go to the handler that
    // was there before.
    qInstallMessageHandler(previous);
    return application;
}

// Reads for example "10 rounds x 3 processes, pinned to CPU 2", or "10 rounds x 1 process, not
// pinned".
QString RunsText(const TBenchRunsResult& Result)
{
    const int processes = Result.Analysis.Summary.Processes;
    return QStringLiteral("%1 rounds x %2 process%3, %4")
        .arg(Result.Runs)
        .arg(processes)
        .arg(processes == 1 ? "" : "es")
        .arg(Result.Context.PinnedCpu ? QStringLiteral("pinned to CPU %1").arg(*Result.Context.PinnedCpu)
                                      : QStringLiteral("not pinned"));
}

// The cost curves of a sweep, one plot per size or picture.
void SaveSweepPlot(const TBenchRunsResult& Result, const std::string& Path)
{
    const TTimingSummary& summary = Result.Analysis.Summary;
    std::vector<TCostCurveData> plots;
    int bases = 0;
    // One past the highest base, so items with bases 0, 0 and 2 give three turns of the loop
    // below; base 1 has no items and is skipped, which leaves two plots.
    for (const auto& item : Result.Items) bases = std::max(bases, item.Base + 1);
    for (int base = 0; base < bases; ++base) {
        // Indexes rather than copies, because the same index finds the item's facts in
        // Result.Items and its figures in an implementation's Items.
        std::vector<std::size_t> items;
        for (std::size_t i = 0; i < Result.Items.size(); ++i)
            if (Result.Items[i].Base == base)
                items.push_back(i);
        if (items.empty())
            continue;
        // The title takes picture and size from the group's first item, so the items of one base
        // are expected to agree in both.
        const TWorkloadItemFacts& first = Result.Items[items.front()];
        TCostCurveData plot;
        plot.Title = QStringLiteral("Cost per source pixel, %1 (%2 x %3), %4")
                         .arg(ToQString(first.Picture.empty() ? "white" : first.Picture))
                         .arg(first.Width)
                         .arg(first.Height)
                         .arg(RunsText(Result));
        plot.FactorAxis = QStringLiteral("scale factor");
        plot.ValueAxis = QStringLiteral("ns per source pixel (one call), logarithmic");
        // Adds one series to the plot, for an implementation or for a read limit. It makes a point
        // for each item of the group, so the series of a plot have equally many points, in the
        // same order.
        const auto curve = [&](const TImplementationSummary& Implementation, bool IsLimit) {
            TCurveSeries series;
            series.IsLimit = IsLimit;
            std::vector<double> multiples;
            for (const std::size_t i : items) {
                TCurvePoint point;
                point.Factor = Result.Items[i].ScaleFactor;
                // An implementation with fewer items than the result still gets a point here,
                // carrying the factor alone.
                if (i < Implementation.Items.size()) {
                    const TItemSummary& item = Implementation.Items[i];
                    point.Refused = !item.Error.empty();
                    // A measured time brings its interval along. Without one the typical score
                    // gives a bare value, with Low and High left unset, and a refused item gets no
                    // value that way.
                    if (item.Time) {
                        point.Value = NanosecondsPerPixel(item.Time->Value, Result.Items[i]);
                        point.Low = NanosecondsPerPixel(item.Time->Interval.Low, Result.Items[i]);
                        point.High = NanosecondsPerPixel(item.Time->Interval.High, Result.Items[i]);
                    } else if (const std::optional<double> typical = item.TypicalScore(); typical && !point.Refused) {
                        point.Value = NanosecondsPerPixel(*typical, Result.Items[i]);
                    }
                    // Net results use the net multiple throughout; items without a multiple don't
                    // take part in the label's range.
                    if (const std::optional<double> multiple = Result.Net ? item.NetXLimit : item.XLimit)
                        multiples.push_back(*multiple);
                }
                series.Points.push_back(point);
            }
            std::string label =
                IsLimit ? "read limit (" +
                              std::string(Implementation.Role == TTimedRole::ThreadedReadLimit ? "threads on --cpus"
                                                                                               : "one thread") +
                              ")"
                        : Implementation.Name;
            // Multiples of 1.5, 2.3 and 2.0 add ": 1.5 to 2.3x limit" to the label, a single 1.5
            // adds ": 1.5x limit". Without multiples the name stands alone.
            if (!multiples.empty()) {
                const auto [low, high] = std::minmax_element(multiples.begin(), multiples.end());
                label += ": " + FormatFixed(*low, 1) + (*high > *low ? " to " + FormatFixed(*high, 1) : "") +
                         "x limit" + (Result.Net ? " net" : "");
            }
            series.Label = ToQString(label);
            plot.Series.push_back(std::move(series));
        };
        // The limits come after the implementations, and a limit the summary doesn't have (a null
        // yardstick) is left out.
        for (const auto& implementation : summary.Implementations) curve(implementation, false);
        for (const TTimedRole role : {TTimedRole::ReadLimit, TTimedRole::ThreadedReadLimit})
            if (const TImplementationSummary* limit = summary.Yardstick(role))
                curve(*limit, true);
        plots.push_back(std::move(plot));
    }
    SaveCostCurvePlots(plots, Path);
}

}  // namespace

void SaveTimingPlot(const TBenchRunsResult& Result, const std::string& Path)
{
    // Held in a local so that the application lives until the save on either path has returned;
    // null when someone else owns one.
    const std::unique_ptr<QGuiApplication> application = StartGuiIfNeeded();
    if (Result.Workload == TWorkloadKind::Sweep)
        return SaveSweepPlot(Result, Path);
    const TTimingSummary& Summary = Result.Analysis.Summary;

    TBoxPlotData data;
    data.Title = QStringLiteral("Run times, ") + RunsText(Result);
    data.ValueAxis = Result.Workload == TWorkloadKind::BenchmarkSet
                         ? QStringLiteral("milliseconds per run (seven bitmaps, twice), logarithmic")
                         : QStringLiteral("milliseconds per run (your bitmaps, twice), logarithmic");
    data.LogScale = true;
    for (const auto& implementation : Summary.Implementations) {
        TBoxPlotSeries series;
        series.Label = ToQString(implementation.Name);
        // The scores of the processes are pooled into one box here; the ratio rows below keep them
        // apart.
        series.Values = ToMilliseconds(implementation.AllScores());
        std::string note = DescribeVerdict(implementation);
        if (const std::optional<double> multiple = Result.Net ? implementation.NetXLimit : implementation.XLimit)
            note += ", " + FormatFixed(*multiple, 1) + "x limit" + (Result.Net ? " net" : "");
        // An error replaces the verdict and the multiple altogether, since the figures of an
        // implementation that failed would mislead.
        series.Note = implementation.Error.empty() ? ToQString(note)
                                                   : QStringLiteral("failed: ") + ToQString(implementation.Error);
        data.Series.push_back(std::move(series));
    }
    TRatioPlotData ratios;
    // A negative index means that there is no baseline. It must be tested before the index is
    // used, as the cast to size_t would turn it into a huge one.
    const bool hasBaseline = Summary.Baseline >= 0;
    ratios.Title = hasBaseline ? QStringLiteral("Paired ratios to %1, each round, a colour per process")
                                     .arg(ToQString(Summary.Implementations[std::size_t(Summary.Baseline)].Name))
                               : QStringLiteral("Paired ratios: no baseline completed its runs");
    ratios.ValueAxis = QStringLiteral("time over the baseline's time in the same round, logarithmic");
    for (const auto& implementation : Summary.Implementations) {
        // A row is made even for the baseline and for failed implementations, which get no ratios,
        // so that rows and box series stay in step.
        TRatioRow row;
        row.Label = ToQString(implementation.Name);
        row.IsBaseline = implementation.IsBaseline;
        if (hasBaseline && implementation.Error.empty() && !implementation.IsBaseline) {
            const auto& baseline = Summary.Implementations[std::size_t(Summary.Baseline)];
            for (std::size_t p = 0; p < implementation.ProcessScores.size(); ++p) {
                // The list is added before its rounds are looked at, so a list's position remains
                // the process number even if it ends up empty.
                auto& process = row.ProcessRatios.emplace_back();
                const auto& own = implementation.ProcessScores[p];
                const auto& base = baseline.ProcessScores[p];
                // Scores are paired by round: own 12 and 10 over base 10 and 8 give 1.2 and 1.25.
                // The unit cancels out, so raw scores serve as well as milliseconds. Rounds beyond
                // the shorter list, or with a base of 0, have no ratio.
                for (std::size_t r = 0; r < std::min(own.size(), base.size()); ++r)
                    if (base[r] > 0)
                        process.push_back(own[r] / base[r]);
            }
        }
        if (implementation.Ratio)
            row.Interval =
                TRatioRow::TInterval{implementation.Ratio->Ratio.Value, implementation.Ratio->Ratio.Interval.Low,
                                     implementation.Ratio->Ratio.Interval.High};
        // The row isn't pushed yet, so the size of Rows is its own index, and the note is that of
        // the same implementation's box.
        row.Note = data.Series[ratios.Rows.size()].Note;
        ratios.Rows.push_back(std::move(row));
    }
    SaveTimingPlots(data, ratios, Path);
}
