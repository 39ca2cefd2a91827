/*
 * Checks the path from running benchmarks in turn to the figures and report lines made from their
 * scores. RunInterleaved is mostly given a fake benchmark that returns the number of the call as
 * the score, so the scores alone show which entry ran when. Results built by hand then go to a
 * report with one line per run and to the spread between alignment variants, and plain scores go
 * to the run statistics. A failed entry keeps the scores it had before its error.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Exception.h"
#include "timing/TimingRuns.h"

namespace {

TEST(RunStatistics, FollowTheScoresOfTheRuns)
{
    struct TCase {
        const char* name;
        std::vector<double> scores;
        double minMs, medianMs, maxMs, spreadPercent;
        std::uint32_t minScore;
    };
    // score / 300 * 1000 = milliseconds, so 3.0 is 10 ms.
    const TCase cases[] = {
        {"one run", {3.0}, 10, 10, 10, 0, 3},
        {"odd count takes the middle run", {3.6, 3.0, 3.3}, 10, 11, 12, 0.6 / 3.3 * 100, 3},
        {"even count takes the mean of the middle two", {4.5, 3.0, 6.0, 3.0}, 10, 12.5, 20, 80, 3},
        {"the score of the minimum rounds halves to even",
         {2.5, 2.6},
         2.5 / 0.3,
         2.55 / 0.3,
         2.6 / 0.3,
         0.1 / 2.55 * 100,
         2},
        {"a zero median gives no spread", {0.0, 0.0, 0.3}, 0, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TRunStatistics statistics = ComputeRunStatistics(c.scores);
        EXPECT_NEAR(statistics.MinMs, c.minMs, 1e-9);
        EXPECT_NEAR(statistics.MedianMs, c.medianMs, 1e-9);
        EXPECT_NEAR(statistics.MaxMs, c.maxMs, 1e-9);
        // The spread is the slowest minus the fastest over the median. In the even case the sorted
        // scores 3, 3, 4.5 and 6 have the median 3.75, or 12.5 ms, and 20 - 10 over that is 80 %.
        EXPECT_NEAR(statistics.SpreadPercent, c.spreadPercent, 1e-9);
        EXPECT_EQ(statistics.MinScore, c.minScore);
    }
}

TEST(RunInterleaved, TurnsTheOrderFromRoundToRoundAndStopsOneThatFails)
{
    std::vector<int> calls;
    std::vector<std::string> progress;
    const auto all = ScaleDownFunctions();
    const auto results = RunInterleaved(
        {all[4], all[0], all[7]}, 3,
        [&](int Index) {
            calls.push_back(Index);
            // Index is the place in the list passed in, not in the registry. Entry 1 runs first as
            // call 2 and again as call 4, so the size check lets its first run through and throws
            // on its second.
            if (Index == 1 && calls.size() > 3)
                throw Exception("Destination Bitmap to small");
            return double(calls.size());
        },
        [&](int Run, int Total, int Index) {
            progress.push_back(std::to_string(Run) + "/" + std::to_string(Total) + ":" + std::to_string(Index));
        });

    // Rounds 0 1 2, 1 2 0, 2 0 1. Index 1 fails on its second run, the first of round two, and
    // is not run again; the others keep their turns.
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2, 1, 2, 0, 2, 0}));
    // The total stays at 3 entries times 3 rounds although one of the nine runs is dropped, and
    // the run that throws, the fourth, is reported too.
    EXPECT_EQ(progress,
              (std::vector<std::string>{"1/9:0", "2/9:1", "3/9:2", "4/9:1", "5/9:2", "6/9:0", "7/9:2", "8/9:0"}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].Index, 0);
    EXPECT_EQ(results[0].Name, "ScaleDownJVXPas4");
    EXPECT_EQ(results[0].Scores, (std::vector<double>{1, 6, 8}));
    EXPECT_TRUE(results[0].Error.empty());
    EXPECT_EQ(results[1].Index, 1);
    EXPECT_EQ(results[1].Name, "ScaleDownWQZPas1");
    EXPECT_EQ(results[1].Scores, (std::vector<double>{2}));
    EXPECT_EQ(results[1].Error, "Destination Bitmap to small");
    EXPECT_EQ(results[2].Scores, (std::vector<double>{3, 5, 7}));
}

}  // namespace

namespace {

TTimingResult Result(const char* Name, char Tag, std::vector<double> Scores, std::string Error = {})
{
    // The braces fill the fields by position, and each result gets Index 0, so the tests below
    // must tell results apart by name.
    return {0, Name, Tag, std::move(Scores), std::move(Error)};
}

std::vector<std::string> LinesOf(const TReportLines& Report)
{
    std::vector<std::string> lines;
    for (int i = 0; i < Report.Count(); ++i) lines.push_back(Report.Strings(i));
    return lines;
}

TEST(ReportOfRuns, WritesOneLinePerRunRoundByRoundAsBenchmarkRecordsThem)
{
    const std::vector<TTimingResult> results = {
        Result("ScaleDownJVXPas4a", '0', {6.5, 7.5, 6.4}),
        Result("ScaleDownJVXPas4b", '4', {8}, "Destination Bitmap to small"),
        Result("ScaleDownJVXPas4c", '8', {9, 9.6, 1e300}),
    };
    // 4b has one score and an error, so its failure belongs to round two and it has no line in
    // round three.
    const TRunReport report = ReportOfRuns(results);
    // Complete speaks of whether all lines fitted, not of whether all runs succeeded: this report
    // has two failure lines.
    EXPECT_TRUE(report.Complete);
    // Halves to even, the failed run where it happened, a score that does not round as the
    // failure line Benchmark would write.
    EXPECT_EQ(LinesOf(report.Lines), (std::vector<std::string>{
                                         "ScaleDownJVXPas4a\t0\t6",
                                         "ScaleDownJVXPas4b\t4\t8",
                                         "ScaleDownJVXPas4c\t8\t9",
                                         "ScaleDownJVXPas4a\t0\t8",
                                         "ScaleDownJVXPas4b\t4\tFailed\t9999",
                                         "ScaleDownJVXPas4c\t8\t10",
                                         "ScaleDownJVXPas4a\t0\t6",
                                         "ScaleDownJVXPas4c\t8\tFailed\t9999",
                                     }));
}

TEST(ReportOfRuns, KeepsTheRunsThatFitWhenTheReportFillsUp)
{
    // More runs than a report can take. The number kept is only bracketed, so the test does not
    // depend on the exact capacity.
    const std::vector<double> scores(5000, 7.0);
    const TRunReport report = ReportOfRuns({Result("ScaleDownJVXPas10a", '0', scores)});
    EXPECT_FALSE(report.Complete);
    EXPECT_GT(report.Lines.Count(), 1000);
    EXPECT_LT(report.Lines.Count(), 5000);
}

TEST(SummarizeAlignment, GivesTheFastestAndSlowestMedianOfEachImplementationsVariants)
{
    // score / 300 * 1000 = milliseconds: 3.0 is 10 ms, 3.3 is 11 ms.
    const std::vector<TTimingResult> results = {
        Result("ScaleDownJVXPas10a", '0', {3.0, 3.3, 3.6}),  // median 11 ms
        Result("ScaleDownJVXPas1a", '0', {6.0}),             // 20 ms
        Result("ScaleDownJVXPas10b", '4', {3.0, 3.0, 9.0}),  // 10 ms
        Result("ScaleDownJVXPas10", '0', {1.0}),             // the original: no variant
        Result("ScaleDownJVXPas1b", '4', {6.6}),             // 22 ms
        Result("ScaleDownJVXPas10c", '8', {3.9}),            // 13 ms
        Result("ScaleDownJVXPas10d", 'C', {0.3}, "failed"),  // failed: passed over
        Result("ScaleDownWQZPas1c", '8', {5.0}),             // alone: no pair
    };
    // The failed 10d at 1 ms and the original at 3.3 ms must not become the fastest. Groups come
    // in the order their first variant is met, which puts ScaleDownJVXPas10 before
    // ScaleDownJVXPas1.
    const auto summaries = SummarizeAlignment(results);
    ASSERT_EQ(summaries.size(), 2u);
    EXPECT_EQ(summaries[0].Implementation, "ScaleDownJVXPas10");
    EXPECT_EQ(summaries[0].FastestName, "ScaleDownJVXPas10b");
    EXPECT_NEAR(summaries[0].FastestMedianMs, 10, 1e-9);
    EXPECT_EQ(summaries[0].SlowestName, "ScaleDownJVXPas10c");
    EXPECT_NEAR(summaries[0].SlowestMedianMs, 13, 1e-9);
    // The difference of the two medians over their mean: 3 over 11.5.
    EXPECT_NEAR(summaries[0].SpreadPercent, 100 * 3.0 / 11.5, 1e-9);
    EXPECT_EQ(summaries[1].Implementation, "ScaleDownJVXPas1");
    EXPECT_EQ(summaries[1].FastestName, "ScaleDownJVXPas1a");
    EXPECT_EQ(summaries[1].SlowestName, "ScaleDownJVXPas1b");
    EXPECT_NEAR(summaries[1].SpreadPercent, 100 * 2.0 / 21, 1e-9);
}

TEST(SummarizeAlignment, HasNothingToSayWithoutTwoVariantsOfOneImplementation)
{
    EXPECT_TRUE(SummarizeAlignment({}).empty());
    EXPECT_TRUE(
        SummarizeAlignment({Result("ScaleDownJVXPas1", '0', {6}), Result("ScaleDownJVXPas2", '0', {7})}).empty());
    // The letters a and b differ, but they belong to two implementations, so there is no pair.
    EXPECT_TRUE(
        SummarizeAlignment({Result("ScaleDownJVXPas1a", '0', {6}), Result("ScaleDownJVXPas2b", '4', {7})}).empty());
}

TEST(RunInterleaved, EachRoundTimesTheWholeRunThenEachItemInATurnOfItsOwn)
{
    std::vector<std::string> calls;
    const auto all = ScaleDownFunctions();
    const auto results =
        RunInterleaved({all[1], all[2]}, 2, TRoundParts{true, 2},
                       [&](int Index, int Part) {
                           // Logs the entry and then the part, with w for the whole run: "10" is
                           // entry 1 on item 0.
                           calls.push_back(std::to_string(Index) + (Part == kWholeRun ? "w" : std::to_string(Part)));
                           if (Index == 1 && Part == 0)
                               throw Exception("SrcRow out of range");
                           return double(calls.size());
                       },
                       {});
    // Round 0 turns 0 1, round 1 turns 1 0; entry 1's item 0 refused once and is not tried again,
    // its whole run and its other item go on.
    EXPECT_EQ(calls, (std::vector<std::string>{"0w", "1w", "00", "10", "01", "11", "1w", "0w", "00", "11", "01"}));
    EXPECT_EQ(results[0].Scores, (std::vector<double>{1, 8}));
    // The refused call, the fourth, gives no score but still counts as a call, so entry 0 goes
    // from 3 on item 0 to 5 on item 1.
    EXPECT_EQ(results[0].ItemScores, (std::vector<std::vector<double>>{{3, 9}, {5, 11}}));
    // A refused item leaves the entry's own Error empty; only that item's error is set.
    EXPECT_TRUE(results[1].Error.empty());
    EXPECT_EQ(results[1].ItemErrors, (std::vector<std::string>{"SrcRow out of range", ""}));
    EXPECT_EQ(results[1].ItemScores, (std::vector<std::vector<double>>{{}, {6, 10}}));
    EXPECT_EQ(results[1].Role, TTimedRole::Implementation);
}

TEST(RunInterleaved, ASweepHasNoWholeRunAndTheYardsticksAreKnownByName)
{
    std::vector<int> parts;
    const auto results =
        RunInterleaved({ScaleDownFunctions()[1], TScaleDownEntry{kReadLimitName, ScaleDownFunctions()[1].Function}}, 1,
                       TRoundParts{false, 2}, [&](int, int Part) { return parts.push_back(Part), 1.0; }, {});
    // Both entries run item 0 before either runs item 1. The comma in the lambda logs the part and
    // then returns 1.0 as the score.
    EXPECT_EQ(parts, (std::vector<int>{0, 0, 1, 1}));
    EXPECT_TRUE(results[0].Scores.empty());
    // The function is the same as the first entry's, so only the name can have given the role.
    EXPECT_EQ(results[1].Role, TTimedRole::ReadLimit);
}

}  // namespace
