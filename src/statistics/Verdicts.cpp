/*
 * Turns intervals of time ratios into verdicts, and verdicts into text. EstimatePairedRatio
 * handles ratios taken round by round: it passes their logarithms to RatioOverProcesses and lets
 * JudgeRatio check the coverage before the direction. CompareMeasurements handles absolute times
 * of an old and a new measurement, and gives a direction only when its separate tests agree. Both
 * rely on ClassifyRatio, where a ratio above 1 means slower. DescribeRatio must be given the
 * verdict that belongs to its estimate, because the verdict decides whether the figures are
 * inverted.
 */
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
        case TVerdict::TooFewRounds:
            return "too few rounds to judge";
        case TVerdict::TooFewProcesses:
            return "too few processes to judge";
        case TVerdict::NoClearDifference:
            break;
    }
    return "no clear difference";
}

// An enumerator added to TVerdict counts as not judged until it is listed here, and DescribeRatio
// then prints its figures without a direction.
bool IsJudged(TVerdict Verdict)
{
    return Verdict == TVerdict::Faster || Verdict == TVerdict::Slower || Verdict == TVerdict::NoClearDifference;
}

TVerdict ClassifyRatio(const TInterval& Interval)
{
    // Both comparisons are strict, so an interval that only touches 1, such as [1.00, 1.05], is no
    // clear difference.
    if (Interval.Low > 1.0)
        return TVerdict::Slower;
    if (Interval.High < 1.0)
        return TVerdict::Faster;
    return TVerdict::NoClearDifference;
}

// Five rounds of one process can hold at most 1 - 2/32 = 0.9375, so at a confidence of 0.95 they
// are too few, while six reach 0.96875. The slack of 1e-9 forgives a coverage that misses only by
// rounding.
TVerdict JudgeRatio(const TEstimate& Ratio, TIntervalMethod Method, double Confidence)
{
    // Tested before the coverage: two processes have a coverage of 0, and the check below would
    // report them as too few rounds.
    if (Method == TIntervalMethod::TooFewProcesses)
        return TVerdict::TooFewProcesses;
    // An interval short of the confidence asked for is no ground for "faster" or "slower", and
    // no ground for "no clear difference" either.
    if (Ratio.Coverage < Confidence - 1e-9)
        return Method == TIntervalMethod::ProcessT ? TVerdict::TooFewProcesses : TVerdict::TooFewRounds;
    return ClassifyRatio(Ratio.Interval);
}

TPairedRatio EstimatePairedRatio(const std::vector<std::vector<double>>& RatioGroups, double Confidence)
{
    if (RatioGroups.empty())
        throw std::invalid_argument("no group of ratios");
    std::vector<std::vector<double>> logGroups;
    for (const auto& group : RatioGroups) {
        if (group.empty())
            throw std::invalid_argument("a group without ratios");
        auto& logs = logGroups.emplace_back();
        for (const double ratio : group) {
            // Refused before the logarithm, which would turn 0 into minus infinity and spoil the
            // means and medians built on it.
            if (!(ratio > 0.0) || !std::isfinite(ratio))
                throw std::invalid_argument("a ratio that is not a positive number");
            logs.push_back(std::log(ratio));
        }
    }
    TPairedRatio result;
    const TRatioInterval interval = RatioOverProcesses(logGroups, Confidence);
    result.Ratio = interval.Ratio;
    result.Method = interval.Method;
    result.Confidence = Confidence;
    // Reported beside the ratio only; the verdict does not depend on it.
    result.LogVariance = SplitVariance(logGroups);
    result.Verdict = JudgeRatio(result.Ratio, result.Method, Confidence);
    return result;
}

std::string DescribeRatio(const TEstimate& Ratio, TVerdict Verdict)
{
    // Without a judgement there is no direction to match, so the ratio is printed as it stands,
    // not inverted.
    if (!IsJudged(Verdict)) {
        const auto figure = [](double Value) {
            char text[64];
            const auto result = std::to_chars(text, text + sizeof text, Value, std::chars_format::fixed, 2);
            return std::string(text, result.ptr);
        };
        return std::string(VerdictText(Verdict)) + ": " + figure(Ratio.Value) + " [" + figure(Ratio.Interval.Low) +
               ", " + figure(Ratio.Interval.High) + "]";
    }
    const bool faster = Verdict == TVerdict::Faster;
    // Inverting reverses the order, so the bounds change places: 0.80 [0.78, 0.82] becomes 1.25
    // [1.22, 1.28].
    const double value = faster ? 1.0 / Ratio.Value : Ratio.Value;
    const double low = faster ? 1.0 / Ratio.Interval.High : Ratio.Interval.Low;
    const double high = faster ? 1.0 / Ratio.Interval.Low : Ratio.Interval.High;
    // Two decimals, unless the bound nearest 1 would then read 1.00 beside "faster" or "slower"
    // and seem to contradict it: then as many more as it takes (up to four).
    int digits = 2;
    // After the inversion low is the bound nearest 1 for both words. A low of 1.003 rounds to 100
    // hundredths, so a third digit is added; 1003 thousandths is not 1000, and the loop stops. All
    // three figures then use that many digits.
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
    // Pooling drops which process a run came from. The medians and the U test work on these flat
    // samples, while the bootstrap above is given the groups.
    for (const auto& group : OldGroups) oldPooled.insert(oldPooled.end(), group.begin(), group.end());
    for (const auto& group : NewGroups) newPooled.insert(newPooled.end(), group.begin(), group.end());
    change.OldMedian = Median(oldPooled);
    change.NewMedian = Median(newPooled);
    change.Test = MannWhitneyU(oldPooled, newPooled);
    // Welch's interval raises an exception for fewer than two values on a side. With a single
    // process on either side ProcessRatio therefore stays empty.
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
        // The old side goes first, so the difference is new less old and its exponential is new /
        // old: process medians around 10 and then 12 give log 1.2, hence a ratio of 1.2, slower.
        const TEstimate difference =
            WelchDifferenceOfMeans(logMedians(OldGroups), logMedians(NewGroups), Options.Confidence);
        // The exponential is increasing, so the bounds keep their order.
        change.ProcessRatio = TEstimate{std::exp(difference.Value),
                                        {std::exp(difference.Interval.Low), std::exp(difference.Interval.High)},
                                        difference.Coverage};
    }
    const TVerdict byInterval = ClassifyRatio(change.Ratio.Interval);
    // A missing process ratio counts as agreement, leaving the decision to the bootstrap interval
    // and the U test.
    const bool processesAgree = !change.ProcessRatio || ClassifyRatio(change.ProcessRatio->Interval) == byInterval;
    // At 95 % confidence p must be below 0.05. A bootstrap interval of [1.02, 1.08] with p = 0.01
    // still gets no mark if the processes give [0.97, 1.12]. Otherwise the verdict keeps its
    // default, no clear difference.
    if (byInterval != TVerdict::NoClearDifference && change.Test.PValue < 1.0 - Options.Confidence && processesAgree)
        change.Verdict = byInterval;
    return change;
}

bool IsWithinPlacement(const TInterval& Interval, double Reach)
{
    // The negated form also turns away a Reach that is NaN.
    if (!(Reach > 1.0))
        return false;
    // The range is symmetric in ratios: a Reach of 1.04 allows from about 0.962 to 1.04, so [0.97,
    // 1.03] lies within and [0.95, 1.02] does not.
    return Interval.Low >= 1.0 / Reach && Interval.High <= Reach;
}

}  // namespace statistics
