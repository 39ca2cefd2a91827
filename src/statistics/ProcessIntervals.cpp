/*
 * Estimates ratios and their intervals from the logarithms of rounds grouped by process. Each
 * process is reduced to its median, the medians to a mean with a variance and degrees of freedom,
 * and two such means to a difference that can be pooled over strata. Differences of logs become
 * ratios only in the last step, when value and bounds are exponentiated. A Coverage of 0 marks an
 * interval for which no confidence is claimed, as with two processes.
 */
#include "statistics/ProcessIntervals.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "statistics/Descriptive.h"
#include "statistics/StudentT.h"

namespace statistics {

namespace {

// The median absolute deviation scaled by 1.4826, which makes it the standard deviation for
// normal samples while a few wild rounds barely move it.
double ScaledMedianAbsoluteDeviation(const std::vector<double>& Samples, double Median)
{
    std::vector<double> deviations;
    deviations.reserve(Samples.size());
    for (const double sample : Samples) deviations.push_back(std::fabs(sample - Median));
    // The parameter Median hides the function of that name, hence the qualified call.
    return 1.4826 * statistics::Median(std::move(deviations));
}

TEstimate Exponentiated(double LogValue, double LogLow, double LogHigh, double Coverage)
{
    return {std::exp(LogValue), {std::exp(LogLow), std::exp(LogHigh)}, Coverage};
}

}  // namespace

double BonferroniConfidence(double Confidence, int Comparisons)
{
    // The allowed error is shared equally: 0.95 over 5 comparisons asks 0.99 of each. Counts below
    // 1 are taken as 1.
    return 1.0 - (1.0 - Confidence) / double(std::max(1, Comparisons));
}

double StoppingConfidence(double Confidence)
{
    // Leaves a tenth of the error, so 0.95 becomes 0.995.
    return 1.0 - (1.0 - Confidence) / 10.0;
}

double DetectionFloorPercent(const TEstimate& Ratio)
{
    if (!(Ratio.Value > 0))
        return 0;
    // Half the interval's width relative to the ratio: 0.98 to 1.02 around 1.00 gives 2 per cent.
    return (Ratio.Interval.High - Ratio.Interval.Low) / 2.0 / Ratio.Value * 100.0;
}

TProcessMean MeanOfProcessMedians(const std::vector<std::vector<double>>& LogGroups)
{
    if (LogGroups.empty())
        throw std::invalid_argument("no process");
    std::vector<double> medians;
    double withinSum = 0;  // the variances of the K medians from their own rounds, summed
    for (const auto& group : LogGroups) {
        if (group.empty())
            throw std::invalid_argument("a process without rounds");
        const double median = Median(group);
        medians.push_back(median);
        const double spread = ScaledMedianAbsoluteDeviation(group, median);
        // The median of n normal samples has a variance of about pi/2 times theirs over n.
        withinSum += std::numbers::pi / 2.0 * spread * spread / double(group.size());
    }
    TProcessMean mean;
    mean.Processes = int(medians.size());
    mean.Df = double(medians.size() - 1);
    double sum = 0;
    for (const double median : medians) sum += median;
    mean.Mean = sum / double(medians.size());
    const double count = double(medians.size());
    double squares = 0;
    for (const double median : medians) squares += (median - mean.Mean) * (median - mean.Mean);
    const double scatter = medians.size() > 1 ? squares / (count - 1.0) / count : 0.0;
    // Medians that happen to agree must not claim less variance than the noise of their own rounds
    // implies, so the larger figure wins. With one process scatter is 0 and only that noise
    // counts. Medians 0.0 and 0.2 give a scatter of 0.02 / 1 / 2 = 0.01.
    mean.Variance = std::max(scatter, withinSum / (count * count));
    return mean;
}

TRatioInterval RatioOverProcesses(const std::vector<std::vector<double>>& LogGroups, double Confidence)
{
    if (LogGroups.empty())
        throw std::invalid_argument("no process");
    TRatioInterval result;
    result.Processes = int(LogGroups.size());
    if (LogGroups.size() == 1) {
        // A single process has no scatter between processes to measure, so the interval comes from
        // the ranks of its rounds. The exponential is increasing, so the bounds keep their ranks.
        const TEstimate logs = MedianWithOrderStatisticInterval(LogGroups.front(), Confidence);
        result.Ratio = Exponentiated(logs.Value, logs.Interval.Low, logs.Interval.High, logs.Coverage);
        result.Method = TIntervalMethod::RoundOrderStatistics;
        return result;
    }
    const TProcessMean mean = MeanOfProcessMedians(LogGroups);
    // Two-sided: a confidence of 0.95 takes the 0.975 quantile.
    const double reach = StudentTQuantile(0.5 + Confidence / 2.0, mean.Df) * std::sqrt(mean.Variance);
    const bool claimed = LogGroups.size() >= 3;
    result.Ratio = Exponentiated(mean.Mean, mean.Mean - reach, mean.Mean + reach, claimed ? Confidence : 0.0);
    result.Method = claimed ? TIntervalMethod::ProcessT : TIntervalMethod::TooFewProcesses;
    return result;
}

TStratumChange WelchStratum(const TProcessMean& Old, const TProcessMean& New)
{
    if (Old.Processes < 1 || New.Processes < 1)
        throw std::invalid_argument("a side without processes");
    TStratumChange stratum;
    stratum.Difference = New.Mean - Old.Mean;
    stratum.Variance = Old.Variance + New.Variance;
    stratum.Processes = std::min(Old.Processes, New.Processes);
    // A side with one process has Df 0 and adds no term, which avoids dividing by zero.
    const double oldTerm = Old.Df >= 1 ? Old.Variance * Old.Variance / Old.Df : 0.0;
    const double newTerm = New.Df >= 1 ? New.Variance * New.Variance / New.Df : 0.0;
    // Welch-Satterthwaite degrees of freedom. Two sides with variance 0.01 and Df 4 each give
    // 0.0004 / 0.00005 = 8. When neither side adds a term the result is 0, which CombineStrata
    // treats as too few for a bounded interval.
    stratum.Df = oldTerm + newTerm > 0 ? stratum.Variance * stratum.Variance / (oldTerm + newTerm) : 0.0;
    return stratum;
}

TEstimate CombineStrata(const std::vector<TStratumChange>& Strata, double Confidence)
{
    if (Strata.empty())
        throw std::invalid_argument("no stratum");
    bool claimed = true;
    double weights = 0, weighted = 0, df = HUGE_VAL;
    for (const auto& stratum : Strata) {
        claimed = claimed && stratum.Processes >= 3;
        // The pooled interval uses the fewest degrees of freedom of its strata, which gives the
        // widest t quantile.
        df = std::min(df, stratum.Df);
    }
    // Without any scatter the difference is the interval: a stratum without variance is exact.
    for (const auto& stratum : Strata)
        if (!(stratum.Variance > 0))
            return Exponentiated(stratum.Difference, stratum.Difference, stratum.Difference,
                                 claimed ? Confidence : 0.0);
    // Strata are weighted by the inverse of their variance, all above 0 by now. Differences 0.10
    // and 0.05 with variances 0.01 and 0.04 get weights 100 and 25 and combine to 0.09.
    for (const auto& stratum : Strata) {
        weights += 1.0 / stratum.Variance;
        weighted += stratum.Difference / stratum.Variance;
    }
    const double difference = weighted / weights;
    // Too few degrees of freedom for a t quantile: the point estimate stands, but after
    // exponentiation its interval runs from 0 to infinity.
    if (!(df >= 1))
        return Exponentiated(difference, -HUGE_VAL, HUGE_VAL, 0.0);
    const double reach = StudentTQuantile(0.5 + Confidence / 2.0, df) * std::sqrt(1.0 / weights);
    return Exponentiated(difference, difference - reach, difference + reach, claimed ? Confidence : 0.0);
}

TEstimate ChangeOfProcessMeans(const TProcessMean& Old, const TProcessMean& New, double Confidence)
{
    const TStratumChange stratum = WelchStratum(Old, New);
    // Here the interval shrinks to the point estimate itself. This has to come before
    // CombineStrata, which would otherwise build an interval from the other side's degrees of
    // freedom alone when one side has a single process.
    if (!(stratum.Variance > 0) || Old.Df < 1 || New.Df < 1) {
        const bool claimed = Old.Processes >= 3 && New.Processes >= 3;
        return Exponentiated(stratum.Difference, stratum.Difference, stratum.Difference, claimed ? Confidence : 0.0);
    }
    return CombineStrata({stratum}, Confidence);
}

}  // namespace statistics
