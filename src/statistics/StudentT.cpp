/*
 * Computes Student's t probabilities through the regularised incomplete beta function, inverts
 * them by bisection, and builds Welch's interval from the result. Control runs one way:
 * WelchDifferenceOfMeans asks StudentTQuantile for a critical value, which calls StudentTCdf
 * repeatedly, and that evaluates the continued fraction. No state is kept between calls. The
 * public functions check their arguments, and the helpers in the unnamed namespace rely on those
 * checks.
 */
#include "statistics/StudentT.h"

#include <cmath>
#include <stdexcept>

namespace statistics {

namespace {

// The continued fraction of the regularised incomplete beta function, evaluated by the modified
// Lentz method; it converges fast for X below (A + 1) / (A + B + 2), which the caller ensures.
double BetaContinuedFraction(double A, double B, double X)
{
    // Stands in for a denominator that comes out as 0, so that the next division stays finite.
    constexpr double kTiny = 1e-300;
    constexpr double kEpsilon = 1e-16;
    double c = 1.0;
    double d = 1.0 - (A + B) * X / (A + 1.0);
    if (std::fabs(d) < kTiny)
        d = kTiny;
    d = 1.0 / d;
    double fraction = d;
    for (int m = 1; m <= 10000; ++m) {
        const double m2 = 2.0 * m;
        // The even step, then the odd one.
        double term = m * (B - m) * X / ((A + m2 - 1.0) * (A + m2));
        d = 1.0 + term * d;
        d = std::fabs(d) < kTiny ? 1.0 / kTiny : 1.0 / d;
        c = 1.0 + term / c;
        if (std::fabs(c) < kTiny)
            c = kTiny;
        fraction *= d * c;
        term = -(A + m) * (A + B + m) * X / ((A + m2) * (A + m2 + 1.0));
        d = 1.0 + term * d;
        d = std::fabs(d) < kTiny ? 1.0 / kTiny : 1.0 / d;
        c = 1.0 + term / c;
        if (std::fabs(c) < kTiny)
            c = kTiny;
        const double step = d * c;
        fraction *= step;
        // The doubles next to 1 lie about 1.1e-16 below and 2.2e-16 above it, so this ends the
        // loop only once the factor rounds to exactly 1.
        if (std::fabs(step - 1.0) < kEpsilon)
            break;
    }
    return fraction;
}

// I_X(A, B), the regularised incomplete beta function, for X in [0, 1].
double RegularizedIncompleteBeta(double A, double B, double X)
{
    // Both ends are answered here because the logarithms below would be infinite at 0 or 1.
    if (X <= 0.0)
        return 0.0;
    if (X >= 1.0)
        return 1.0;
    // Summed as logarithms because the gamma functions themselves overflow for large arguments;
    // log1p keeps its digits when X is tiny.
    const double front =
        std::exp(std::lgamma(A + B) - std::lgamma(A) - std::lgamma(B) + A * std::log(X) + B * std::log1p(-X));
    if (X < (A + 1.0) / (A + B + 2.0))
        return front * BetaContinuedFraction(A, B, X) / A;
    // The symmetry I_X(A, B) = 1 - I_{1-X}(B, A) moves the argument to where the fraction
    // converges fast. With A = B = 0.5 the border is 1.5 / 3 = 0.5, so X = 0.8 is worked out from
    // 0.2.
    return 1.0 - front * BetaContinuedFraction(B, A, 1.0 - X) / B;
}

double Mean(const std::vector<double>& Values)
{
    double sum = 0;
    for (const double value : Values) sum += value;
    return sum / double(Values.size());
}

// Divides by one less than the count, so Values must hold at least two; the caller checks that.
double SampleVariance(const std::vector<double>& Values, double Mean)
{
    double squares = 0;
    for (const double value : Values) squares += (value - Mean) * (value - Mean);
    return squares / double(Values.size() - 1);
}

}  // namespace

double StudentTCdf(double Value, double Df)
{
    // Written as a negation so that NaN is refused too.
    if (!(Df > 0.0))
        throw std::invalid_argument("t distribution without degrees of freedom");
    if (std::isinf(Value))
        return Value > 0 ? 1.0 : 0.0;
    // P(|T| > |t|) = I_{Df / (Df + t^2)}(Df / 2, 1 / 2).
    const double tail = 0.5 * RegularizedIncompleteBeta(Df / 2.0, 0.5, Df / (Df + Value * Value));
    // The tail is half the two-sided probability, and the sign of Value picks the side: with one
    // degree of freedom, 1 gives 1 - 0.25 = 0.75 and -1 gives 0.25.
    return Value >= 0 ? 1.0 - tail : tail;
}

double StudentTQuantile(double P, double Df)
{
    if (!(P > 0.0 && P < 1.0))
        throw std::invalid_argument("t quantile outside (0, 1)");
    if (!(Df > 0.0))
        throw std::invalid_argument("t distribution without degrees of freedom");
    // The distribution is symmetric about 0, so the search below handles only values from 0 up.
    // The mirrored P is above 0.5, so the call goes one level deep.
    if (P < 0.5)
        return -StudentTQuantile(1.0 - P, Df);
    // The distribution function rises steadily, so halving a bracket always finds the value; the
    // bracket is widened until it holds it (one degree of freedom needs 12.7 for 97.5 %).
    double low = 0.0, high = 1.0;
    // For 97.5 % and one degree of freedom, high goes 1, 2, 4, 8, 16 and low ends at 8, which
    // brackets 12.7.
    while (StudentTCdf(high, Df) < P) {
        low = high;
        high *= 2.0;
    }
    // The width is judged relative to high. At P = 0.5 low stays 0 and that test cannot pass, so
    // the step limit ends the search, with a result next to 0.
    for (int step = 0; step < 200 && high - low > 1e-14 * high; ++step) {
        const double middle = (low + high) / 2.0;
        (StudentTCdf(middle, Df) < P ? low : high) = middle;
    }
    return (low + high) / 2.0;
}

TEstimate WelchDifferenceOfMeans(const std::vector<double>& First, const std::vector<double>& Second, double Confidence)
{
    if (First.size() < 2 || Second.size() < 2)
        throw std::invalid_argument("Welch's interval needs two values on each side");
    if (!(Confidence > 0.0 && Confidence < 1.0))
        throw std::invalid_argument("confidence outside 0..1");
    const double firstMean = Mean(First), secondMean = Mean(Second);
    const double firstShare = SampleVariance(First, firstMean) / double(First.size());
    const double secondShare = SampleVariance(Second, secondMean) / double(Second.size());
    TEstimate estimate;
    estimate.Value = secondMean - firstMean;
    estimate.Coverage = Confidence;
    const double variance = firstShare + secondShare;
    // Without any variance the degrees of freedom would be 0 / 0, so the interval closes on the
    // difference before they are computed.
    if (!(variance > 0.0)) {
        estimate.Interval = {estimate.Value, estimate.Value};
        return estimate;
    }
    // Two samples of three with equal shares s give (2s)^2 / (s^2/2 + s^2/2) = 4; if one of them
    // does not vary, only the other's 2 remain.
    const double df =
        variance * variance /
        (firstShare * firstShare / double(First.size() - 1) + secondShare * secondShare / double(Second.size() - 1));
    // Half of the misses go to each side, so 95 % confidence needs the 97.5 % quantile.
    const double reach = StudentTQuantile(0.5 + Confidence / 2.0, df) * std::sqrt(variance);
    estimate.Interval = {estimate.Value - reach, estimate.Value + reach};
    return estimate;
}

}  // namespace statistics
