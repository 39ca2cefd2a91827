#include "timing/TimingRuns.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "benchmark/Benchmark.h"
#include "commands/Commands.h"
#include "platform/Exception.h"
#include "statistics/Descriptive.h"
#include "timing/Placement.h"

double ScoreToMilliseconds(double Score)
{
    return Score / BenchScoreMultiplier * 1000.0;
}

TRunStatistics ComputeRunStatistics(const std::vector<double>& Scores)
{
    const auto [lowest, highest] = std::minmax_element(Scores.begin(), Scores.end());
    const double medianScore = statistics::Median(Scores);
    const double iqrPercent = statistics::InterquartileOverMedianPercent(Scores);

    TRunStatistics statistics;
    statistics.MinMs = ScoreToMilliseconds(*lowest);
    statistics.MaxMs = ScoreToMilliseconds(*highest);
    statistics.MedianMs = ScoreToMilliseconds(medianScore);
    // A median of 0 (a timer too coarse for the run) has no meaningful spread; 0 says "no
    // evidence of noise" rather than dividing by zero.
    statistics.SpreadPercent = medianScore > 0 ? (*highest - *lowest) / medianScore * 100.0 : 0.0;
    statistics.IqrPercent = iqrPercent;
    statistics.MinScore = RoundBenchmarkScore(*lowest);
    return statistics;
}

double BenchmarkEntry(const TScaleDownEntry& Entry)
{
    SelectScaleDown(Entry);
    return RunBenchmark();
}

std::vector<TTimingResult> RunInterleaved(const std::vector<TScaleDownEntry>& Implementations, int Runs,
                                          const std::function<double(int Index)>& Benchmark,
                                          const std::function<void(int Run, int Total, int Index)>& Progress)
{
    std::vector<TTimingResult> results;
    for (std::size_t i = 0; i < Implementations.size(); ++i)
        results.push_back(
            {int(i), std::string(Implementations[i].Name), AlignmentTag(Implementations[i].Function), {}, {}});
    ContinueInterleaved(results, 0, Runs, Benchmark, Progress);
    return results;
}

void ContinueInterleaved(std::vector<TTimingResult>& Results, int FirstRound, int Rounds,
                         const std::function<double(int Index)>& Benchmark,
                         const std::function<void(int Run, int Total, int Index)>& Progress)
{
    const std::size_t count = Results.size();
    const int total = (FirstRound + Rounds) * int(count);
    int run = FirstRound * int(count);
    for (int round = FirstRound; round < FirstRound + Rounds; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            auto& result = Results[(std::size_t(round) + turn) % count];
            ++run;
            if (!result.Error.empty())
                continue;
            if (Progress)
                Progress(run, total, result.Index);
            try {
                result.Scores.push_back(Benchmark(result.Index));
            } catch (const std::exception& error) {
                result.Error = error.what();
            } catch (...) {
                result.Error = "unknown exception";
            }
        }
    }
}

TRunReport ReportOfRuns(const std::vector<TTimingResult>& Results)
{
    // As Benchmark records a run whose score does not round: a failure line.
    const auto scoreLine = [](const TTimingResult& Result, double Score) {
        try {
            return MakeReportLine(Result.Name, Result.Tag, std::to_string(RoundBenchmarkScore(Score)));
        } catch (const Exception&) {
            return MakeReportLine(Result.Name, Result.Tag, kBenchmarkFailedOutcome);
        }
    };
    TRunReport report;
    std::size_t rounds = 0;
    for (const auto& result : Results) rounds = std::max(rounds, result.Scores.size() + 1);
    try {
        for (std::size_t round = 0; round < rounds; ++round) {
            for (const auto& result : Results) {
                if (round < result.Scores.size())
                    report.Lines.Add(scoreLine(result, result.Scores[round]));
                else if (round == result.Scores.size() && !result.Error.empty())
                    report.Lines.Add(MakeReportLine(result.Name, result.Tag, kBenchmarkFailedOutcome));
            }
        }
    } catch (const Exception&) {
        // The report is full; what it holds is still worth analysing.
        report.Complete = false;
    }
    return report;
}

std::vector<TAlignmentSummary> SummarizeAlignment(const std::vector<TTimingResult>& Results)
{
    struct TGroup {
        std::string Implementation;
        std::vector<const TTimingResult*> Members;
    };
    std::vector<TGroup> groups;
    for (const auto& result : Results) {
        const std::optional<std::string> implementation = VariantFamilyOf(result.Name);
        if (!implementation || result.Scores.empty() || !result.Error.empty())
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const TGroup& Group) { return Group.Implementation == *implementation; });
        if (group == groups.end())
            group = groups.insert(groups.end(), TGroup{*implementation, {}});
        group->Members.push_back(&result);
    }

    std::vector<TAlignmentSummary> summaries;
    for (const TGroup& group : groups) {
        if (group.Members.size() < 2)
            continue;
        TAlignmentSummary summary;
        summary.Implementation = group.Implementation;
        bool first = true;
        for (const TTimingResult* member : group.Members) {
            const double median = ComputeRunStatistics(member->Scores).MedianMs;
            if (first || median < summary.FastestMedianMs) {
                summary.FastestName = member->Name;
                summary.FastestMedianMs = median;
            }
            if (first || median > summary.SlowestMedianMs) {
                summary.SlowestName = member->Name;
                summary.SlowestMedianMs = median;
            }
            first = false;
        }
        summary.SpreadPercent =
            statistics::DifferenceOverMeanPercent(summary.FastestMedianMs, summary.SlowestMedianMs).value_or(0);
        summaries.push_back(summary);
    }
    return summaries;
}
