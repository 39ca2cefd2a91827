/*
 * Turns the lines of a report into rounds in which implementations can be paired. Lines are first
 * gathered per Bench Test into maps keyed by name and round, rather than used in line order. The
 * tests that ran the same names in the same order as the highest-numbered one are then kept, and
 * their complete rounds are appended to one score list per implementation. Those lists must grow
 * in step, because index k has to mean the same round in each of them.
 */
#include "timing/BenchTestRounds.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "report/Analysis.h"

namespace {

// What one Bench Test's lines hold: per implementation its runs by round, in the test's order.
struct TBenchTest {
    int Number = 0;
    std::vector<std::pair<int, std::string>> FirstRuns;   // (run, name), for the order
    std::map<std::string, std::map<int, double>> Scores;  // name -> round -> exact score
    // Only names with a failure line get an entry, so presence is what counts.
    std::map<std::string, bool> Failed;

    std::vector<std::string> Names() const
    {
        std::vector<std::pair<int, std::string>> runs = FirstRuns;
        std::sort(runs.begin(), runs.end());
        std::vector<std::string> names;
        for (const auto& [run, name] : runs) names.push_back(name);
        return names;
    }
};

std::map<int, TBenchTest> BenchTestsOf(const TReportLines& Report)
{
    std::map<int, TBenchTest> tests;
    for (int line = 0; line < Report.Count(); ++line) {
        const TLineRecord& record = Report.Record(line);
        if (record.BenchTest <= 0 || record.Round < 0)
            continue;
        TBenchTest& test = tests[record.BenchTest];
        test.Number = record.BenchTest;
        const std::string name(FunctionNameOf(Report.Strings(line)));
        // Keeping the lowest run number per name recovers the order of the test even when a later
        // run's line comes first in the report.
        auto first = std::find_if(test.FirstRuns.begin(), test.FirstRuns.end(),
                                  [&](const auto& Run) { return Run.second == name; });
        if (first == test.FirstRuns.end())
            test.FirstRuns.emplace_back(record.Run, name);
        else
            first->first = std::min(first->first, record.Run);
        if (record.ExactScore)
            test.Scores[name][record.Round] = *record.ExactScore;
        else
            test.Failed[name] = true;  // a failure line: the run raised
    }
    return tests;
}

}  // namespace

TBenchTestRounds BenchTestRoundsOfReport(const TReportLines& Report)
{
    TBenchTestRounds rounds;
    const std::map<int, TBenchTest> tests = BenchTestsOf(Report);
    if (tests.empty())
        return rounds;
    // The map is sorted by number, so its last entry is the latest test.
    const std::vector<std::string> names = tests.rbegin()->second.Names();
    std::vector<const TBenchTest*> counted;
    for (const auto& [number, test] : tests)
        if (test.Names() == names)
            counted.push_back(&test);
    rounds.BenchTests = int(counted.size());

    for (std::size_t i = 0; i < names.size(); ++i) {
        TTimingResult result;
        result.Index = int(i);
        result.Name = names[i];
        for (const TBenchTest* test : counted)
            if (test->Failed.count(names[i]))
                result.Error = "a run of Bench Test failed";
        rounds.Results.push_back(std::move(result));
    }
    // The tag of each implementation, from any of its lines.
    for (int line = 0; line < Report.Count(); ++line) {
        // The tag is the character one place past the separator after the name: for a name of 3
        // characters, index 4, which needs a text of at least 5.
        const std::string_view name = FunctionNameOf(Report.Strings(line));
        for (TTimingResult& result : rounds.Results)
            if (result.Name == name && Report.Strings(line).size() > name.size() + 1)
                result.Tag = Report.Strings(line)[name.size() + 1];
    }

    for (const TBenchTest* test : counted) {
        int lastRound = -1;
        for (const auto& [name, scores] : test->Scores)
            if (!scores.empty())
                lastRound = std::max(lastRound, scores.rbegin()->first);
        // With rounds 0, 1 and 2 for one implementation and only 0 and 2 for another, round 1 is
        // dropped for both, and round 2 lands at index 1 of both lists.
        for (int round = 0; round <= lastRound; ++round) {
            const auto scoreOf = [&](const std::string& Name) -> std::optional<double> {
                const auto scores = test->Scores.find(Name);
                if (scores == test->Scores.end())
                    return std::nullopt;
                const auto score = scores->second.find(round);
                return score == scores->second.end() ? std::nullopt : std::optional(score->second);
            };
            // A failed implementation does not hold a round back; otherwise one failure could
            // discard the rounds of all the others.
            const bool complete = std::all_of(
                rounds.Results.begin(), rounds.Results.end(),
                [&](const TTimingResult& Result) { return !Result.Error.empty() || scoreOf(Result.Name).has_value(); });
            if (!complete)
                continue;
            for (TTimingResult& result : rounds.Results)
                if (const std::optional<double> score = scoreOf(result.Name))
                    result.Scores.push_back(*score);
            ++rounds.Rounds;
        }
    }
    return rounds;
}

std::optional<TBenchTestSummary> SummarizeBenchTest(const TReportLines& Report, std::string_view Baseline)
{
    TBenchTestRounds rounds = BenchTestRoundsOfReport(Report);
    if (rounds.Rounds == 0)
        return std::nullopt;
    // Stays empty when no name matches, which leaves the choice to SummarizeTimings.
    std::optional<int> baseline;
    for (const TTimingResult& result : rounds.Results)
        if (result.Name == Baseline)
            baseline = result.Index;
    TBenchTestSummary summary;
    summary.Summary = SummarizeTimings({rounds.Results}, baseline);
    summary.BenchTests = rounds.BenchTests;
    summary.Rounds = rounds.Rounds;
    return summary;
}
