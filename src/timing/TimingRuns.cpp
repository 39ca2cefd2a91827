#include "timing/TimingRuns.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "benchmark/Benchmark.h"
#include "commands/Commands.h"
#include "platform/Exception.h"
#include "statistics/Descriptive.h"

double ScoreToMilliseconds(double Score)
{
    return Score / BenchScoreMultiplier * 1000.0;
}

TRunStatistics ComputeRunStatistics(const std::vector<double>& Scores)
{
    const auto [lowest, highest] = std::minmax_element(Scores.begin(), Scores.end());
    const double medianScore = statistics::Median(Scores);

    TRunStatistics statistics;
    statistics.MinMs = ScoreToMilliseconds(*lowest);
    statistics.MaxMs = ScoreToMilliseconds(*highest);
    statistics.MedianMs = ScoreToMilliseconds(medianScore);
    // A median of 0 (a timer too coarse for the run) has no meaningful spread; 0 says "no
    // evidence of noise" rather than dividing by zero.
    statistics.SpreadPercent = medianScore > 0 ? (*highest - *lowest) / medianScore * 100.0 : 0.0;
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

    const int total = Runs * int(Implementations.size());
    const std::size_t count = results.size();
    int run = 0;
    for (int round = 0; round < Runs; ++round) {
        for (std::size_t turn = 0; turn < count; ++turn) {
            auto& result = results[(std::size_t(round) + turn) % count];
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
    return results;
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
        int Implementation;
        std::vector<const TTimingResult*> Members;
    };
    std::vector<TGroup> groups;
    for (const auto& result : Results) {
        const std::optional<int> implementation = FindVariantImplementation(result.Name);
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
        summary.Implementation = std::string(ScaleDownFunctions()[std::size_t(group.Implementation)].Name);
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
