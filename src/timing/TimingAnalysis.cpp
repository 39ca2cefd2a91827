#include "timing/TimingAnalysis.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "statistics/Descriptive.h"
#include "text/Format.h"
#include "timing/Placement.h"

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
        pooled.push_back({int(i), implementation.Name, implementation.Tag, implementation.AllScores(),
                          implementation.Error, implementation.Threads});
    }
    return pooled;
}

namespace {

bool Completed(const TImplementationSummary& Implementation)
{
    return Implementation.Statistics && Implementation.Error.empty();
}

// Per process, the ratios of Own's rounds to Base's rounds of the same round number; processes
// where none pair are left out.
std::vector<std::vector<double>> PairedRatios(const TImplementationSummary& Own, const TImplementationSummary& Base)
{
    std::vector<std::vector<double>> groups;
    for (std::size_t p = 0; p < Own.ProcessScores.size() && p < Base.ProcessScores.size(); ++p) {
        const auto& own = Own.ProcessScores[p];
        const auto& base = Base.ProcessScores[p];
        std::vector<double> ratios;
        for (std::size_t round = 0; round < std::min(own.size(), base.size()); ++round)
            if (base[round] > 0 && own[round] > 0)
                ratios.push_back(own[round] / base[round]);
        if (!ratios.empty())
            groups.push_back(std::move(ratios));
    }
    return groups;
}

// The variants of each implementation that completed their runs, by family, in order of the
// family's first variant.
std::vector<std::pair<std::string, std::vector<int>>> VariantFamilies(const TTimingSummary& Summary)
{
    std::vector<std::pair<std::string, std::vector<int>>> families;
    for (std::size_t i = 0; i < Summary.Implementations.size(); ++i) {
        const auto& implementation = Summary.Implementations[i];
        const std::optional<std::string> family = VariantFamilyOf(implementation.Name);
        if (!family || !Completed(implementation))
            continue;
        auto found =
            std::find_if(families.begin(), families.end(), [&](const auto& Entry) { return Entry.first == *family; });
        if (found == families.end())
            found = families.insert(families.end(), {*family, {}});
        found->second.push_back(int(i));
    }
    std::erase_if(families, [](const auto& Entry) { return Entry.second.size() < 2; });
    return families;
}

}  // namespace

TTimingSummary SummarizeTimings(const std::vector<std::vector<TTimingResult>>& Processes, std::optional<int> Baseline,
                                double Confidence)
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
            implementation.Threads = std::max(implementation.Threads, process[i].Threads);
            if (implementation.Error.empty())
                implementation.Error = process[i].Error;
            std::vector<double> ms;
            for (const double score : process[i].Scores) ms.push_back(ScoreToMilliseconds(score));
            implementation.ProcessSpeeds.push_back(statistics::FindTwoSpeeds(ms));
        }
        const std::vector<double> scores = implementation.AllScores();
        if (!scores.empty())
            implementation.Statistics = ComputeRunStatistics(scores);
        summary.Implementations.push_back(std::move(implementation));
    }

    // The first named, not the fastest: picking the smallest median would pick, among equals,
    // the one whose runs happened to be luckiest, and push the others towards "slower".
    if (Baseline) {
        summary.Baseline = *Baseline;
    } else {
        for (std::size_t i = 0; i < count && summary.Baseline < 0; ++i)
            if (Completed(summary.Implementations[i]))
                summary.Baseline = int(i);
    }
    if (summary.Baseline < 0)
        return summary;
    auto& baseline = summary.Implementations[std::size_t(summary.Baseline)];
    baseline.IsBaseline = true;

    const auto families = VariantFamilies(summary);
    std::vector<std::size_t> compared;
    for (std::size_t i = 0; i < count; ++i)
        if (!summary.Implementations[i].IsBaseline)
            compared.push_back(i);
    summary.Comparisons = int(compared.size() + families.size());
    summary.Confidence = statistics::BonferroniConfidence(Confidence, summary.Comparisons);

    std::map<std::string, double> reachOf;
    for (const auto& [family, members] : families) {
        const auto medianOf = [&](int Index) {
            return summary.Implementations[std::size_t(Index)].Statistics->MedianMs;
        };
        const int fastest =
            *std::min_element(members.begin(), members.end(), [&](int A, int B) { return medianOf(A) < medianOf(B); });
        const int slowest =
            *std::max_element(members.begin(), members.end(), [&](int A, int B) { return medianOf(A) < medianOf(B); });
        const auto& fast = summary.Implementations[std::size_t(fastest)];
        const auto& slow = summary.Implementations[std::size_t(slowest)];
        const auto groups = PairedRatios(slow, fast);
        if (groups.empty() || fastest == slowest)
            continue;
        TPlacementRatio placement{family, fast.Name, slow.Name,
                                  statistics::EstimatePairedRatio(groups, summary.Confidence)};
        // A slowest-to-fastest ratio below 1 (the medians chose them, the pairs disagree) reaches
        // as far as its inverse.
        const auto& interval = placement.Ratio.Ratio.Interval;
        reachOf[family] = std::max(interval.High, 1.0 / interval.Low);
        summary.Placements.push_back(std::move(placement));
    }

    const std::optional<std::string> baselineFamily = PlacementFamilyOf(baseline.Name);
    for (const std::size_t i : compared) {
        auto& implementation = summary.Implementations[i];
        if (!implementation.Error.empty() || !baseline.Error.empty())
            continue;
        const auto groups = PairedRatios(implementation, baseline);
        if (groups.empty())
            continue;
        implementation.Ratio = statistics::EstimatePairedRatio(groups, summary.Confidence);
        const std::optional<std::string> family = PlacementFamilyOf(implementation.Name);
        if (family && baselineFamily && *family == *baselineFamily) {
            implementation.PlacementOf = *family;
            continue;
        }
        std::optional<double> reach;
        for (const auto& name : {family, baselineFamily})
            if (name && reachOf.count(*name))
                reach = std::max(reach.value_or(0.0), reachOf[*name]);
        implementation.PlacementReach = reach;
        implementation.WithinPlacementSpread =
            reach && statistics::IsJudged(implementation.Ratio->Verdict) &&
            statistics::IsWithinPlacement(implementation.Ratio->Ratio.Interval, *reach);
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
    if (!Implementation.PlacementOf.empty())
        text += ", code placement (variants of " + Implementation.PlacementOf + ")";
    else if (Implementation.WithinPlacementSpread)
        text += ", within code-placement spread (+-" + FormatFixed((*Implementation.PlacementReach - 1.0) * 100.0, 1) +
                " %)";
    return text;
}

std::optional<double> LargestFloorPercent(const TTimingSummary& Summary)
{
    std::optional<double> largest;
    const auto take = [&](const statistics::TPairedRatio& Ratio) {
        if (!statistics::IsJudged(Ratio.Verdict))
            return false;
        largest = std::max(largest.value_or(0.0), Ratio.FloorPercent());
        return true;
    };
    for (const auto& implementation : Summary.Implementations)
        if (implementation.Ratio && !take(*implementation.Ratio))
            return std::nullopt;
    for (const auto& placement : Summary.Placements)
        if (!take(placement.Ratio))
            return std::nullopt;
    return largest;
}

std::vector<TTwoSpeedNote> TwoSpeedNotes(const TTimingSummary& Summary)
{
    std::vector<TTwoSpeedNote> notes;
    for (const auto& implementation : Summary.Implementations) {
        std::vector<double> fast, slow;
        for (const auto& speeds : implementation.ProcessSpeeds)
            if (speeds) {
                fast.push_back(speeds->Fast);
                slow.push_back(speeds->Slow);
            }
        if (fast.empty())
            continue;
        notes.push_back({implementation.Name, statistics::Median(fast), statistics::Median(slow), int(fast.size()),
                         int(implementation.ProcessSpeeds.size())});
    }
    return notes;
}

std::string DescribeTwoSpeeds(const TTwoSpeedNote& Note)
{
    // Whole milliseconds where that tells the speeds apart, as a person would say them.
    const int digits = Note.SlowMs - Note.FastMs >= 2.0 ? 0 : Note.SlowMs >= 10 ? 1 : 3;
    return "the machine ran at two speeds, " + FormatFixed(Note.FastMs, digits) + " and " +
           FormatFixed(Note.SlowMs, digits) + " ms, in " + std::to_string(Note.Processes) + " of " +
           std::to_string(Note.OfProcesses) + (Note.OfProcesses == 1 ? " process" : " processes");
}
