#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "statistics/MannWhitney.h"

namespace {

using statistics::MannWhitneyU;

// The two-sided exact p-value by brute force: every way of choosing which of the pooled ranks
// belong to the first sample is equally likely when nothing tells the samples apart.
double BruteForcePValue(int M, int N, double U)
{
    const int total = M + N;
    const double mean = M * N / 2.0;
    int asExtreme = 0, arrangements = 0;
    for (unsigned mask = 0; mask < (1u << total); ++mask) {
        if (__builtin_popcount(mask) != M)
            continue;
        ++arrangements;
        // U of the first sample: for each of its ranks, the second-sample ranks below it.
        int u = 0, secondBelow = 0;
        for (int rank = 0; rank < total; ++rank) {
            if (mask & (1u << rank))
                u += secondBelow;
            else
                ++secondBelow;
        }
        if (std::abs(u - mean) >= std::abs(U - mean) - 1e-9)
            ++asExtreme;
    }
    return double(asExtreme) / arrangements;
}

TEST(MannWhitney, ExactPValuesWorkedByHand)
{
    struct TCase {
        const char* name;
        std::vector<double> first, second;
        double u, p;
    };
    const TCase cases[] = {
        // Complete separation of 3 and 3: one ordering in C(6, 3) = 20 at each end.
        {"three below three", {1, 2, 3}, {4, 5, 6}, 0, 2.0 / 20},
        {"three above three", {4, 5, 6}, {1, 2, 3}, 9, 2.0 / 20},
        // U = 3; of the 20 orderings, 1, 1, 2 and 3 have U = 0, 1, 2 and 3: P(U <= 3) = 7 / 20.
        {"interleaved", {1, 3, 5}, {2, 4, 6}, 3, 14.0 / 20},
        {"four below four", {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 2.0 / 70},
        // U = 2 for 5 and 5: 1 + 1 + 2 of the 252 orderings have U <= 2.
        {"two pairs out of order", {1, 2, 3, 4, 7}, {5, 6, 8, 9, 10}, 2, 8.0 / 252},
        {"one against one", {1}, {2}, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto test = MannWhitneyU(c.first, c.second);
        EXPECT_TRUE(test.Exact);
        EXPECT_DOUBLE_EQ(test.U, c.u);
        EXPECT_NEAR(test.PValue, c.p, 1e-12);
    }
}

TEST(MannWhitney, ExactPValuesMatchEveryArrangementCounted)
{
    // Unequal sizes and scattered values, checked against the enumeration of all orderings.
    const std::vector<double> first{0.31, 2.7, 1.9, 5.5, 0.02, 3.3, 4.1};
    const std::vector<double> second{1.2, 6.6, 2.2, 7.4, 3.9};
    const auto test = MannWhitneyU(first, second);
    ASSERT_TRUE(test.Exact);
    EXPECT_NEAR(test.PValue, BruteForcePValue(7, 5, test.U), 1e-12);

    const std::vector<double> low{1, 2, 3, 4, 5, 6, 7, 9}, high{8, 10, 11, 12};
    const auto shifted = MannWhitneyU(low, high);
    EXPECT_DOUBLE_EQ(shifted.U, 1);
    EXPECT_NEAR(shifted.PValue, BruteForcePValue(8, 4, 1), 1e-12);
}

TEST(MannWhitney, TiesUseTheNormalApproximationWithTheTieCorrection)
{
    // Pooled: 1 2 2 2 3 3 4 5, mid-ranks 1, 3, 3, 3, 5.5, 5.5, 7, 8. The first sample's ranks
    // sum to 1 + 3 + 3 + 5.5 = 12.5, so U = 12.5 - 4 x 5 / 2 = 2.5 against a mean of 8. Ties of
    // three and two give sum(t^3 - t) = 30, so the variance is 16 / 12 x (9 - 30 / 56); with the
    // continuity correction z = (5.5 - 0.5) / sqrt(variance).
    const auto test = MannWhitneyU({1, 2, 2, 3}, {2, 3, 4, 5});
    EXPECT_FALSE(test.Exact);
    EXPECT_DOUBLE_EQ(test.U, 2.5);
    const double z = 5.0 / std::sqrt(16.0 / 12.0 * (9.0 - 30.0 / 56.0));
    EXPECT_NEAR(test.PValue, std::erfc(z / std::sqrt(2.0)), 1e-12);
    EXPECT_NEAR(test.PValue, 0.13666, 1e-5);

    const auto allEqual = MannWhitneyU({3, 3}, {3, 3, 3});
    EXPECT_DOUBLE_EQ(allEqual.U, 3);
    EXPECT_DOUBLE_EQ(allEqual.PValue, 1);
}

TEST(MannWhitney, LargeSamplesWithoutTiesAgreeWithTheNormalApproximation)
{
    // 30 and 30 values, every tenth of the second sample shifted up: the exact p-value and the
    // normal approximation of the same U differ by far less than either's size.
    std::vector<double> first, second;
    for (int i = 0; i < 30; ++i) {
        first.push_back(i);
        second.push_back(i + 6.5);
    }
    const auto exact = MannWhitneyU(first, second);
    ASSERT_TRUE(exact.Exact);
    const double variance = 30.0 * 30.0 / 12.0 * 61.0;
    const double normal = std::erfc((std::abs(exact.U - 450.0) - 0.5) / std::sqrt(variance) / std::sqrt(2.0));
    EXPECT_NEAR(exact.PValue, normal, 0.003);
    EXPECT_LT(exact.PValue, 0.05);

    // Beyond the exact limit the approximation takes over.
    std::vector<double> many(101), more(101);
    for (int i = 0; i < 101; ++i) {
        many[std::size_t(i)] = i;
        more[std::size_t(i)] = i + 0.5;
    }
    EXPECT_FALSE(MannWhitneyU(many, more).Exact);
}

TEST(MannWhitney, RefusesAnEmptySample)
{
    EXPECT_THROW(MannWhitneyU({}, {1}), std::invalid_argument);
    EXPECT_THROW(MannWhitneyU({1}, {}), std::invalid_argument);
}

}  // namespace
