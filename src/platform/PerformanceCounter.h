#pragma once

#include <cstdint>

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

// The monotonic clock in nanoseconds (frequency 1,000,000,000). One object for the process.
IPerformanceCounter& DefaultPerformanceCounter();
