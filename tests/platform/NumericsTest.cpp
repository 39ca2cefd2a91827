#include <gtest/gtest.h>

#include "platform/Numerics.h"

TEST(Numerics, RoundTakesHalvesToTheEvenNeighbour)
{
    struct Case {
        long double value;
        std::int64_t expected;
    };
    for (const Case c : {Case{0.5L, 0},
                         {1.5L, 2},
                         {2.5L, 2},
                         {3.5L, 4},
                         {9.5L, 10},
                         {0.49999999L, 0},
                         {2.5000001L, 3},
                         {-2.5L, -2},
                         {-1.5L, -2},
                         {0.0L, 0}}) {
        SCOPED_TRACE(double(c.value));
        EXPECT_EQ(numerics::Round(c.value), c.expected);
    }
}

TEST(Numerics, ProductsWithTheSingleFactorAreExactBeforeRounding)
{
    // 2.7f is 2.7000000476837158203125; 5 x 2.7f is a hair above 13.5 and must round up, which a
    // product rounded to float (13.5 exactly, then to 14 by ties-to-even... or 13.5 -> 14) hides.
    const long double factor = 2.7f;
    EXPECT_EQ(numerics::Round(5 * factor), 14);
    // 0.5 x 3.0 is exactly 1.5 and goes to 2; 0.5 x 5.0 = 2.5 goes to 2.
    EXPECT_EQ(numerics::Round(0.5L * 3.0f), 2);
    EXPECT_EQ(numerics::Round(0.5L * 5.0f), 2);
    EXPECT_EQ(numerics::Round(0.5L * 7.0f), 4);
}

TEST(Numerics, TruncCutsTowardZero)
{
    EXPECT_EQ(numerics::Trunc(9.9999998L), 9);
    EXPECT_EQ(numerics::Trunc(-1.5L), -1);
    EXPECT_EQ(numerics::Trunc(3.0L), 3);
}

TEST(Numerics, ToSingleTakesTheNearestFloat)
{
    EXPECT_EQ(numerics::ToSingle(2.7L), 2.7f);
    EXPECT_EQ(numerics::ToSingle(2.7000000476837158203125L), 2.7f);
}
