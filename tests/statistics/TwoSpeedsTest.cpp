#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "statistics/Random.h"
#include "statistics/TwoSpeeds.h"

namespace {

using namespace statistics;

TEST(FindTwoSpeeds, NamesTheTwoGroupsOfAMachineThatFlipsBetweenSpeeds)
{
    // Nineteen and thirty-one milliseconds, a little noise on each, in no particular order.
    const std::vector<double> times{19.1, 31.2, 30.8, 19.0, 18.9, 31.5, 19.3, 30.9, 31.1, 19.2,
                                    31.0, 18.8, 31.3, 19.0, 30.7, 19.1, 31.4, 19.2, 31.0, 30.9};
    const auto speeds = FindTwoSpeeds(times);
    ASSERT_TRUE(speeds);
    EXPECT_NEAR(speeds->Fast, 19.1, 0.05);
    EXPECT_NEAR(speeds->Slow, 31.0, 0.1);
    EXPECT_EQ(speeds->FastCount, 9);
    EXPECT_EQ(speeds->SlowCount, 11);
}

TEST(FindTwoSpeeds, NoiseOutliersAndCloseGroupsAreNoTwoSpeeds)
{
    struct Case {
        const char* what;
        std::vector<double> times;
    };
    const Case cases[] = {
        {"too few runs", {19, 19, 31, 31, 31}},
        {"one wild run among quiet ones", {20, 20.1, 19.9, 20.2, 20, 19.8, 20.1, 35, 20, 20.1}},
        {"two groups 5 % apart", {20, 20.1, 19.9, 20, 21, 21.1, 20.9, 21, 20.05, 21.05}},
        {"evenly spread over 40 %", {20, 21, 22, 23, 24, 25, 26, 27, 28}},
        {"a time of 0", {0, 20, 20, 31, 31, 31, 20}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(FindTwoSpeeds(c.times));
    }
}

// However wide one spell of normal noise is, it is one speed: in a thousand seeded samples of
// twenty runs with a 10 % standard deviation, hardly any split passes.
TEST(FindTwoSpeeds, RarelyCallsOneWideSpellTwoSpeeds)
{
    TRandom random(0x7777u);
    const auto uniform = [&] { return (double(random.Next() >> 11) + 0.5) / 9007199254740992.0; };
    int found = 0;
    for (int trial = 0; trial < 1000; ++trial) {
        std::vector<double> times;
        for (int i = 0; i < 20; ++i)
            times.push_back(25.0 * std::exp(0.1 * std::sqrt(-2 * std::log(uniform())) *
                                            std::cos(2 * std::numbers::pi * uniform())));
        found += FindTwoSpeeds(times) ? 1 : 0;
    }
    EXPECT_LE(found, 10);
}

}  // namespace
