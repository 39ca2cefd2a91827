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

// The Binomial(n, 1/2) probability of k, in logarithms so that a thousand samples do not
// overflow the binomial coefficients.
double BinomialHalfProbability(int Count, int K)
{
    return std::exp(std::lgamma(Count + 1.0) - std::lgamma(K + 1.0) - std::lgamma(Count - K + 1.0) -
                    Count * std::log(2.0));
}

// Uniform on (0, 1), never 0 or 1, so that its logarithm is finite.
double OpenUniform(TRandom& Random)
{
    return (double(Random.Next() >> 11) + 0.5) * 0x1.0p-53;
}

// Marsaglia's polar method; of each pair only one value is taken, so that the random source
// holds all the state there is.
double StandardNormal(TRandom& Random)
{
    for (;;) {
        const double u = 2.0 * OpenUniform(Random) - 1.0;
        const double v = 2.0 * OpenUniform(Random) - 1.0;
        const double s = u * u + v * v;
        if (s > 0.0 && s < 1.0)
            return u * std::sqrt(-2.0 * std::log(s) / s);
    }
}

// Gamma(Shape, 1) for Shape at least 1, by Marsaglia and Tsang's squeeze and rejection: a few
// draws whatever the shape, which here runs up to the number of samples.
double Gamma(double Shape, TRandom& Random)
{
    const double d = Shape - 1.0 / 3.0;
    const double c = 1.0 / std::sqrt(9.0 * d);
    for (;;) {
        double x = 0, v = 0;
        do {
            x = StandardNormal(Random);
            v = 1.0 + c * x;
        } while (v <= 0.0);
        v = v * v * v;
        const double u = OpenUniform(Random);
        if (u < 1.0 - 0.0331 * x * x * x * x || std::log(u) < 0.5 * x * x + d * (1.0 - v + std::log(v)))
            return d * v;
    }
}

// Beta(A, B) for A and B at least 1.
double Beta(double A, double B, TRandom& Random)
{
    const double x = Gamma(A, Random);
    return x / (x + Gamma(B, Random));
}

// Draws with replacement from one group (sorted), made only at the ranks a search asks for,
// so that a resample of a million samples costs what its median's search looks at rather than
// a million draws. The r-th smallest of K draws is the group's value at index floor(n U(r)),
// U(r) the r-th smallest of K uniform numbers; given the order statistics already made at ranks
// a < r < b, U(r) lies between theirs as U(a) + (U(b) - U(a)) Beta(r - a, b - r). Whichever
// ranks are asked for, in whatever order, they are distributed as in a resample drawn whole.
class TLazyDraw {
public:
    TLazyDraw(const std::vector<double>& Sorted, std::size_t Draws)
        : sorted_(&Sorted), draws_(Draws), known_{{0, 0.0}, {Draws + 1, 1.0}}
    {
    }

    // The Rank-th smallest draw, Rank from 1 to the number of draws.
    double ValueAt(std::size_t Rank, TRandom& Random) { return (*sorted_)[IndexOf(UniformAt(Rank, Random))]; }

    // How many draws are at most Value.
    std::size_t CountAtMost(double Value, TRandom& Random)
    {
        const std::size_t below =
            std::size_t(std::upper_bound(sorted_->begin(), sorted_->end(), Value) - sorted_->begin());
        const auto isBelow = [&](const std::pair<std::size_t, double>& Known) {
            return Known.first == 0 || (Known.first <= draws_ && IndexOf(Known.second) < below);
        };
        // Between the ranks made so far, then by halving the ranks between those two.
        const auto after = std::partition_point(known_.begin(), known_.end(), isBelow);
        std::size_t low = (after - 1)->first;
        std::size_t high = after->first;
        while (high - low > 1) {
            const std::size_t middle = low + (high - low) / 2;
            if (IndexOf(UniformAt(middle, Random)) < below)
                low = middle;
            else
                high = middle;
        }
        return low;
    }

private:
    std::size_t IndexOf(double Uniform) const
    {
        return std::min(sorted_->size() - 1, std::size_t(Uniform * double(sorted_->size())));
    }

    double UniformAt(std::size_t Rank, TRandom& Random)
    {
        const auto after = std::lower_bound(known_.begin(), known_.end(), Rank,
                                            [](const auto& Known, std::size_t Wanted) { return Known.first < Wanted; });
        if (after->first == Rank)
            return after->second;
        const auto& before = *(after - 1);
        const double uniform =
            before.second +
            (after->second - before.second) * Beta(double(Rank - before.first), double(after->first - Rank), Random);
        known_.insert(after, {Rank, uniform});
        return uniform;
    }

    const std::vector<double>* sorted_;
    std::size_t draws_;
    std::vector<std::pair<std::size_t, double>> known_;  // (rank, uniform) by rank, 0 and draws + 1 at the ends
};

// One side's groups, sorted for the lazy draws, and all their samples sorted together.
struct TSortedGroups {
    std::vector<std::vector<double>> Groups;
    std::vector<double> Pooled;
};

TSortedGroups SortGroups(const std::vector<std::vector<double>>& Groups)
{
    TSortedGroups sorted{Groups, {}};
    for (auto& group : sorted.Groups) {
        std::sort(group.begin(), group.end());
        sorted.Pooled.insert(sorted.Pooled.end(), group.begin(), group.end());
    }
    std::sort(sorted.Pooled.begin(), sorted.Pooled.end());
    return sorted;
}

// The Rank-th smallest of all Draws: the smallest of the pooled samples that at least Rank
// draws are at most, found by halving the pooled samples.
double SelectRank(std::vector<TLazyDraw>& Draws, const std::vector<double>& Pooled, std::size_t Rank, TRandom& Random)
{
    if (Draws.size() == 1)
        return Draws.front().ValueAt(Rank, Random);
    std::size_t low = 0, high = Pooled.size() - 1;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        std::size_t count = 0;
        for (auto& draw : Draws) count += draw.CountAtMost(Pooled[middle], Random);
        if (count >= Rank)
            high = middle;
        else
            low = middle + 1;
    }
    return Pooled[low];
}

// The median of one two-level resample: as many groups as there are, each drawn with
// replacement, and from each drawn group as many samples as it holds, drawn with replacement.
// A group drawn c times gives c times its size in draws from it.
double ResampledMedian(const TSortedGroups& Side, TRandom& Random)
{
    const std::size_t groups = Side.Groups.size();
    std::vector<std::size_t> times(groups, 0);
    for (std::size_t g = 0; g < groups; ++g) ++times[Random.Index(groups)];
    std::vector<TLazyDraw> draws;
    std::size_t total = 0;
    for (std::size_t g = 0; g < groups; ++g)
        if (times[g] > 0) {
            draws.emplace_back(Side.Groups[g], times[g] * Side.Groups[g].size());
            total += times[g] * Side.Groups[g].size();
        }
    // The middle draw; for an even count the mean of the middle two, as Median takes it.
    const std::size_t middle = (total + 1) / 2;
    const double lower = SelectRank(draws, Side.Pooled, middle, Random);
    if (total % 2 == 1)
        return lower;
    return (lower + SelectRank(draws, Side.Pooled, middle + 1, Random)) / 2.0;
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
    // The sums grow by one term a step, so that a million samples take a million terms.
    int lower = 1;
    double below = BinomialHalfProbability(Count, 0);            // P(B <= lower - 1)
    double through = below + BinomialHalfProbability(Count, 1);  // P(B <= lower)
    while (lower + 1 <= (Count + 1) / 2 && through <= tail) {
        ++lower;
        below = through;
        through += BinomialHalfProbability(Count, lower);
    }
    TOrderStatisticRanks ranks;
    ranks.Lower = lower;
    ranks.Upper = Count + 1 - lower;
    ranks.Coverage = 1.0 - 2.0 * below;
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
    const TSortedGroups sorted = SortGroups(Groups);
    TRandom random(Options.Seed);
    std::vector<double> replicates;
    replicates.reserve(std::size_t(Options.Resamples));
    for (int r = 0; r < Options.Resamples; ++r) replicates.push_back(ResampledMedian(sorted, random));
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
    const TSortedGroups oldSorted = SortGroups(Old);
    const TSortedGroups newSorted = SortGroups(New);
    TRandom random(Options.Seed);
    std::vector<double> replicates;
    replicates.reserve(std::size_t(Options.Resamples));
    for (int r = 0; r < Options.Resamples; ++r) {
        const double oldDraw = ResampledMedian(oldSorted, random);
        const double newDraw = ResampledMedian(newSorted, random);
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
