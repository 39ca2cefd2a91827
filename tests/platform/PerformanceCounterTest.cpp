#include <gtest/gtest.h>
#include <time.h>

#include <cstdint>
#include <map>
#include <vector>

#include "platform/PerformanceCounter.h"

namespace {

// A clock reader that answers from a script: which clocks work, and what each reading shows;
// it records every clock it was asked for.
struct TFakeClocks {
    std::map<clockid_t, bool> Works;
    std::map<clockid_t, std::int64_t> Seconds;
    std::vector<clockid_t> Asked;

    TClockReader Reader()
    {
        return [this](clockid_t Clock, timespec* Now) {
            Asked.push_back(Clock);
            if (!Works[Clock])
                return -1;
            Now->tv_sec = time_t(Seconds[Clock]++);
            Now->tv_nsec = 250;
            return 0;
        };
    }
};

}  // namespace

TEST(PerformanceCounter, TheRawClockIsChosenOnceAndKeptWhenItLaterFails)
{
    TFakeClocks clocks;
    clocks.Works = {{CLOCK_MONOTONIC_RAW, true}, {CLOCK_MONOTONIC, true}};
    clocks.Seconds = {{CLOCK_MONOTONIC_RAW, 10}, {CLOCK_MONOTONIC, 5000}};
    const auto counter = MakeMonotonicCounter(clocks.Reader());

    std::int64_t frequency = 0;
    ASSERT_TRUE(counter->QueryPerformanceFrequency(frequency));
    EXPECT_EQ(frequency, 1'000'000'000);
    std::int64_t start = 0;
    ASSERT_TRUE(counter->QueryPerformanceCounter(start));
    EXPECT_EQ(start, 11'000'000'250);  // the probe took 10 s, this reading 11 s

    // A failing raw clock fails the reading: an end reading from the other clock would give an
    // interval of nonsense (here 5000 s back in time, or forward).
    clocks.Works[CLOCK_MONOTONIC_RAW] = false;
    std::int64_t end = 0;
    EXPECT_FALSE(counter->QueryPerformanceCounter(end));
    EXPECT_EQ(clocks.Asked, (std::vector<clockid_t>{CLOCK_MONOTONIC_RAW, CLOCK_MONOTONIC_RAW, CLOCK_MONOTONIC_RAW}));
}

TEST(PerformanceCounter, WithoutTheRawClockEveryReadingComesFromTheMonotonicOne)
{
    TFakeClocks clocks;
    clocks.Works = {{CLOCK_MONOTONIC_RAW, false}, {CLOCK_MONOTONIC, true}};
    clocks.Seconds = {{CLOCK_MONOTONIC_RAW, 10}, {CLOCK_MONOTONIC, 5000}};
    const auto counter = MakeMonotonicCounter(clocks.Reader());

    std::int64_t first = 0, second = 0;
    ASSERT_TRUE(counter->QueryPerformanceCounter(first));
    // Even once the raw clock answers, the readings stay on the clock chosen at the start.
    clocks.Works[CLOCK_MONOTONIC_RAW] = true;
    ASSERT_TRUE(counter->QueryPerformanceCounter(second));
    EXPECT_EQ(second - first, 1'000'000'000);
    EXPECT_EQ(clocks.Asked,
              (std::vector<clockid_t>{CLOCK_MONOTONIC_RAW, CLOCK_MONOTONIC, CLOCK_MONOTONIC, CLOCK_MONOTONIC}));
}

TEST(PerformanceCounter, WithNoClockBothCallsFail)
{
    TFakeClocks clocks;
    const auto counter = MakeMonotonicCounter(clocks.Reader());
    std::int64_t value = 0;
    EXPECT_FALSE(counter->QueryPerformanceFrequency(value));
    EXPECT_FALSE(counter->QueryPerformanceCounter(value));
}

TEST(PerformanceCounter, TheDefaultCounterNeverGoesBack)
{
    IPerformanceCounter& counter = DefaultPerformanceCounter();
    std::int64_t frequency = 0;
    ASSERT_TRUE(counter.QueryPerformanceFrequency(frequency));
    EXPECT_EQ(frequency, 1'000'000'000);
    std::int64_t previous = 0;
    ASSERT_TRUE(counter.QueryPerformanceCounter(previous));
    for (int i = 0; i < 1000; ++i) {
        std::int64_t now = 0;
        ASSERT_TRUE(counter.QueryPerformanceCounter(now));
        ASSERT_GE(now, previous);
        previous = now;
    }
}
