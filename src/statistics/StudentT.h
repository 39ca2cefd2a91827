#pragma once

// Student's t distribution, and Welch's interval for the difference of two means built on it.
// For few repeats of a measurement (three processes, say) the t distribution's heavy tails are
// what keeps an interval from claiming more than three numbers can tell.

#include <vector>

#include "statistics/Intervals.h"

namespace statistics {

// P(T <= Value) for T with Df degrees of freedom (Df > 0, not necessarily whole). Raises
// std::invalid_argument for Df not above 0.
double StudentTCdf(double Value, double Df);

// The Value with StudentTCdf(Value, Df) = P, for P in (0, 1). Raises std::invalid_argument
// otherwise.
double StudentTQuantile(double P, double Df);

// mean(Second) - mean(First) with Welch's interval: the standard error from each sample's own
// variance, the degrees of freedom from the Welch-Satterthwaite formula. Both samples need at
// least two values (std::invalid_argument otherwise); when neither varies the interval is the
// difference itself.
TEstimate WelchDifferenceOfMeans(const std::vector<double>& First, const std::vector<double>& Second,
                                 double Confidence = kDefaultConfidence);

}  // namespace statistics
