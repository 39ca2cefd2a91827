#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "statistics/Descriptive.h"

namespace {

using statistics::Median;
using statistics::SortedQuantile;
using statistics::SummarizeForBoxPlot;

TEST(Median, MiddleValueOrMeanOfTheMiddleTwo)
{
    struct TCase {
        const char* name;
        std::vector<double> samples;
        double median;
    };
    const TCase cases[] = {
        {"one sample", {7}, 7},
        {"odd count, unsorted", {5, 1, 3}, 3},
        {"even count takes the mean of the middle two", {4, 1, 3, 2}, 2.5},
        {"repeated values", {2, 2, 9, 2}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(Median(c.samples), c.median);
    }
    EXPECT_THROW(Median({}), std::invalid_argument);
}

TEST(SortedQuantile, InterpolatesBetweenOrderStatistics)
{
    const std::vector<double> sorted{1, 2, 3, 4};
    // Position (n - 1) p: 0.75 for p = 1/4, between the first and second value.
    EXPECT_DOUBLE_EQ(SortedQuantile(sorted, 0.0), 1);
    EXPECT_DOUBLE_EQ(SortedQuantile(sorted, 0.25), 1.75);
    EXPECT_DOUBLE_EQ(SortedQuantile(sorted, 0.5), 2.5);
    EXPECT_DOUBLE_EQ(SortedQuantile(sorted, 1.0), 4);
    EXPECT_THROW(SortedQuantile(sorted, 1.5), std::invalid_argument);
    EXPECT_THROW(SortedQuantile({}, 0.5), std::invalid_argument);
}

TEST(BoxSummary, WhiskersStopAtOneAndAHalfBoxLengthsAndTheRestAreOutliers)
{
    // Quartiles 2 and 4, so the whiskers may reach 2 - 3 and 4 + 3: 100 lies beyond.
    const auto box = SummarizeForBoxPlot({4, 100, 1, 3, 2});
    EXPECT_DOUBLE_EQ(box.Minimum, 1);
    EXPECT_DOUBLE_EQ(box.LowerQuartile, 2);
    EXPECT_DOUBLE_EQ(box.Median, 3);
    EXPECT_DOUBLE_EQ(box.UpperQuartile, 4);
    EXPECT_DOUBLE_EQ(box.Maximum, 100);
    EXPECT_DOUBLE_EQ(box.LowerWhisker, 1);
    EXPECT_DOUBLE_EQ(box.UpperWhisker, 4);
    EXPECT_EQ(box.Outliers, std::vector<double>{100});

    const auto single = SummarizeForBoxPlot({5});
    EXPECT_DOUBLE_EQ(single.LowerWhisker, 5);
    EXPECT_DOUBLE_EQ(single.UpperWhisker, 5);
    EXPECT_TRUE(single.Outliers.empty());
}

// Unlike max - min, the interquartile range does not grow as runs are added: twenty runs of the
// same spell spread no further than five.
TEST(InterquartileOverMedianPercent, TheMiddleHalfOverTheMedianWhateverTheCount)
{
    EXPECT_NEAR(statistics::InterquartileOverMedianPercent({9, 10, 11}), 10.0, 1e-12);  // 9.5 .. 10.5
    std::vector<double> five{96, 98, 100, 102, 104}, twenty;
    for (int i = 0; i < 4; ++i) twenty.insert(twenty.end(), five.begin(), five.end());
    twenty.push_back(140);  // one wild run moves the range, not the quartiles
    EXPECT_NEAR(statistics::InterquartileOverMedianPercent(five), 4.0, 1e-12);
    EXPECT_NEAR(statistics::InterquartileOverMedianPercent(twenty), 4.0, 1e-12);
    EXPECT_DOUBLE_EQ(statistics::InterquartileOverMedianPercent({0, 0, 0}), 0);
    EXPECT_THROW(statistics::InterquartileOverMedianPercent({}), std::invalid_argument);
}

}  // namespace
