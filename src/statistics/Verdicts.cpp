#include "statistics/Verdicts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>

#include "statistics/Descriptive.h"
#include "statistics/StudentT.h"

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
        // Resampling a process of two rounds yields no more than those two values: the
        // bootstrap claims no more confidence than the order statistics of its smallest process.
        for (const auto& group : RatioGroups)
            result.Ratio.Coverage =
                std::min(result.Ratio.Coverage, MedianIntervalRanks(int(group.size()), Options.Confidence).Coverage);
    }
    result.LogVariance = SplitVariance(logGroups);
    // An interval short of the confidence asked for is no ground for "faster" or "slower".
    result.Verdict = result.Ratio.Coverage >= Options.Confidence - 1e-9 ? ClassifyRatio(result.Ratio.Interval)
                                                                        : TVerdict::NoClearDifference;
    return result;
}

std::string DescribeRatio(const TEstimate& Ratio, TVerdict Verdict)
{
    const bool faster = Verdict == TVerdict::Faster;
    const double value = faster ? 1.0 / Ratio.Value : Ratio.Value;
    const double low = faster ? 1.0 / Ratio.Interval.High : Ratio.Interval.Low;
    const double high = faster ? 1.0 / Ratio.Interval.Low : Ratio.Interval.High;
    // Two decimals, unless the bound nearest 1 would then read 1.00 beside "faster" or "slower"
    // and seem to contradict it: then as many more as it takes (up to four).
    int digits = 2;
    if (Verdict != TVerdict::NoClearDifference)
        while (digits < 4 && std::round(low * std::pow(10.0, digits)) == std::pow(10.0, digits)) ++digits;
    // With a full stop whatever the locale, like every other figure of the timing tables.
    const auto fixed = [digits](double Value) {
        char text[64];
        const auto result = std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, digits);
        return std::string(text, result.ptr);
    };
    const std::string interval = "[" + fixed(low) + ", " + fixed(high) + "]";
    if (Verdict == TVerdict::NoClearDifference)
        return "no clear difference " + interval;
    return fixed(value) + "x " + (faster ? "faster " : "slower ") + interval;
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
    if (OldGroups.size() >= 2 && NewGroups.size() >= 2) {
        const auto logMedians = [](const std::vector<std::vector<double>>& Groups) {
            std::vector<double> logs;
            for (const auto& group : Groups) {
                const double median = Median(group);
                if (!(median > 0.0))
                    throw std::invalid_argument("a process median that is not above 0");
                logs.push_back(std::log(median));
            }
            return logs;
        };
        const TEstimate difference =
            WelchDifferenceOfMeans(logMedians(OldGroups), logMedians(NewGroups), Options.Confidence);
        change.ProcessRatio = TEstimate{std::exp(difference.Value),
                                        {std::exp(difference.Interval.Low), std::exp(difference.Interval.High)},
                                        difference.Coverage};
    }
    const TVerdict byInterval = ClassifyRatio(change.Ratio.Interval);
    const bool processesAgree = !change.ProcessRatio || ClassifyRatio(change.ProcessRatio->Interval) == byInterval;
    if (byInterval != TVerdict::NoClearDifference && change.Test.PValue < 1.0 - Options.Confidence && processesAgree)
        change.Verdict = byInterval;
    return change;
}

bool IsWithinPlacementSpread(const TInterval& Interval, double SpreadPercent)
{
    if (!(SpreadPercent > 0))
        return false;
    const double reach = 1.0 + SpreadPercent / 100.0;
    return Interval.Low >= 1.0 / reach && Interval.High <= reach;
}

}  // namespace statistics
