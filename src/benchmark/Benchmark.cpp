#include "benchmark/Benchmark.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "benchmark/BenchmarkScore.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "scaledown/ScaleDown.h"
#include "scaledown/ScaleDownContract.h"

namespace {

constexpr std::size_t kCallsPerMeasurement = std::size_t(BenchRepeatLimit + 1) * kBenchmarkSet.size();

// A fixed set of owned bitmaps that frees them in index order, both when asked and on every way
// out of the run. A fixed array, not a growing list: taking a result inside the timed interval
// must not allocate.
template <std::size_t N>
class TOwnedBitmaps {
public:
    TOwnedBitmaps() = default;
    TOwnedBitmaps(const TOwnedBitmaps&) = delete;
    TOwnedBitmaps& operator=(const TOwnedBitmaps&) = delete;
    ~TOwnedBitmaps() { Release(); }

    std::unique_ptr<TBitmap>& operator[](std::size_t Index) { return bitmaps_[Index]; }
    std::span<const std::unique_ptr<TBitmap>> All() const { return bitmaps_; }

    void Release()
    {
        for (std::unique_ptr<TBitmap>& bitmap : bitmaps_) bitmap.reset();
    }

private:
    std::array<std::unique_ptr<TBitmap>, N> bitmaps_;
};

// The benchmark set as white pf32bit bitmaps, sized height first as every caller of the
// bitmap class does. Nothing is drawn on them: the implementations are timed on the fill.
void CreateBenchmarkBitmaps(TOwnedBitmaps<kBenchmarkSet.size()>& Bitmaps)
{
    for (std::size_t i = 0; i < kBenchmarkSet.size(); ++i) {
        Bitmaps[i] = std::make_unique<TBitmap>();
        Bitmaps[i]->SetPixelFormat(pf32bit);
        Bitmaps[i]->SetHeight(kBenchmarkSet[i].Height);
        Bitmaps[i]->SetWidth(kBenchmarkSet[i].Width);
    }
}

std::int64_t ReadCounter(IPerformanceCounter& Counter)
{
    std::int64_t reading = 0;
    if (!Counter.QueryPerformanceCounter(reading))
        throw Exception("QueryPerformanceCounter failed");
    return reading;
}

// End minus start. A reading below its predecessor means the counter wrapped; comparing the
// readings themselves, and not only the sign of their difference, also catches a wrap from the
// top of the range to the bottom, whose difference would overflow to a small positive count.
std::int64_t TicksBetween(std::int64_t Start, std::int64_t End)
{
    if (End < Start)
        throw Exception("Tick counter wrapped around");
    const auto elapsed = static_cast<std::int64_t>(static_cast<std::uint64_t>(End) - static_cast<std::uint64_t>(Start));
    if (elapsed < 0)  // more than 2^63 ticks apart: no honest interval is that long
        throw Exception("Tick counter wrapped around");
    return elapsed;
}

// Records each call's number before it when Recorded; without, the loop is the one it always
// was, not even a test of a flag inside the interval.
template <bool Recorded>
double TimeSelected(IPerformanceCounter& Counter, std::atomic<std::uint32_t>* CallRecord,
                    const TBenchmarkResultsCheck* Check = nullptr);

std::int64_t CheckedFrequency(IPerformanceCounter& Counter)
{
    std::int64_t frequency = 0;
    // A zero or negative frequency reported as success would turn every score into infinity or
    // NaN, which the commands cannot round; it is as unusable as a failed query.
    if (!Counter.QueryPerformanceFrequency(frequency) || frequency <= 0)
        throw Exception("QueryPerformanceFrequency failed");
    return frequency;
}

// The items a part calls, in calling order.
std::vector<std::size_t> ItemsOf(const TWorkload& Workload, int Part)
{
    if (Part != kWholeRun) {
        if (Part < 0 || std::size_t(Part) >= Workload.Items.size())
            throw Exception("No such bitmap in the workload");
        return {std::size_t(Part)};
    }
    std::vector<std::size_t> items(Workload.Items.size());
    for (std::size_t i = 0; i < items.size(); ++i) items[i] = i;
    return items;
}

// The interval of Part's calls, each made by Call(source, factor, item, result slot), in the
// score's units. Everything the calls need is made before the start reading, and every result
// is released after the end reading, as RunBenchmark does.
template <typename TCall>
double TimeCalls(const TWorkload& Workload, int Part, IPerformanceCounter& Counter,
                 std::atomic<std::uint32_t>* CallRecord, const TCall& Call)
{
    const std::vector<std::size_t> items = ItemsOf(Workload, Part);
    std::vector<std::shared_ptr<const TBitmap>> sources;
    for (const std::size_t item : items) {
        const TWorkloadItem& entry = Workload.Items[item];
        sources.push_back(entry.Source ? entry.Source : WhiteSource(entry.Facts.Width, entry.Facts.Height));
    }
    const std::int64_t frequency = CheckedFrequency(Counter);
    // Sized before the interval: taking a result inside it must not allocate.
    std::vector<std::unique_ptr<TBitmap>> results(items.size() * std::size_t(kCallsPerItem));

    const std::int64_t start = ReadCounter(Counter);
    std::size_t call = 0;
    for (std::int32_t repeat = 0; repeat <= BenchRepeatLimit; ++repeat)
        for (std::size_t k = 0; k < items.size(); ++k) {
            if (CallRecord)
                CallRecord->store(std::uint32_t(items[k]), std::memory_order_relaxed);
            Call(*sources[k], Workload.Items[items[k]].Facts.ScaleFactor, items[k], results[call++]);
        }
    const std::int64_t end = ReadCounter(Counter);

    const std::int64_t elapsed = TicksBetween(start, end);
    results.clear();
    return ScoreFromElapsedTicks(std::span<const std::int64_t>(&elapsed, 1), frequency);
}

}  // namespace

double ScoreFromElapsedTicks(std::span<const std::int64_t> ElapsedTicks, std::int64_t Frequency)
{
    assert(!ElapsedTicks.empty() && Frequency > 0);  // RunBenchmark checks both before it gets here
    std::int64_t minimum = ElapsedTicks[0];
    for (std::size_t m = 1; m < ElapsedTicks.size(); ++m)
        if (ElapsedTicks[m] < minimum)
            minimum = ElapsedTicks[m];
    // Both counts convert to long double exactly, whatever their size; through double a count
    // above 2^53 would be rounded before the division.
    const double seconds = static_cast<double>(static_cast<long double>(minimum) / static_cast<long double>(Frequency));
    return seconds * BenchScoreMultiplier;
}

double RunBenchmark(IPerformanceCounter& Counter)
{
    return TimeSelected<false>(Counter, nullptr);
}

double RunBenchmark(IPerformanceCounter& Counter, std::atomic<std::uint32_t>& CallRecord)
{
    return TimeSelected<true>(Counter, &CallRecord);
}

double RunBenchmark(IPerformanceCounter& Counter, std::atomic<std::uint32_t>& CallRecord,
                    const TBenchmarkResultsCheck& Check)
{
    return TimeSelected<true>(Counter, &CallRecord, Check ? &Check : nullptr);
}

namespace {

template <bool Recorded>
double TimeSelected(IPerformanceCounter& Counter, std::atomic<std::uint32_t>* CallRecord,
                    const TBenchmarkResultsCheck* Check)
{
    TOwnedBitmaps<kBenchmarkSet.size()> bitmaps;
    CreateBenchmarkBitmaps(bitmaps);

    const std::int64_t frequency = CheckedFrequency(Counter);

    if (SelectedScaleDown == nullptr)
        throw Exception("No ScaleDown function selected");

    std::vector<std::int64_t> elapsedTicks(static_cast<std::size_t>(BenchMeasurementCount));
    TOwnedBitmaps<kCallsPerMeasurement> results;

    for (std::size_t m = 0; m < elapsedTicks.size(); ++m) {
        const std::int64_t start = ReadCounter(Counter);
        // Nothing but the calls between the two readings. SelectedScaleDown is read for every
        // call, and each result stays allocated until after the end reading, so that no release
        // (and no allocation of ours) is timed.
        std::size_t call = 0;
        for (std::int32_t repeat = 0; repeat <= BenchRepeatLimit; ++repeat)
            for (std::size_t i = 0; i < kBenchmarkSet.size(); ++i) {
                if constexpr (Recorded)
                    CallRecord->store(std::uint32_t(call), std::memory_order_relaxed);
                results[call++] = SelectedScaleDown(*bitmaps[i], kBenchmarkSet[i].ScaleFactor);
            }
        const std::int64_t end = ReadCounter(Counter);

        elapsedTicks[m] = TicksBetween(start, end);
        if (Check && m == 0)
            (*Check)(bitmaps.All(), results.All());
        results.Release();
    }

    bitmaps.Release();
    return ScoreFromElapsedTicks(elapsedTicks, frequency);
}

}  // namespace

namespace {

double TimeSelectedPart(const TWorkload& Workload, int Part, IPerformanceCounter& Counter,
                        std::atomic<std::uint32_t>* CallRecord)
{
    if (Workload.IsBenchmarkSet() && Part == kWholeRun)
        return CallRecord ? RunBenchmark(Counter, *CallRecord) : RunBenchmark(Counter);
    if (SelectedScaleDown == nullptr)
        throw Exception("No ScaleDown function selected");
    return TimeCalls(Workload, Part, Counter, CallRecord,
                     [](const TBitmap& Source, float ScaleFactor, std::size_t, std::unique_ptr<TBitmap>& Result) {
                         Result = SelectedScaleDown(Source, ScaleFactor);
                     });
}

}  // namespace

double TimeWorkload(const TWorkload& Workload, int Part, IPerformanceCounter& Counter)
{
    return TimeSelectedPart(Workload, Part, Counter, nullptr);
}

double TimeWorkload(const TWorkload& Workload, int Part, IPerformanceCounter& Counter,
                    std::atomic<std::uint32_t>& CallRecord)
{
    return TimeSelectedPart(Workload, Part, Counter, &CallRecord);
}

TReusedResults::TReusedResults(const TWorkload& Workload)
{
    for (const TWorkloadItem& item : Workload.Items) {
        // Sized as the contract sizes a result. A factor the contract refuses gets none, and its
        // calls raise the contract's message when timed; a size that cannot be allocated raises
        // here, before any round.
        std::optional<contract::TOutputSize> size;
        if (item.Facts.ScaleFactor >= 1.0f) {
            try {
                size = contract::OutputSize(item.Facts.Width, item.Facts.Height, item.Facts.ScaleFactor);
            } catch (const Exception&) {
            }
        }
        std::unique_ptr<TBitmap> result;
        if (size) {
            result = contract::NewResult();
            contract::SizeResult(*result, *size);
        }
        results_.push_back(std::move(result));
    }
}

double TimeWorkloadInto(const TWorkload& Workload, int Part, const TScaleInto& Into, TReusedResults& Results,
                        IPerformanceCounter& Counter, std::atomic<std::uint32_t>* CallRecord)
{
    return TimeCalls(Workload, Part, Counter, CallRecord,
                     [&](const TBitmap& Source, float ScaleFactor, std::size_t Item, std::unique_ptr<TBitmap>&) {
                         TBitmap* result = Results.For(Item);
                         if (result == nullptr) {
                             contract::CheckInput(Source, ScaleFactor);
                             throw Exception(contract::kDestinationTooSmall);
                         }
                         Into(Source, ScaleFactor, *result);
                     });
}
