#include "statistics/Intervals.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "statistics/Descriptive.h"
#include "statistics/Random.h"

namespace statistics {

namespace {

void CheckGroups(const std::vector<std::vector<double>>& Groups)
{
    if (Groups.empty())
        throw std::invalid_argument("no group of samples");
    for (const auto& group : Groups)
        if (group.empty())
            throw std::invalid_argument("a group without samples");
}

// Binomial(n, 1/2) probabilities, summed from 0 to k, in logarithms so that a thousand samples
// do not overflow the binomial coefficients.
double BinomialHalfCdf(int Count, int Upto)
{
    double sum = 0;
    for (int k = 0; k <= Upto; ++k)
        sum += std::exp(std::lgamma(Count + 1.0) - std::lgamma(k + 1.0) - std::lgamma(Count - k + 1.0) -
                        Count * std::log(2.0));
    return sum;
}

// One two-level resample into Pool: as many groups as there are, each drawn with replacement,
// and from each drawn group as many samples as it holds, drawn with replacement.
const std::vector<double>& DrawTwoLevel(const std::vector<std::vector<double>>& Groups, TRandom& Random,
                                        std::vector<double>& Pool)
{
    Pool.clear();
    for (std::size_t g = 0; g < Groups.size(); ++g) {
        const auto& group = Groups[Random.Index(Groups.size())];
        for (std::size_t s = 0; s < group.size(); ++s) Pool.push_back(group[Random.Index(group.size())]);
    }
    return Pool;
}

double PooledMedian(const std::vector<std::vector<double>>& Groups)
{
    std::vector<double> pooled;
    for (const auto& group : Groups) pooled.insert(pooled.end(), group.begin(), group.end());
    return Median(std::move(pooled));
}

// The percentile interval of bootstrap replicates: the smallest replicate at or above each
// tail's share, so that a replicate distribution with few distinct values (small samples) gives
// values it can take rather than points between them.
TInterval PercentileInterval(std::vector<double> Replicates, double Confidence)
{
    std::sort(Replicates.begin(), Replicates.end());
    const double tail = (1.0 - Confidence) / 2.0;
    const double count = double(Replicates.size());
    const auto at = [&](double Share) {
        const double rank = std::ceil(Share * count - 1e-9);
        const std::size_t index = std::size_t(std::clamp(rank, 1.0, count)) - 1;
        return Replicates[index];
    };
    return {at(tail), at(1.0 - tail)};
}

void CheckOptions(const TBootstrapOptions& Options)
{
    if (Options.Resamples < 1)
        throw std::invalid_argument("a bootstrap needs at least one resample");
    if (!(Options.Confidence > 0.0 && Options.Confidence < 1.0))
        throw std::invalid_argument("confidence outside 0..1");
}

}  // namespace

TOrderStatisticRanks MedianIntervalRanks(int Count, double Confidence)
{
    if (Count < 1)
        throw std::invalid_argument("interval of no samples");
    const double tail = (1.0 - Confidence) / 2.0;
    // The interval [x(L), x(n+1-L)] misses the median with probability 2 P(B <= L - 1), B the
    // number of samples below it. Take the largest L that keeps that at most 1 - Confidence.
    int lower = 1;
    while (lower + 1 <= (Count + 1) / 2 && BinomialHalfCdf(Count, lower) <= tail) ++lower;
    TOrderStatisticRanks ranks;
    ranks.Lower = lower;
    ranks.Upper = Count + 1 - lower;
    ranks.Coverage = 1.0 - 2.0 * BinomialHalfCdf(Count, lower - 1);
    return ranks;
}

TEstimate MedianWithOrderStatisticInterval(std::vector<double> Samples, double Confidence)
{
    if (Samples.empty())
        throw std::invalid_argument("median of no samples");
    std::sort(Samples.begin(), Samples.end());
    const TOrderStatisticRanks ranks = MedianIntervalRanks(int(Samples.size()), Confidence);
    TEstimate estimate;
    estimate.Value = SortedQuantile(Samples, 0.5);
    estimate.Interval = {Samples[std::size_t(ranks.Lower - 1)], Samples[std::size_t(ranks.Upper - 1)]};
    estimate.Coverage = ranks.Coverage;
    return estimate;
}

TEstimate BootstrapMedian(const std::vector<std::vector<double>>& Groups, const TBootstrapOptions& Options)
{
    CheckGroups(Groups);
    CheckOptions(Options);
    TRandom random(Options.Seed);
    std::vector<double> replicates, pool;
    replicates.reserve(std::size_t(Options.Resamples));
    for (int r = 0; r < Options.Resamples; ++r) replicates.push_back(Median(DrawTwoLevel(Groups, random, pool)));
    return {PooledMedian(Groups), PercentileInterval(std::move(replicates), Options.Confidence), Options.Confidence};
}

TEstimate BootstrapRatioOfMedians(const std::vector<std::vector<double>>& Old,
                                  const std::vector<std::vector<double>>& New, const TBootstrapOptions& Options)
{
    CheckGroups(Old);
    CheckGroups(New);
    CheckOptions(Options);
    const double oldMedian = PooledMedian(Old);
    if (!(oldMedian > 0.0))
        throw std::invalid_argument("ratio to a median that is not above 0");
    TRandom random(Options.Seed);
    std::vector<double> replicates, pool;
    replicates.reserve(std::size_t(Options.Resamples));
    for (int r = 0; r < Options.Resamples; ++r) {
        const double oldDraw = Median(DrawTwoLevel(Old, random, pool));
        const double newDraw = Median(DrawTwoLevel(New, random, pool));
        // A resampled old median of 0 can only come from old samples of 0; the ratio is then
        // unbounded, and +inf keeps it at the top of the sorted replicates where it belongs.
        replicates.push_back(oldDraw > 0.0 ? newDraw / oldDraw : HUGE_VAL);
    }
    return {PooledMedian(New) / oldMedian, PercentileInterval(std::move(replicates), Options.Confidence),
            Options.Confidence};
}

TVarianceSplit SplitVariance(const std::vector<std::vector<double>>& Groups)
{
    CheckGroups(Groups);
    double total = 0;
    std::size_t count = 0;
    double sumOfSquaredSizes = 0;
    std::vector<double> means;
    for (const auto& group : Groups) {
        double sum = 0;
        for (const double sample : group) sum += sample;
        means.push_back(sum / double(group.size()));
        total += sum;
        count += group.size();
        sumOfSquaredSizes += double(group.size()) * double(group.size());
    }
    const double grandMean = total / double(count);
    double betweenSquares = 0, withinSquares = 0;
    for (std::size_t g = 0; g < Groups.size(); ++g) {
        betweenSquares += double(Groups[g].size()) * (means[g] - grandMean) * (means[g] - grandMean);
        for (const double sample : Groups[g]) withinSquares += (sample - means[g]) * (sample - means[g]);
    }
    const std::size_t groups = Groups.size();
    TVarianceSplit split;
    if (count > groups)
        split.Within = withinSquares / double(count - groups);
    if (groups < 2 || count == groups)
        return split;
    const double betweenMeanSquare = betweenSquares / double(groups - 1);
    // The effective group size of an unbalanced design; the plain group size when all are equal.
    const double effectiveSize = (double(count) - sumOfSquaredSizes / double(count)) / double(groups - 1);
    split.Between = std::max(0.0, (betweenMeanSquare - split.Within) / effectiveSize);
    const double sum = split.Between + split.Within;
    split.BetweenShare = sum > 0 ? split.Between / sum : 0.0;
    return split;
}

}  // namespace statistics
