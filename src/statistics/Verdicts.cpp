#include "Verdicts.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "Descriptive.h"

namespace statistics {

const char* VerdictText(TVerdict Verdict)
{
    switch (Verdict) {
        case TVerdict::Faster:
            return "faster";
        case TVerdict::Slower:
            return "slower";
        case TVerdict::NoClearDifference:
            break;
    }
    return "no clear difference";
}

TVerdict ClassifyRatio(const TInterval& Interval)
{
    if (Interval.Low > 1.0)
        return TVerdict::Slower;
    if (Interval.High < 1.0)
        return TVerdict::Faster;
    return TVerdict::NoClearDifference;
}

TPairedRatio EstimatePairedRatio(const std::vector<std::vector<double>>& RatioGroups, const TBootstrapOptions& Options)
{
    if (RatioGroups.empty())
        throw std::invalid_argument("no group of ratios");
    std::vector<std::vector<double>> logGroups;
    for (const auto& group : RatioGroups) {
        if (group.empty())
            throw std::invalid_argument("a group without ratios");
        auto& logs = logGroups.emplace_back();
        for (const double ratio : group) {
            if (!(ratio > 0.0) || !std::isfinite(ratio))
                throw std::invalid_argument("a ratio that is not a positive number");
            logs.push_back(std::log(ratio));
        }
    }
    TPairedRatio result;
    if (RatioGroups.size() == 1) {
        result.Ratio = MedianWithOrderStatisticInterval(RatioGroups.front(), Options.Confidence);
    } else {
        result.Ratio = BootstrapMedian(RatioGroups, Options);
        result.Bootstrapped = true;
    }
    result.LogVariance = SplitVariance(logGroups);
    result.Verdict = ClassifyRatio(result.Ratio.Interval);
    return result;
}

std::string DescribeRatio(const TEstimate& Ratio, TVerdict Verdict)
{
    char text[128];
    switch (Verdict) {
        case TVerdict::Slower:
            std::snprintf(text, sizeof text, "%.2fx slower [%.2f, %.2f]", Ratio.Value, Ratio.Interval.Low,
                          Ratio.Interval.High);
            break;
        case TVerdict::Faster:
            std::snprintf(text, sizeof text, "%.2fx faster [%.2f, %.2f]", 1.0 / Ratio.Value, 1.0 / Ratio.Interval.High,
                          1.0 / Ratio.Interval.Low);
            break;
        case TVerdict::NoClearDifference:
            std::snprintf(text, sizeof text, "no clear difference [%.2f, %.2f]", Ratio.Interval.Low,
                          Ratio.Interval.High);
            break;
    }
    return text;
}

TChange CompareMeasurements(const std::vector<std::vector<double>>& OldGroups,
                            const std::vector<std::vector<double>>& NewGroups, const TBootstrapOptions& Options)
{
    TChange change;
    change.Ratio = BootstrapRatioOfMedians(OldGroups, NewGroups, Options);
    std::vector<double> oldPooled, newPooled;
    for (const auto& group : OldGroups) oldPooled.insert(oldPooled.end(), group.begin(), group.end());
    for (const auto& group : NewGroups) newPooled.insert(newPooled.end(), group.begin(), group.end());
    change.OldMedian = Median(oldPooled);
    change.NewMedian = Median(newPooled);
    change.Test = MannWhitneyU(oldPooled, newPooled);
    const TVerdict byInterval = ClassifyRatio(change.Ratio.Interval);
    if (byInterval != TVerdict::NoClearDifference && change.Test.PValue < 1.0 - Options.Confidence)
        change.Verdict = byInterval;
    return change;
}

double AlignmentSpreadPercent(const std::vector<double>& VariantMedians)
{
    double largest = 0;
    for (std::size_t i = 0; i < VariantMedians.size(); ++i)
        for (std::size_t j = i + 1; j < VariantMedians.size(); ++j) {
            const double mean = (VariantMedians[i] + VariantMedians[j]) / 2.0;
            if (mean > 0)
                largest = std::max(largest, 100.0 * std::abs(VariantMedians[i] - VariantMedians[j]) / mean);
        }
    return largest;
}

bool IsWithinPlacementSpread(const TInterval& Interval, double SpreadPercent)
{
    if (!(SpreadPercent > 0))
        return false;
    const double reach = 1.0 + SpreadPercent / 100.0;
    return Interval.Low >= 1.0 / reach && Interval.High <= reach;
}

}  // namespace statistics
