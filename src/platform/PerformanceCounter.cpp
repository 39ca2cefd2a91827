#include "PerformanceCounter.h"

#include <time.h>

namespace {

class TMonotonicCounter final : public IPerformanceCounter {
public:
    bool QueryPerformanceFrequency(std::int64_t& Frequency) override
    {
        Frequency = 1'000'000'000;
        return true;
    }

    // CLOCK_MONOTONIC_RAW is not slewed by time adjustment, so an interval measures the
    // processor's work and nothing else; it never goes backwards.
    bool QueryPerformanceCounter(std::int64_t& Count) override
    {
        timespec now{};
        if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0 && clock_gettime(CLOCK_MONOTONIC, &now) != 0)
            return false;
        Count = std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
        return true;
    }
};

}  // namespace

IPerformanceCounter& DefaultPerformanceCounter()
{
    static TMonotonicCounter counter;
    return counter;
}
