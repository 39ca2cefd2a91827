#include "cli/TimingPlot.h"

#include <QGuiApplication>
#include <cstdio>
#include <memory>

#include <algorithm>

#include "plot/BoxPlot.h"
#include "plot/RatioPlot.h"
#include "text/Escape.h"

namespace {

QString ToQString(const std::string& Text)
{
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}

std::vector<double> ToMilliseconds(const std::vector<double>& Scores)
{
    std::vector<double> times;
    for (const double score : Scores) times.push_back(ScoreToMilliseconds(score));
    return times;
}

}  // namespace

void SaveTimingPlot(const TTimingSummary& Summary, int Runs, const TMachineContext& Context, const std::string& Path)
{
    // Text needs a font database, which needs a QGuiApplication; a terminal program has no
    // display, so it draws on the offscreen platform unless the user chose one.
    std::unique_ptr<QGuiApplication> application;
    if (!QGuiApplication::instance()) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "scaledown-cli";
        static char* argv[] = {name, nullptr};
        // Qt's start-up notes (no runtime directory in a bare terminal session, say) are no
        // news to someone asking for a plot file; real failures surface as the save's error.
        const QtMessageHandler previous =
            qInstallMessageHandler([](QtMsgType Type, const QMessageLogContext&, const QString& Message) {
                if (Type == QtCriticalMsg || Type == QtFatalMsg)
                    std::fprintf(stderr, "scaledown-cli: %s\n", EscapeForTerminal(Message.toStdString()).c_str());
            });
        application = std::make_unique<QGuiApplication>(argc, argv);
        qInstallMessageHandler(previous);
    }
    TBoxPlotData data;
    data.Title = QStringLiteral("Run times, %1 rounds x %2 process%3, %4")
                     .arg(Runs)
                     .arg(Summary.Processes)
                     .arg(Summary.Processes == 1 ? "" : "es")
                     .arg(Context.PinnedCpu ? QStringLiteral("pinned to CPU %1").arg(*Context.PinnedCpu)
                                            : QStringLiteral("not pinned"));
    data.ValueAxis = QStringLiteral("milliseconds per run (seven bitmaps, twice), logarithmic");
    data.LogScale = true;
    for (const auto& implementation : Summary.Implementations) {
        TBoxPlotSeries series;
        series.Label = ToQString(implementation.Name);
        series.Values = ToMilliseconds(implementation.AllScores());
        series.Note = implementation.Error.empty() ? ToQString(DescribeVerdict(implementation))
                                                   : QStringLiteral("failed: ") + ToQString(implementation.Error);
        data.Series.push_back(std::move(series));
    }
    TRatioPlotData ratios;
    const bool hasBaseline = Summary.Baseline >= 0;
    ratios.Title = hasBaseline ? QStringLiteral("Paired ratios to %1, each round, a colour per process")
                                     .arg(ToQString(Summary.Implementations[std::size_t(Summary.Baseline)].Name))
                               : QStringLiteral("Paired ratios: no baseline completed its runs");
    ratios.ValueAxis = QStringLiteral("time over the baseline's time in the same round, logarithmic");
    for (const auto& implementation : Summary.Implementations) {
        TRatioRow row;
        row.Label = ToQString(implementation.Name);
        row.IsBaseline = implementation.IsBaseline;
        if (hasBaseline && implementation.Error.empty() && !implementation.IsBaseline) {
            const auto& baseline = Summary.Implementations[std::size_t(Summary.Baseline)];
            for (std::size_t p = 0; p < implementation.ProcessScores.size(); ++p) {
                auto& process = row.ProcessRatios.emplace_back();
                const auto& own = implementation.ProcessScores[p];
                const auto& base = baseline.ProcessScores[p];
                for (std::size_t r = 0; r < std::min(own.size(), base.size()); ++r)
                    if (base[r] > 0)
                        process.push_back(own[r] / base[r]);
            }
        }
        if (implementation.Ratio)
            row.Interval =
                TRatioRow::TInterval{implementation.Ratio->Ratio.Value, implementation.Ratio->Ratio.Interval.Low,
                                     implementation.Ratio->Ratio.Interval.High};
        row.Note = data.Series[ratios.Rows.size()].Note;
        ratios.Rows.push_back(std::move(row));
    }
    SaveTimingPlots(data, ratios, Path);
}
