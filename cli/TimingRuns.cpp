/*
 * Times implementations in interleaved rounds and reduces raw scores to figures. RunInterleaved
 * collects scores through a callback, and ComputeRunStatistics condenses one list of them into
 * milliseconds and a spread. TimedEntry looks entries up in a process-wide list of replacements,
 * so a replacement has to be registered before the lookup it should affect.
 */
#include "TimingRuns.h"

#include <algorithm>
#include <exception>

#include "Benchmark.h"
#include "Commands.h"

namespace {

// A static inside a function is built on first use, so registering works even during the start-up
// of other statics.
std::vector<TScaleDownEntry>& Replacements()
{
    static std::vector<TScaleDownEntry> replacements;
    return replacements;
}

}  // namespace

// The first replacement registered under a name wins; without one the entry comes back unchanged.
TScaleDownEntry TimedEntry(const TScaleDownEntry& Entry)
{
    for (const auto& replacement : Replacements())
        if (replacement.Name == Entry.Name)
            return replacement;
    return Entry;
}

void ReplaceTimedFunctionForTests(std::string_view Name, TScaleDownFunction Function)
{
    Replacements().push_back({Name, Function});
}

// A score equal to BenchScoreMultiplier is one second, hence 1000 ms.
double ScoreToMilliseconds(double Score)
{
    return Score / BenchScoreMultiplier * 1000.0;
}

// Scores must not be empty. They are taken by value, so sorting leaves the caller's order alone.
// For 12, 9, 10, 10 the median score is 10 and the spread (12 - 9) / 10, or 30 %.
TRunStatistics ComputeRunStatistics(std::vector<double> Scores)
{
    std::sort(Scores.begin(), Scores.end());
    const std::size_t count = Scores.size();
    const double medianScore = count % 2 == 1 ? Scores[count / 2] : (Scores[count / 2 - 1] + Scores[count / 2]) / 2.0;

    TRunStatistics statistics;
    statistics.MinMs = ScoreToMilliseconds(Scores.front());
    statistics.MaxMs = ScoreToMilliseconds(Scores.back());
    statistics.MedianMs = ScoreToMilliseconds(medianScore);
    // A median of 0 (a timer too coarse for the run) has no meaningful spread; 0 says "no
    // evidence of noise" rather than dividing by zero.
    statistics.SpreadPercent = medianScore > 0 ? (Scores.back() - Scores.front()) / medianScore * 100.0 : 0.0;
    statistics.MinScore = RoundBenchmarkScore(Scores.front());
    return statistics;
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
            // The starting place moves on by one each round: three implementations run as 0 1 2,
            // then 1 2 0, then 2 0 1, so that no one of them keeps the first turn.
            auto& result = results[(std::size_t(round) + turn) % count];
            ++run;
            // After a failure an implementation sits out the remaining rounds but keeps its
            // earlier scores. Its turns are still counted, so run reaches total.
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
