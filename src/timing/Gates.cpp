/*
 * Sorts measured implementations into those slower than a limit and those that could not be
 * judged, and reduces the two lists to an exit status. Both GateOnSlower overloads give up with a
 * single finding when there is no baseline, since nothing can then be compared. An implementation
 * that was judged and stays within the limit leaves no finding, so two empty lists mean a pass.
 */
#include "timing/Gates.h"

#include "text/Format.h"

namespace {

bool Beyond(const statistics::TEstimate& Ratio, double Percent)
{
    return Ratio.Interval.Low > 1.0 + Percent / 100.0;
}

std::string PercentChange(const statistics::TEstimate& Ratio)
{
    // A ratio of 1.083 gives "+8.3"; below 1 no sign is added here.
    const auto signedPercent = [](double Value) {
        const double percent = (Value - 1.0) * 100.0;
        return (percent >= 0 ? "+" : "") + FormatFixed(percent, 1);
    };
    return signedPercent(Ratio.Value) + " % [" + signedPercent(Ratio.Interval.Low) + ", " +
           signedPercent(Ratio.Interval.High) + "]";
}

}  // namespace

int GateExitStatus(const TGateOutcome& Outcome)
{
    if (!Outcome.Exceeded.empty())
        return kGateExceeded;
    return Outcome.Unjudged.empty() ? kGatePassed : kGateUnjudged;
}

TGateOutcome GateOnSlower(const TTimingSummary& Summary, double Percent)
{
    TGateOutcome outcome;
    if (Summary.Baseline < 0) {
        outcome.Unjudged.push_back({"-", "no implementation completed its runs to be the baseline"});
        return outcome;
    }
    for (const auto& implementation : Summary.Implementations) {
        if (implementation.IsBaseline) {
            if (!implementation.Error.empty())
                outcome.Unjudged.push_back({implementation.Name, "the baseline's run failed: " + implementation.Error});
            continue;
        }
        if (!implementation.Error.empty()) {
            outcome.Unjudged.push_back({implementation.Name, "its run failed: " + implementation.Error});
            continue;
        }
        if (!implementation.Ratio)
            continue;  // the baseline failed, which is said once
        const auto& ratio = *implementation.Ratio;
        if (!statistics::IsJudged(ratio.Verdict)) {
            outcome.Unjudged.push_back({implementation.Name, statistics::VerdictText(ratio.Verdict)});
            continue;
        }
        // Variants are exempt only at this point: a variant whose run failed or got no verdict has
        // already gone to Unjudged above.
        if (implementation.PlacementOf.empty() && ratio.Verdict == statistics::TVerdict::Slower &&
            Beyond(ratio.Ratio, Percent))
            outcome.Exceeded.push_back({implementation.Name, PercentChange(ratio.Ratio)});
    }
    return outcome;
}

TGateOutcome GateOnSlower(const TComparison& Comparison, double Percent)
{
    TGateOutcome outcome;
    if (Comparison.Baseline.empty()) {
        outcome.Unjudged.push_back({"-", Comparison.NoBaselineReason});
        return outcome;
    }
    // Each entry already carries the file and the message, so the reason stays short.
    for (const auto& failed : Comparison.Failed) outcome.Unjudged.push_back({failed, "a run failed"});
    for (const auto& compared : Comparison.Compared) {
        // The baseline itself has no paired change and is passed over here.
        if (!compared.Paired)
            continue;
        const TPairedChange& paired = *compared.Paired;
        if (!statistics::IsJudged(paired.Verdict)) {
            outcome.Unjudged.push_back({compared.Name, paired.Reason});
            continue;
        }
        if (paired.Verdict == statistics::TVerdict::Slower && Beyond(paired.Change, Percent))
            outcome.Exceeded.push_back({compared.Name, PercentChange(paired.Change)});
    }
    return outcome;
}
