/*
 * Order statistics over plain vectors of doubles. Functions that take their samples by value
 * reorder that copy and leave the caller's data alone. SortedQuantile takes a reference and relies
 * on ascending input without checking it, so the spread and box-plot functions sort once and then
 * read every quantile from the same vector.
 */
#include "statistics/Descriptive.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace statistics {

double Median(std::vector<double> Samples)
{
    if (Samples.empty())
        throw std::invalid_argument("median of no samples");
    const std::size_t middle = Samples.size() / 2;
    std::nth_element(Samples.begin(), Samples.begin() + std::ptrdiff_t(middle), Samples.end());
    const double upper = Samples[middle];
    if (Samples.size() % 2 == 1)
        return upper;
    // nth_element leaves nothing larger than upper in front of it, so the largest value there is
    // the other middle one. For {4, 1, 3, 2} upper is 3, lower is 2 and the median 2.5.
    const double lower = *std::max_element(Samples.begin(), Samples.begin() + std::ptrdiff_t(middle));
    return (lower + upper) / 2.0;
}

std::optional<double> DifferenceOverMeanPercent(double A, double B)
{
    const double difference = std::fabs(A - B);
    const double mean = (A + B) / 2;
    if (mean == 0)
        return std::nullopt;
    const double spread = 100 * difference / mean;
    return spread;
}

double SortedQuantile(const std::vector<double>& Sorted, double P)
{
    if (Sorted.empty())
        throw std::invalid_argument("quantile of no samples");
    // The negated form also rejects a NaN.
    if (!(P >= 0.0 && P <= 1.0))
        throw std::invalid_argument("quantile outside 0..1");
    const double position = double(Sorted.size() - 1) * P;
    const std::size_t below = std::size_t(std::floor(position));
    const double fraction = position - double(below);
    // P = 1 or a single sample lands on the last value, which has no right neighbour to
    // interpolate towards.
    if (below + 1 >= Sorted.size())
        return Sorted.back();
    return Sorted[below] + fraction * (Sorted[below + 1] - Sorted[below]);
}

double InterquartileOverMedianPercent(std::vector<double> Samples)
{
    if (Samples.empty())
        throw std::invalid_argument("spread of no samples");
    std::sort(Samples.begin(), Samples.end());
    const double median = SortedQuantile(Samples, 0.5);
    if (median == 0)
        return 0;
    return (SortedQuantile(Samples, 0.75) - SortedQuantile(Samples, 0.25)) / median * 100.0;
}

TBoxSummary SummarizeForBoxPlot(std::vector<double> Samples)
{
    if (Samples.empty())
        throw std::invalid_argument("box plot of no samples");
    std::sort(Samples.begin(), Samples.end());
    TBoxSummary box;
    box.Minimum = Samples.front();
    box.Maximum = Samples.back();
    box.LowerQuartile = SortedQuantile(Samples, 0.25);
    box.Median = SortedQuantile(Samples, 0.5);
    box.UpperQuartile = SortedQuantile(Samples, 0.75);
    const double reach = 1.5 * (box.UpperQuartile - box.LowerQuartile);
    // Each whisker starts at the opposite extreme and is pulled outwards by the samples kept. For
    // {1, 2, 3, 4, 100} reach is 3, so 100 is an outlier and the whiskers end at 1 and 4.
    box.LowerWhisker = box.Maximum;
    box.UpperWhisker = box.Minimum;
    for (const double sample : Samples) {
        if (sample < box.LowerQuartile - reach || sample > box.UpperQuartile + reach) {
            box.Outliers.push_back(sample);
            continue;
        }
        box.LowerWhisker = std::min(box.LowerWhisker, sample);
        box.UpperWhisker = std::max(box.UpperWhisker, sample);
    }
    return box;
}

}  // namespace statistics
