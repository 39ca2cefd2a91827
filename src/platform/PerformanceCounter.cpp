/*
 * Turns an injected clock reader into a nanosecond counter. The constructor probes the clocks once
 * and keeps the first that answers; the frequency and the readings both depend on that choice, so
 * both calls fail when neither clock did. DefaultPerformanceCounter hands out one shared counter
 * of this kind.
 */
#include "platform/PerformanceCounter.h"

#include <optional>
#include <utility>

namespace {

constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

class TMonotonicCounter final : public IPerformanceCounter {
public:
    explicit TMonotonicCounter(TClockReader Reader) : reader_(std::move(Reader))
    {
        // CLOCK_MONOTONIC_RAW is not slewed by time adjustment, so an interval measures the
        // processor's work and nothing else; CLOCK_MONOTONIC is the fallback where it is missing.
        for (const clockid_t candidate : {CLOCK_MONOTONIC_RAW, CLOCK_MONOTONIC}) {
            timespec now{};
            if (reader_(candidate, &now) == 0) {
                clock_ = candidate;
                break;
            }
        }
    }

    bool QueryPerformanceFrequency(std::int64_t& Frequency) override
    {
        if (!clock_)
            return false;
        Frequency = kNanosecondsPerSecond;
        return true;
    }

    bool QueryPerformanceCounter(std::int64_t& Count) override
    {
        timespec now{};
        if (!clock_ || reader_(*clock_, &now) != 0)
            return false;
        // Widened to 64 bits before the multiplication, so a narrower time_t cannot overflow: 5 s
        // and 250 ns give 5,000,000,250.
        Count = std::int64_t(now.tv_sec) * kNanosecondsPerSecond + now.tv_nsec;
        return true;
    }

private:
    TClockReader reader_;
    std::optional<clockid_t> clock_;
};

}  // namespace

std::unique_ptr<IPerformanceCounter> MakeMonotonicCounter(TClockReader Reader)
{
    return std::make_unique<TMonotonicCounter>(std::move(Reader));
}

IPerformanceCounter& DefaultPerformanceCounter()
{
    // Built on the first call, and only once even when threads race to it.
    static const std::unique_ptr<IPerformanceCounter> counter = MakeMonotonicCounter(::clock_gettime);
    return *counter;
}
