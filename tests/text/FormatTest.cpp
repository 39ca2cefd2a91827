#include <gtest/gtest.h>

#include <string>

#include "text/Format.h"

namespace {

TEST(Format, FixedFiguresHaveAFullStopAndEveryDigitOfEvenTheLargestDouble)
{
    EXPECT_EQ(FormatFixed(2.345, 1), "2.3");
    EXPECT_EQ(FormatFixed(-0.5, 0), "-0");
    EXPECT_EQ(FormatFixed(1.0 / 3.0, 6), "0.333333");
    // 309 digits before the point: more than a small buffer holds, and no text is cut or made up.
    const std::string huge = FormatFixed(1.7976931348623157e308, 3);
    EXPECT_EQ(huge.size(), 309u + 4u);
    EXPECT_EQ(huge.substr(0, 6), "179769");
    EXPECT_EQ(huge.substr(huge.size() - 4), ".000");
    EXPECT_EQ(FormatShortest(2.5f), "2.5");
    EXPECT_EQ(FormatShortest(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
