// Micro-benchmarks of the eleven implementations: one call on each bitmap of the benchmark set,
// and the whole timed run that the application scores. Names read
// "ScaleDownJVXPas3/1234x1624@11" and "ScaleDownJVXPas3/RunBenchmark". Beside them, what the
// record of the call under way costs a run in a measuring process: "CallRecord/...".

#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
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

// The record as a measuring process keeps it: in a page of shared memory.
std::atomic<std::uint32_t>& SharedCallRecord()
{
    static std::atomic<std::uint32_t>* record = [] {
        const int memory = ::memfd_create("call-record", MFD_CLOEXEC);
        if (memory < 0 || ::ftruncate(memory, 4096) != 0)
            std::abort();
        void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
        ::close(memory);
        if (page == MAP_FAILED)
            std::abort();
        return new (page) std::atomic<std::uint32_t>(0);
    }();
    return *record;
}

// The run of the reference with the record written before each call, to be set beside
// "ScaleDownJVXPas1/RunBenchmark" without it.
void BenchRecordedRun(benchmark::State& State)
{
    const TScaleDownFunction saved = SelectedScaleDown;
    SelectScaleDown(1);
    double scoreSum = 0.0;
    for (auto _ : State) scoreSum += RunBenchmark(DefaultPerformanceCounter(), SharedCallRecord());
    SelectedScaleDown = saved;
    State.counters["interval_ms"] =
        benchmark::Counter(scoreSum * 1000.0 / BenchScoreMultiplier, benchmark::Counter::kAvgIterations);
}

// The store alone: fourteen calls of a function that does nothing, through a pointer as the
// harness calls, with and without the store before each. The difference per iteration, over
// 14, is what one call pays for the record.
__attribute__((noinline)) int Nothing(int Value)
{
    benchmark::DoNotOptimize(Value);
    return Value;
}

template <bool Recorded>
void BenchFourteenCalls(benchmark::State& State)
{
    int (*volatile call)(int) = &Nothing;
    std::atomic<std::uint32_t>& record = SharedCallRecord();
    for (auto _ : State)
        for (std::uint32_t i = 0; i < 14; ++i) {
            if constexpr (Recorded)
                record.store(i, std::memory_order_relaxed);
            benchmark::DoNotOptimize(call(int(i)));
        }
}

void RegisterAll()
{
    benchmark::RegisterBenchmark("CallRecord/RunBenchmarkRecorded", BenchRecordedRun)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("CallRecord/FourteenCalls", BenchFourteenCalls<false>);
    benchmark::RegisterBenchmark("CallRecord/FourteenCallsRecorded", BenchFourteenCalls<true>);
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
