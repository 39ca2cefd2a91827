#include "timing/TimingAnalysis.h"

#include <algorithm>
#include <stdexcept>

#include "scaledown/Registry.h"
#include "statistics/Descriptive.h"
#include "text/Format.h"

std::vector<double> TImplementationSummary::AllScores() const
{
    std::vector<double> scores;
    for (const auto& process : ProcessScores) scores.insert(scores.end(), process.begin(), process.end());
    return scores;
}

std::vector<TTimingResult> PooledResults(const TTimingSummary& Summary)
{
    std::vector<TTimingResult> pooled;
    for (std::size_t i = 0; i < Summary.Implementations.size(); ++i) {
        const auto& implementation = Summary.Implementations[i];
        pooled.push_back(
            {int(i), implementation.Name, implementation.Tag, implementation.AllScores(), implementation.Error});
    }
    return pooled;
}

TTimingSummary SummarizeTimings(const std::vector<std::vector<TTimingResult>>& Processes, std::optional<int> Baseline)
{
    if (Processes.empty())
        throw std::invalid_argument("no process to summarise");
    TTimingSummary summary;
    summary.Processes = int(Processes.size());
    const std::size_t count = Processes.front().size();
    for (std::size_t i = 0; i < count; ++i) {
        TImplementationSummary implementation;
        implementation.Name = Processes.front()[i].Name;
        implementation.Tag = Processes.front()[i].Tag;
        for (const auto& process : Processes) {
            if (process.size() != count || process[i].Name != implementation.Name)
                throw std::invalid_argument("processes that timed different implementations");
            implementation.ProcessScores.push_back(process[i].Scores);
            if (implementation.Error.empty())
                implementation.Error = process[i].Error;
        }
        const std::vector<double> scores = implementation.AllScores();
        if (!scores.empty())
            implementation.Statistics = ComputeRunStatistics(scores);
        summary.Implementations.push_back(std::move(implementation));
    }

    if (Baseline) {
        summary.Baseline = *Baseline;
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const auto& candidate = summary.Implementations[i];
            // One that failed in some process has no full set of rounds to pair with.
            if (!candidate.Statistics || !candidate.Error.empty())
                continue;
            if (summary.Baseline < 0 || candidate.Statistics->MedianMs <
                                            summary.Implementations[std::size_t(summary.Baseline)].Statistics->MedianMs)
                summary.Baseline = int(i);
        }
    }
    if (summary.Baseline < 0)
        return summary;
    auto& baseline = summary.Implementations[std::size_t(summary.Baseline)];
    baseline.IsBaseline = true;

    // An implementation's placement spread is that of its variants, whether the name is the
    // implementation's own or one of its variants'.
    const std::vector<TAlignmentSummary> alignments = SummarizeAlignment(PooledResults(summary));
    const auto spreadOf = [&](const std::string& Name) {
        std::optional<int> index = FindVariantImplementation(Name);
        if (!index)
            index = FindScaleDown(Name);
        if (!index)
            return 0.0;
        const std::string_view implementation = ScaleDownFunctions()[std::size_t(*index)].Name;
        for (const auto& alignment : alignments)
            if (alignment.Implementation == implementation)
                return alignment.SpreadPercent;
        return 0.0;
    };

    for (auto& implementation : summary.Implementations) {
        if (implementation.IsBaseline || !implementation.Error.empty() || !baseline.Error.empty())
            continue;
        std::vector<std::vector<double>> ratioGroups;
        for (std::size_t p = 0; p < Processes.size(); ++p) {
            const auto& own = implementation.ProcessScores[p];
            const auto& base = baseline.ProcessScores[p];
            std::vector<double> ratios;
            for (std::size_t round = 0; round < std::min(own.size(), base.size()); ++round)
                if (base[round] > 0 && own[round] > 0)
                    ratios.push_back(own[round] / base[round]);
            if (!ratios.empty())
                ratioGroups.push_back(std::move(ratios));
        }
        if (ratioGroups.empty())
            continue;
        implementation.Ratio = statistics::EstimatePairedRatio(ratioGroups);
        implementation.PlacementSpreadPercent = std::max(spreadOf(implementation.Name), spreadOf(baseline.Name));
        implementation.WithinPlacementSpread = statistics::IsWithinPlacementSpread(
            implementation.Ratio->Ratio.Interval, implementation.PlacementSpreadPercent);
    }
    return summary;
}

std::string DescribeVerdict(const TImplementationSummary& Implementation)
{
    if (Implementation.IsBaseline)
        return "baseline";
    if (!Implementation.Ratio)
        return "-";
    std::string text = statistics::DescribeRatio(Implementation.Ratio->Ratio, Implementation.Ratio->Verdict);
    if (Implementation.WithinPlacementSpread) {
        text += ", within code-placement spread (" + FormatFixed(Implementation.PlacementSpreadPercent, 1) + " %)";
    }
    return text;
}
