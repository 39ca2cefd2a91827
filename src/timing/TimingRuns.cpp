/*
 * Times entries in interleaved rounds and turns the collected scores into statistics, report lines
 * and alignment summaries. The overloads without parts wrap those with parts, and RunInterleaved
 * itself only prepares empty results, so one loop in ContinueInterleaved does the timing. The
 * TTimingResult objects are the shared state: a non-empty error stops later runs of that part,
 * also in a later continuation, and ReportOfRuns and SummarizeAlignment read the same scores and
 * errors afterwards. Scores stay in score units until ComputeRunStatistics converts them to
 * milliseconds.
 */
#include "timing/TimingRuns.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "benchmark/Benchmark.h"
#include "commands/Commands.h"
#include "platform/Exception.h"
#include "statistics/Descriptive.h"
#include "timing/Placement.h"

// With the factor of 300 a score of 150 stands for 0.5 seconds, so the result is 500.
double ScoreToMilliseconds(double Score)
{
    return Score / BenchScoreMultiplier * 1000.0;
}

// The percentages are taken from the raw scores, as the factor to milliseconds cancels out: scores
// 90, 100 and 120 give a spread of (120 - 90) / 100 = 30 %.
TRunStatistics ComputeRunStatistics(const std::vector<double>& Scores)
{
    // For an empty vector both iterators would be the end iterator, which must not be dereferenced
    // below.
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
    // RunBenchmark takes no entry, so the selection made here decides what it times and has to
    // come first.
    SelectScaleDown(Entry);
    return RunBenchmark();
}

TTimedRole RoleOfEntry(std::string_view Name)
{
    if (Name == kFixedCostName)
        return TTimedRole::FixedCost;
    if (Name == kCandidateFixedCostName)
        return TTimedRole::CandidateFixedCost;
    if (Name == kReadLimitName)
        return TTimedRole::ReadLimit;
    if (Name == kThreadedReadLimitName)
        return TTimedRole::ThreadedReadLimit;
    // Candidates end here too; what sets them apart is the Candidate flag, which RunInterleaved
    // fills separately. A new yardstick needs its own branch above, or it would count as an
    // implementation.
    return TTimedRole::Implementation;
}

namespace {

// Both directions of the conversion read this one table, so a word written by RoleWord leads back
// to the same role. A new role needs a row here.
constexpr std::pair<TTimedRole, const char*> kRoleWords[] = {
    {TTimedRole::Implementation, "implementation"},           {TTimedRole::FixedCost, "fixed cost"},
    {TTimedRole::CandidateFixedCost, "candidate fixed cost"}, {TTimedRole::ReadLimit, "read limit"},
    {TTimedRole::ThreadedReadLimit, "threaded read limit"},
};

}  // namespace

const char* RoleWord(TTimedRole Role)
{
    for (const auto& [role, word] : kRoleWords)
        if (role == Role)
            return word;
    // Reached only by a role without a row in the table.
    return "implementation";
}

// The match is exact, case and spaces included. Unlike RoleWord it has no fallback, so the caller
// can tell an unknown word from an implementation.
std::optional<TTimedRole> RoleOfWord(std::string_view Word)
{
    for (const auto& [role, word] : kRoleWords)
        if (Word == word)
            return role;
    return std::nullopt;
}

std::vector<TTimingResult> RunInterleaved(const std::vector<TScaleDownEntry>& Implementations, int Runs,
                                          const std::function<double(int Index)>& Benchmark,
                                          const std::function<void(int Run, int Total, int Index)>& Progress)
{
    // Default parts mean the whole run and no items, so Count() is 1 and the part number can be
    // dropped.
    return RunInterleaved(
        Implementations, Runs, TRoundParts{}, [&](int Index, int) { return Benchmark(Index); },
        [&](int Run, int Total, int Index, int) {
            // The lambda around this call is never an empty function, so the check in the shared
            // loop always passes; an empty Progress has to be caught here.
            if (Progress)
                Progress(Run, Total, Index);
        });
}

void ContinueInterleaved(std::vector<TTimingResult>& Results, int FirstRound, int Rounds,
                         const std::function<double(int Index)>& Benchmark,
                         const std::function<void(int Run, int Total, int Index)>& Progress)
{
    ContinueInterleaved(
        Results, FirstRound, Rounds, TRoundParts{}, [&](int Index, int) { return Benchmark(Index); },
        [&](int Run, int Total, int Index, int) {
            if (Progress)
                Progress(Run, Total, Index);
        });
}

std::vector<TTimingResult> RunInterleaved(const std::vector<TScaleDownEntry>& Entries, int Runs,
                                          const TRoundParts& Parts, const TPartBenchmark& Benchmark,
                                          const TPartProgress& Progress)
{
    std::vector<TTimingResult> results;
    for (std::size_t i = 0; i < Entries.size(); ++i) {
        // The fields are set by position, the two empty braces being Scores and Error, so this
        // line depends on the order of the members in TTimingResult.
        TTimingResult result{int(i), std::string(Entries[i].Name), AlignmentTag(Entries[i].Function), {}, {}};
        result.Role = RoleOfEntry(Entries[i].Name);
        result.Candidate = Entries[i].IsCandidate();
        // Sized now because the timing loop indexes both vectors by item without a check.
        result.ItemScores.resize(std::size_t(Parts.Items));
        result.ItemErrors.resize(std::size_t(Parts.Items));
        results.push_back(std::move(result));
    }
    ContinueInterleaved(results, 0, Runs, Parts, Benchmark, Progress);
    return results;
}

void ContinueInterleaved(std::vector<TTimingResult>& Results, int FirstRound, int Rounds, const TRoundParts& Parts,
                         const TPartBenchmark& Benchmark, const TPartProgress& Progress)
{
    const std::size_t count = Results.size();
    // Runs are numbered from round 0 even in a continuation: with 4 entries, 1 part, FirstRound 5
    // and 3 more rounds, the total is 32 and the first run reported is 21.
    const int total = (FirstRound + Rounds) * int(count) * Parts.Count();
    int run = FirstRound * int(count) * Parts.Count();
    for (int round = FirstRound; round < FirstRound + Rounds; ++round) {
        for (int p = 0; p < Parts.Count(); ++p) {
            const int part = Parts.WholeRun ? p - 1 : p;  // kWholeRun first
            for (std::size_t turn = 0; turn < count; ++turn) {
                // The turn follows the absolute round: with 3 entries, round 4 starts at index 1,
                // whether or not a continuation began in between.
                auto& result = Results[(std::size_t(round) + turn) % count];
                // Counted before the skip below, so that failed entries still advance the progress
                // and the last run equals the total.
                ++run;
                std::string& error = part == kWholeRun ? result.Error : result.ItemErrors[std::size_t(part)];
                if (!error.empty())
                    continue;
                // Outside the try block: an exception from Progress leaves the function instead of
                // being recorded as a failure of this entry.
                if (Progress)
                    Progress(run, total, result.Index, part);
                try {
                    const double score = Benchmark(result.Index, part);
                    (part == kWholeRun ? result.Scores : result.ItemScores[std::size_t(part)]).push_back(score);
                } catch (const std::exception& exception) {
                    error = exception.what();
                } catch (...) {
                    error = "unknown exception";
                }
            }
        }
    }
}

TRunReport ReportOfRuns(const std::vector<TTimingResult>& Results)
{
    // As Benchmark records a run whose score does not round: a failure line.
    const auto scoreLine = [](const TTimingResult& Result, double Score) {
        // Caught here, a score that does not round costs one line; passed on, it would reach the
        // outer handler and end the report as if it were full.
        try {
            return MakeReportLine(Result.Name, Result.Tag, std::to_string(RoundBenchmarkScore(Score)));
        } catch (const Exception&) {
            return MakeReportLine(Result.Name, Result.Tag, kBenchmarkFailedOutcome);
        }
    };
    TRunReport report;
    std::size_t rounds = 0;
    // The extra round leaves room for a failure line: an entry that failed after 3 scores gets it
    // in round 3, the fourth.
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
        // An entry that failed midway is left out even if it has scores, since its median would
        // rest on fewer rounds than the others'.
        if (!implementation || result.Scores.empty() || !result.Error.empty())
            continue;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const TGroup& Group) { return Group.Implementation == *implementation; });
        // The iterator is taken from insert because growing the vector may invalidate the old one.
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
        // The medians in a new summary start at 0, which no real time would undercut, so the first
        // member has to be taken unconditionally.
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
        // Medians of 9 and 11 ms differ by 2 around a mean of 10, a spread of 20 %.
        summary.SpreadPercent =
            statistics::DifferenceOverMeanPercent(summary.FastestMedianMs, summary.SlowestMedianMs).value_or(0);
        summaries.push_back(summary);
    }
    return summaries;
}
