/*
 * Checks the Student t distribution function, its inverse and the Welch interval for a difference
 * of means against values obtained by other routes. Whole degrees of freedom are held against
 * closed forms and a printed table, fractional ones against a numerical integral of the density.
 * The Welch test then takes its expected bounds from the quantile function, so it relies on the
 * tests before it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "statistics/StudentT.h"

namespace {

using namespace statistics;

const double kPi = std::acos(-1.0);

// The density of t with Df degrees of freedom, integrated from 0 to Upto by Simpson's rule: an
// independent route to the distribution function for any Df.
double IntegratedCdf(double Upto, double Df)
{
    // The gamma functions are divided as a difference of logarithms, since each alone would
    // overflow a double at large Df.
    const double scale = std::exp(std::lgamma((Df + 1) / 2) - std::lgamma(Df / 2)) / std::sqrt(Df * kPi);
    const auto density = [&](double T) { return scale * std::pow(1 + T * T / Df, -(Df + 1) / 2); };
    const int steps = 20000;
    const double h = Upto / steps;
    double sum = density(0) + density(Upto);
    // Simpson's weights run 1, 4, 2, ..., 4, 1, which needs an even number of steps.
    for (int i = 1; i < steps; ++i) sum += density(i * h) * (i % 2 ? 4 : 2);
    // The density is symmetric about 0, so half the probability lies below it; a negative Upto
    // makes h negative and the integral is subtracted.
    return 0.5 + sum * h / 3;
}

TEST(StudentT, ClosedFormsForOneTwoAndFourDegreesOfFreedom)
{
    for (const double t : {-3.0, -0.4, 0.0, 1.0, 2.5, 12.7}) {
        SCOPED_TRACE(t);
        EXPECT_NEAR(StudentTCdf(t, 1), 0.5 + std::atan(t) / kPi, 1e-12);
        EXPECT_NEAR(StudentTCdf(t, 2), 0.5 + t / (2 * std::sqrt(2 + t * t)), 1e-12);
        const double u = t / std::sqrt(1 + t * t / 4);
        EXPECT_NEAR(StudentTCdf(t, 4), 0.5 + 0.375 * u * (1 - u * u / 12), 1e-12);
    }
    for (const double p : {0.6, 0.9, 0.975, 0.995}) {
        SCOPED_TRACE(p);
        EXPECT_NEAR(StudentTQuantile(p, 1), std::tan(kPi * (p - 0.5)), 1e-9);
        EXPECT_NEAR(StudentTQuantile(p, 2), (2 * p - 1) / std::sqrt(2 * p * (1 - p)), 1e-9);
        // The lower tail mirrors the upper: the quantile at 0.025 is minus the one at 0.975.
        EXPECT_NEAR(StudentTQuantile(1 - p, 2), -(2 * p - 1) / std::sqrt(2 * p * (1 - p)), 1e-9);
    }
}

TEST(StudentT, TheTableAndTheNormalLimit)
{
    struct TCase {
        double df, quantile;
    };
    // The printed table of 97.5 % points.
    const TCase cases[] = {{3, 3.182446}, {4, 2.776445}, {10, 2.228139}, {30, 2.042272}, {1e7, 1.959964}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.df);
        EXPECT_NEAR(StudentTQuantile(0.975, c.df), c.quantile, 1e-6);
    }
}

TEST(StudentT, FractionalDegreesOfFreedomAgreeWithTheIntegratedDensity)
{
    for (const double df : {1.5, 2.3, 4.07547, 7.9}) {
        SCOPED_TRACE(df);
        const double q = StudentTQuantile(0.975, df);
        // Feeding the quantile to the integral keeps an error shared by StudentTQuantile and
        // StudentTCdf from cancelling out.
        EXPECT_NEAR(IntegratedCdf(q, df), 0.975, 1e-9);
        EXPECT_NEAR(StudentTCdf(1.3, df), IntegratedCdf(1.3, df), 1e-9);
    }
    // The quantile at probability 1 would be infinite.
    EXPECT_THROW(StudentTQuantile(1.0, 3), std::invalid_argument);
    EXPECT_THROW(StudentTCdf(1.0, 0), std::invalid_argument);
}

TEST(WelchDifferenceOfMeans, WorkedByHand)
{
    // Means 2 and 7; variances 1 and 20 / 3, so the squared standard error is 1 / 3 + 5 / 3 = 2
    // and the degrees of freedom 2^2 / ((1 / 3)^2 / 2 + (5 / 3)^2 / 3) = 4.0755.
    const auto estimate = WelchDifferenceOfMeans({1, 2, 3}, {4, 6, 8, 10});
    EXPECT_DOUBLE_EQ(estimate.Value, 5);
    // (1 / 3)^2 / 2 is 1 / 18 and (5 / 3)^2 / 3 is 25 / 27.
    const double df = 4.0 / (1.0 / 18 + 25.0 / 27);
    const double reach = StudentTQuantile(0.975, df) * std::sqrt(2.0);
    EXPECT_NEAR(estimate.Interval.Low, 5 - reach, 1e-12);
    EXPECT_NEAR(estimate.Interval.High, 5 + reach, 1e-12);
    // Between the 97.5 % points of 4 and 5 degrees of freedom (2.776 and 2.571).
    EXPECT_GT(reach, 2.571 * std::sqrt(2.0));
    EXPECT_LT(reach, 2.777 * std::sqrt(2.0));

    // Without any spread the standard error is 0 and the degrees of freedom would be 0 / 0; the
    // interval shrinks to the difference, 5 - 3 = 2.
    const auto steady = WelchDifferenceOfMeans({3, 3}, {5, 5, 5});
    EXPECT_DOUBLE_EQ(steady.Interval.Low, 2);
    EXPECT_DOUBLE_EQ(steady.Interval.High, 2);
    // A single value has no sample variance, as its divisor n - 1 is 0.
    EXPECT_THROW(WelchDifferenceOfMeans({1}, {1, 2}), std::invalid_argument);
}

}  // namespace
