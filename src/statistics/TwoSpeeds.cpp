/*
 * Decides whether run times fall into two groups and gives the median and size of each. Times
 * become sorted logarithms, so a grouping is a single cut and distances are ratios. Each permitted
 * cut is scored by the scatter it leaves on its two sides, and the best one must then pass the
 * tests of separation and gap in Criteria. Failing at any stage gives an empty result.
 */
#include "statistics/TwoSpeeds.h"

#include <algorithm>
#include <cmath>

#include "statistics/Descriptive.h"

namespace statistics {

namespace {

// Room for two groups of three, the smallest group accepted below.
constexpr std::size_t kMinimumTimes = 6;

struct TMoments {
    double Mean = 0;
    double Variance = 0;  // population variance
};

// Covers the half-open range [Begin, End), which must not be empty, since its length is the
// divisor.
TMoments MomentsOf(const std::vector<double>& Values, std::size_t Begin, std::size_t End)
{
    TMoments moments;
    const double count = double(End - Begin);
    for (std::size_t i = Begin; i < End; ++i) moments.Mean += Values[i];
    moments.Mean /= count;
    for (std::size_t i = Begin; i < End; ++i)
        moments.Variance += (Values[i] - moments.Mean) * (Values[i] - moments.Mean);
    moments.Variance /= count;
    return moments;
}

}  // namespace

std::optional<TTwoSpeeds> FindTwoSpeeds(const std::vector<double>& Times, const TTwoSpeedsCriteria& Criteria)
{
    if (Times.size() < kMinimumTimes)
        return std::nullopt;
    std::vector<double> logs;
    for (const double time : Times) {
        // One time that is zero, negative, NaN or infinite voids the whole set instead of being
        // skipped.
        if (!(time > 0) || !std::isfinite(time))
            return std::nullopt;
        logs.push_back(std::log(time));
    }
    std::sort(logs.begin(), logs.end());
    const std::size_t count = logs.size();
    // The 1e-9 keeps a product that rounding left just above a whole number from being raised by
    // one. At a share of 15 %, 10 times give 1.5, so the floor of 3 applies; 50 give 7.5, so 8.
    const std::size_t smallest =
        std::max<std::size_t>(3, std::size_t(std::ceil(double(count) * Criteria.MinimumShare - 1e-9)));
    // Prefix sums of the values and their squares, so that every split is weighed in constant
    // time: a million runs are split in one pass.
    std::vector<double> sums(count + 1, 0.0), squares(count + 1, 0.0);
    for (std::size_t i = 0; i < count; ++i) {
        sums[i + 1] = sums[i] + logs[i];
        squares[i + 1] = squares[i] + logs[i] * logs[i];
    }
    // The sum of squares about the mean, as the sum of squares less the squared sum over n.
    // Rounding can take it slightly below 0, hence the clamp.
    const auto scatterOf = [&](std::size_t Begin, std::size_t End) {
        const double n = double(End - Begin), sum = sums[End] - sums[Begin];
        return std::max(0.0, squares[End] - squares[Begin] - sum * sum / n);
    };
    std::size_t bestSplit = 0;
    double bestScatter = HUGE_VAL;
    // Both sides keep at least smallest values. If that is more than half of them the loop never
    // runs, and bestSplit stays 0, which no real cut can be.
    for (std::size_t split = smallest; split + smallest <= count; ++split) {
        const double scatter = scatterOf(0, split) + scatterOf(split, count);
        if (scatter < bestScatter) {
            bestScatter = scatter;
            bestSplit = split;
        }
    }
    if (bestSplit == 0)
        return std::nullopt;
    const TMoments fast = MomentsOf(logs, 0, bestSplit), slow = MomentsOf(logs, bestSplit, count);
    // Pooled by the groups' sizes: a tail of two runs split off one spell of noise has little
    // scatter of its own, and would otherwise make the split look clean.
    const double separation = slow.Mean - fast.Mean;
    const double pooled =
        std::sqrt((double(bestSplit) * fast.Variance + double(count - bestSplit) * slow.Variance) / double(count));
    const double gap = logs[bestSplit] - logs[bestSplit - 1];
    // With kNameSpeeds and a pooled deviation of 0.02, the means must lie 0.10 apart and the gap
    // must reach 0.06. Groups without any scatter pass both of those tests, leaving the minimum
    // separation to decide.
    if (separation < std::log(Criteria.MinimumSeparation) || separation < Criteria.MinimumAshmanD * pooled ||
        gap < Criteria.MinimumGap * pooled)
        return std::nullopt;
    const std::vector<double> fastLogs(logs.begin(), logs.begin() + std::ptrdiff_t(bestSplit));
    const std::vector<double> slowLogs(logs.begin() + std::ptrdiff_t(bestSplit), logs.end());
    TTwoSpeeds speeds;
    speeds.Fast = std::exp(Median(fastLogs));
    speeds.Slow = std::exp(Median(slowLogs));
    // The earlier test compared the means of the logarithms; the medians reported can lie closer
    // together, so they must meet the minimum as well.
    if (speeds.Slow / speeds.Fast < Criteria.MinimumSeparation)
        return std::nullopt;
    speeds.FastCount = int(bestSplit);
    speeds.SlowCount = int(count - bestSplit);
    return speeds;
}

}  // namespace statistics
