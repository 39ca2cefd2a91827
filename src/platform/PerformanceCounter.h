#pragma once

#include <time.h>

#include <cstdint>
#include <functional>
#include <memory>

// The high-resolution counter behind the timing harness. Both calls fill their argument and
// report success, so a test can stand in a counter that fails, stands still or wraps around.
class IPerformanceCounter {
public:
    virtual ~IPerformanceCounter() = default;
    // Ticks per second; constant while the process runs and positive on success.
    virtual bool QueryPerformanceFrequency(std::int64_t& Frequency) = 0;
    // The current reading; counts up at the frequency.
    virtual bool QueryPerformanceCounter(std::int64_t& Count) = 0;
};

// How a counter reads a clock: clock_gettime, or a stand-in for tests. 0 on success.
using TClockReader = std::function<int(clockid_t Clock, timespec* Now)>;

// A nanosecond counter (frequency 1,000,000,000) over Reader. The clock is chosen once, here:
// CLOCK_MONOTONIC_RAW where it can be read, else CLOCK_MONOTONIC. Every reading comes from that
// clock, so that a start and an end reading always belong together; a reading that fails fails,
// it never falls back to the other clock. With neither clock readable both calls fail.
std::unique_ptr<IPerformanceCounter> MakeMonotonicCounter(TClockReader Reader);

// The counter over clock_gettime. One object for the process.
IPerformanceCounter& DefaultPerformanceCounter();
