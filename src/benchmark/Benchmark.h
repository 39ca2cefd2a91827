#pragma once

// The timing harness: the one place in the system where time is measured.

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/PerformanceCounter.h"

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
