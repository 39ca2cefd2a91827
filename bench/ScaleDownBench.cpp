// Micro-benchmarks of the eleven implementations: one call on each bitmap of the benchmark set,
// and the whole timed run that the application scores. Names read
// "ScaleDownJVXPas3/1234x1624@11" and "ScaleDownJVXPas3/RunBenchmark".

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>

#include "benchmark/Benchmark.h"
#include "platform/Bitmap.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"

namespace {

// A white pf32bit bitmap of the benchmark set's size, made the way the harness makes it.
std::unique_ptr<TBitmap> MakeSource(const TBenchmarkBitmap& Entry)
{
    auto source = std::make_unique<TBitmap>();
    source->SetPixelFormat(pf32bit);
    source->SetHeight(Entry.Height);
    source->SetWidth(Entry.Width);
    return source;
}

std::string BitmapName(const TBenchmarkBitmap& Entry)
{
    std::ostringstream name;
    name << Entry.Width << 'x' << Entry.Height << '@' << Entry.ScaleFactor;
    return name.str();
}

// One call, timed by hand so that releasing the result stays outside the measurement, as it
// does in the harness. An implementation that raises (a placeholder, a failing check) is
// skipped with its message instead of ending the whole run.
void BenchOneCall(benchmark::State& State, TScaleDownFunction Function, TBenchmarkBitmap Entry)
{
    const std::unique_ptr<TBitmap> source = MakeSource(Entry);
    try {
        for (auto _ : State) {
            const auto start = std::chrono::steady_clock::now();
            std::unique_ptr<TBitmap> result = Function(*source, Entry.ScaleFactor);
            const auto end = std::chrono::steady_clock::now();
            benchmark::DoNotOptimize(result.get());
            State.SetIterationTime(std::chrono::duration<double>(end - start).count());
        }
    } catch (const std::exception& Failure) {
        State.SkipWithError(Failure.what());
    }
}

// The whole run as the application makes it, bitmap creation included; the "score" counter is
// what the application would record (before rounding), and "interval_ms" the timed part alone.
void BenchRunBenchmark(benchmark::State& State, int ItemIndex)
{
    const TScaleDownFunction saved = SelectedScaleDown;
    SelectScaleDown(ItemIndex);
    double scoreSum = 0.0;
    try {
        for (auto _ : State) scoreSum += RunBenchmark();
    } catch (const std::exception& Failure) {
        State.SkipWithError(Failure.what());
    }
    SelectedScaleDown = saved;
    State.counters["score"] = benchmark::Counter(scoreSum, benchmark::Counter::kAvgIterations);
    State.counters["interval_ms"] =
        benchmark::Counter(scoreSum * 1000.0 / BenchScoreMultiplier, benchmark::Counter::kAvgIterations);
}

void RegisterAll()
{
    const auto functions = ScaleDownFunctions();
    for (int i = 0; i < int(functions.size()); ++i) {
        const TScaleDownEntry& entry = functions[std::size_t(i)];
        const std::string name(entry.Name);
        for (const TBenchmarkBitmap& bitmap : kBenchmarkSet)
            benchmark::RegisterBenchmark((name + "/" + BitmapName(bitmap)).c_str(), BenchOneCall, entry.Function,
                                         bitmap)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((name + "/RunBenchmark").c_str(), BenchRunBenchmark, i)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    RegisterAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
