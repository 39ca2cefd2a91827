// What the main window costs beyond the timed runs in a long session: a whole Bench Test clicked
// on a shown window whose report already holds many lines (the range argument), with the real
// timing. Counters: "runs_s" is the time spent inside the runs, "beyond_s" the rest of the
// command (sorting, the spread analyses, showing the report and the fields, answering the
// desktop), "beyond_percent" that rest over the runs. Run it on a real display (Xvfb and a window
// manager) for the real cost of drawing; without one it draws offscreen. One iteration is one
// Bench Test (132 runs of about 0.1 s each), so repetitions, not iterations, give the spread.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <string>

#include "benchmark/Benchmark.h"
#include "report/Report.h"
#include "scaledown/Registry.h"
#include "ui/MainUnit.h"

namespace {

// Lines of the eleven with scores spread a few per cent around 30 to 60, as a session of earlier
// Bench Tests and Spread Tests leaves them (the window sorts them with the first run).
void FillReport(TReportLines& Report, int Lines)
{
    const auto functions = ScaleDownFunctions();
    unsigned state = 12345;
    for (int i = 0; i < Lines; ++i) {
        state = state * 1103515245u + 12345u;
        const auto& entry = functions[std::size_t(i) % std::size_t(kScaleDownFunctionCount)];
        const int score = 30 + int(i % kScaleDownFunctionCount) * 3 + int((state >> 16) % 3);
        Report.Add(MakeReportLine(entry.Name, AlignmentTag(entry.Function), std::to_string(score)));
    }
}

// Fills Form's report with Lines lines and shows it; false when it could not be shown.
bool ShowWindow(TMainForm& Form, int Lines)
{
    FillReport(Form.Commands().Report(), Lines);
    Form.show();
    const bool shown = QTest::qWaitForWindowExposed(&Form);
    QApplication::processEvents();
    return shown;
}

void BenchTestOnALongReport(benchmark::State& State)
{
    double runsSeconds = 0;
    const TCommandServices services{
        [&runsSeconds] {
            const auto start = std::chrono::steady_clock::now();
            const double score = RunBenchmark();
            runsSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            return score;
        },
        {},
        {}};
    double wallSeconds = 0, totalRunsSeconds = 0;
    for (auto _ : State) {
        State.PauseTiming();
        TMainForm form(services);
        if (!ShowWindow(form, int(State.range(0))))
            State.SkipWithError("the window was not shown");
        runsSeconds = 0;
        State.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        form.BenchTestButton->click();
        wallSeconds += double(wall.nsecsElapsed()) / 1e9;
        totalRunsSeconds += runsSeconds;
    }
    const double beyond = wallSeconds - totalRunsSeconds;
    State.counters["runs_s"] = totalRunsSeconds;
    State.counters["beyond_s"] = beyond;
    State.counters["beyond_percent"] = totalRunsSeconds > 0 ? beyond / totalRunsSeconds * 100 : 0;
}

BENCHMARK(BenchTestOnALongReport)->Arg(0)->Arg(500)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The same with runs that take no time (scores made up, a few per cent apart): everything the
// command costs beyond its runs, alone, for a profiler. "beyond_ms_per_run" is that cost per run.
void BenchTestWithoutTimingOnALongReport(benchmark::State& State)
{
    unsigned state = 99;
    const TCommandServices services{[&state] {
                                        state = state * 1103515245u + 12345u;
                                        return 30.0 + double((state >> 16) % 300) / 100;
                                    },
                                    {},
                                    {}};
    double wallSeconds = 0;
    int runs = 0;
    for (auto _ : State) {
        State.PauseTiming();
        TMainForm form(services);
        if (!ShowWindow(form, int(State.range(0))))
            State.SkipWithError("the window was not shown");
        const int before = form.Commands().Report().Count();
        State.ResumeTiming();

        QElapsedTimer wall;
        wall.start();
        form.BenchTestButton->click();
        wallSeconds += double(wall.nsecsElapsed()) / 1e9;
        runs += form.Commands().Report().Count() - before;
    }
    State.counters["beyond_ms_per_run"] = runs > 0 ? wallSeconds * 1000 / runs : 0;
}

BENCHMARK(BenchTestWithoutTimingOnALongReport)->Arg(0)->Arg(500)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
