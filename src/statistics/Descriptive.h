#pragma once

// Medians, quantiles and the five figures of a box plot.

#include <optional>
#include <vector>

namespace statistics {

// The middle value; the mean of the middle two for an even count. Raises std::invalid_argument
// for no samples.
double Median(std::vector<double> Samples);

// How far A and B lie apart relative to their mean, in per cent: 100 |A - B| / ((A + B) / 2).
// None when the mean is 0, where no spread is meaningful. Each step is held in a double, so
// that the figure does not depend on how the compiler keeps intermediates. The report's spreads
// of two results and the spread of the medians of alignment variants are both this figure.
std::optional<double> DifferenceOverMeanPercent(double A, double B);

// Quantile P (0..1) of samples already sorted ascending, linear between order statistics
// (position (n - 1) x P, as most statistics packages do by default). Raises
// std::invalid_argument for no samples or P outside 0..1.
double SortedQuantile(const std::vector<double>& Sorted, double P);

// The interquartile range over the median, in per cent: how widely the middle half of the
// samples spreads. Unlike the range (max - min), it does not grow as more samples are taken, so
// a threshold on it means the same for 5 runs and for 500. 0 when the median is 0. Raises
// std::invalid_argument for no samples.
double InterquartileOverMedianPercent(std::vector<double> Samples);

// What a box plot draws: quartiles, whiskers at the furthest samples within 1.5 interquartile
// ranges of the box, and the samples beyond them.
struct TBoxSummary {
    double Minimum = 0;
    double LowerQuartile = 0;
    double Median = 0;
    double UpperQuartile = 0;
    double Maximum = 0;
    double LowerWhisker = 0;
    double UpperWhisker = 0;
    std::vector<double> Outliers;  // ascending
};

// Raises std::invalid_argument for no samples.
TBoxSummary SummarizeForBoxPlot(std::vector<double> Samples);

}  // namespace statistics
