#pragma once

// The timing harness: the one place in the system where time is measured.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "benchmark/Workload.h"
#include "platform/Bitmap.h"
#include "platform/PerformanceCounter.h"

class TBitmap;

// Within one timed interval the seven calls run for repeat numbers 0 to BenchRepeatLimit.
inline constexpr std::int32_t BenchRepeatLimit = 1;
// Timed intervals per run; the score takes the smallest.
inline constexpr std::int32_t BenchMeasurementCount = 1;
// Seconds to score.
inline constexpr double BenchScoreMultiplier = 300.0;

struct TBenchmarkBitmap {
    int Width;
    int Height;
    float ScaleFactor;
};

// In calling order. The factors are the nearest single-precision values (pi and 5.11 included).
inline constexpr std::array<TBenchmarkBitmap, 7> kBenchmarkSet{{
    {57, 40, 1.0f},
    {111, 200, 2.0f},
    {723, 398, 3.14159265358979323846f},
    {1024, 768, 3.0f},
    {1234, 896, 4.0f},
    {1234, 1024, 5.11f},
    {1234, 1624, 11.0f},
}};

// Times SelectedScaleDown over the benchmark set and returns the fastest interval in seconds
// times BenchScoreMultiplier. Raises Exception "QueryPerformanceFrequency failed" (also for a
// frequency that is not positive), "QueryPerformanceCounter failed", "Tick counter wrapped
// around" or "No ScaleDown function selected" (SelectedScaleDown empty), and passes on every
// exception of the implementation unchanged; whatever ends it, every bitmap it holds is freed.
double RunBenchmark(IPerformanceCounter& Counter = DefaultPerformanceCounter());

// The same run, storing the number of each call (0 to 13, in calling order) into CallRecord just
// before it: a process that watches this one through shared memory can then say which bitmap
// the implementation was on when this one crashed or hung. One relaxed store per call is all it
// adds to the timed interval.
double RunBenchmark(IPerformanceCounter& Counter, std::atomic<std::uint32_t>& CallRecord);

// What a caller may do with the results of a run's first measurement, after its end reading and
// before they are released, so that nothing of it is timed: Sources are the benchmark set's
// bitmaps in table order, Results the results in calling order (call c was on bitmap c modulo
// 7). What it raises ends the run, as an exception of the implementation does.
using TBenchmarkResultsCheck = std::function<void(std::span<const std::unique_ptr<TBitmap>> Sources,
                                                  std::span<const std::unique_ptr<TBitmap>> Results)>;
// The recorded run with Check called as above (when it is not empty).
double RunBenchmark(IPerformanceCounter& Counter, std::atomic<std::uint32_t>& CallRecord,
                    const TBenchmarkResultsCheck& Check);
// Workloads other than the score's, and the parts of one: each item of a workload can be timed in
// rounds of its own, so that a total can be taken apart into where it goes.
//
// Part kWholeRun is a run of the whole workload: every item in order, then again, as the score's
// run calls the benchmark set (for the benchmark set it is RunBenchmark itself). Part i is item
// i's calls alone, kCallsPerItem of them, as the run makes them. Either way the interval holds
// nothing but the calls of SelectedScaleDown, and the results stay allocated until its end.
inline constexpr int kWholeRun = -1;
inline constexpr int kCallsPerItem = BenchRepeatLimit + 1;

// Times Part of Workload with SelectedScaleDown and returns the interval in the score's units
// (seconds x BenchScoreMultiplier). The benchmark set's bitmaps are made afresh for each interval,
// as RunBenchmark makes them; a workload of the user's uses the sources it holds. Raises what
// RunBenchmark raises and passes on every exception of the implementation unchanged.
double TimeWorkload(const TWorkload& Workload, int Part, IPerformanceCounter& Counter = DefaultPerformanceCounter());
// The same, storing into CallRecord before each call the number of the item it is on (for the
// benchmark set's whole run, the call's number, 0 to 13, whose remainder by 7 is its item), so
// that a process watching this one can say which bitmap a crash came on.
double TimeWorkload(const TWorkload& Workload, int Part, IPerformanceCounter& Counter,
                    std::atomic<std::uint32_t>& CallRecord);

// What the timed interval holds: the score's definition (each call creates, sizes and first
// touches its result), or --timing kernel (a candidate writes into results made before the
// rounds, so that only its computation is timed; the eleven create their results by contract
// either way).
enum class TTimingMode { Score, Kernel };

// --timing kernel: a result for each item, allocated at the item's output size and touched
// (sized bitmaps are white) before any round, which every call of that item writes into again.
// Only the computation is then timed. An item whose output size the contract refuses has none.
class TReusedResults {
public:
    explicit TReusedResults(const TWorkload& Workload);
    // The result of item Item; nullptr when the contract refuses its size.
    TBitmap* For(std::size_t Item) const { return results_[Item].get(); }

private:
    std::vector<std::unique_ptr<TBitmap>> results_;
};

// A scale-down into a result the caller allocated: the contract's checks, then the pixels.
using TScaleInto = std::function<void(const TBitmap& Source, float ScaleFactor, TBitmap& Result)>;

// TimeWorkload with Into writing into Results instead of SelectedScaleDown making new bitmaps.
// An item without a result raises the contract's "Destination Bitmap to small".
double TimeWorkloadInto(const TWorkload& Workload, int Part, const TScaleInto& Into, TReusedResults& Results,
                        IPerformanceCounter& Counter = DefaultPerformanceCounter(),
                        std::atomic<std::uint32_t>* CallRecord = nullptr);
