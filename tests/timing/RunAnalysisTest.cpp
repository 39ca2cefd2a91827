/*
 * Checks how a finished set of timings is analysed, both from score lines in a report and from
 * results still in memory. Hand-written report lines go through the per-implementation spread and
 * back into timing results, while in-memory results go through the whole analysis, whose report,
 * summary and spreads must agree. The scores are small numbers, so each expected percentage can be
 * worked out by hand. Percentages are compared as text, which is why the decimal separator is
 * fixed before a test reads one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Convert.h"
#include "report/Analysis.h"
#include "report/Report.h"
#include "timing/RunAnalysis.h"

namespace {

TReportLines Report(std::initializer_list<const char*> Lines)
{
    TReportLines report;
    for (const char* line : Lines) report.Add(line);
    return report;
}

TEST(AlignmentSpreadPerImplementation, NeverPairsTheVariantsOfTwoImplementations)
{
    convert::SetDecimalSeparator('.');
    const TReportLines report =
        Report({"ScaleDownJVXPas1a\t0\t20", "ScaleDownJVXPas2c\t8\t10", "ScaleDownJVXPas1b\t4\t22",
                "ScaleDownJVXPas2d\tC\t11", "ScaleDownJVXPas1\t0\t5", "ScaleDownJVXPas10a\t0\t7"});

    // The report's own analysis compares stems: ScaleDownJVXPas1a and ScaleDownJVXPas2c share
    // "ScaleDownJVXPas", so its widest pair is one of two implementations.
    TAnalysisFields whole;
    AlignmentSpread(report, whole);
    EXPECT_EQ(whole.AlignFunctionName1, "ScaleDownJVXPas2c");
    EXPECT_EQ(whole.AlignFunctionName2, "ScaleDownJVXPas1b");

    const auto alignments = AlignmentSpreadPerImplementation(report);
    ASSERT_EQ(alignments.size(), 3u);
    // Implementations come in the order their first variant appears in the report. The plain
    // ScaleDownJVXPas1 line with score 5 is no variant: counted, it would replace 1a as the
    // fastest of its group.
    EXPECT_EQ(alignments[0].Implementation, "ScaleDownJVXPas1");
    EXPECT_EQ(alignments[0].Fields.AlignMaxSpreadBenchPercentage, "9.5");  // 2 over 21
    EXPECT_EQ(alignments[0].Fields.AlignFunctionName1, "ScaleDownJVXPas1a");
    EXPECT_EQ(alignments[0].Fields.AlignFunctionName2, "ScaleDownJVXPas1b");
    EXPECT_EQ(alignments[1].Implementation, "ScaleDownJVXPas2");
    EXPECT_EQ(alignments[1].Fields.AlignMaxSpreadBenchPercentage, "9.5");  // 1 over 10.5
    EXPECT_EQ(alignments[1].Fields.AlignFunctionName1, "ScaleDownJVXPas2c");
    // A single variant line has no pair.
    EXPECT_EQ(alignments[2].Implementation, "ScaleDownJVXPas10");
    EXPECT_TRUE(alignments[2].Fields.AlignMaxSpreadBenchPercentage.empty());
}

TEST(AnalyseRuns, SortsTheRunsAndAnalysesThemAsEveryBenchmarkIs)
{
    convert::SetDecimalSeparator('.');
    // Scores of 30 and 33 round to themselves; A's two runs spread by 10 %, its variant's medians too.
    const std::vector<TTimingResult> process{{0, "ScaleDownJVXPas3a", '0', {33, 30}, {}},
                                             {1, "ScaleDownJVXPas3b", '4', {30, 30}, {}}};
    const TRunsAnalysis analysis = AnalyseRuns({process});
    EXPECT_EQ(analysis.Summary.Baseline, 0);  // the first named
    ASSERT_EQ(analysis.Report.Count(), 4);
    // Round by round the lines are 3a 33, 3b 30, 3a 30, 3b 30. Sorting by score keeps equal scores
    // in that order, so 3b comes first and the 33 last.
    EXPECT_EQ(analysis.Report.Strings(0), "ScaleDownJVXPas3b\t4\t30");
    EXPECT_EQ(analysis.Report.Strings(1), "ScaleDownJVXPas3a\t0\t30");
    EXPECT_EQ(analysis.Report.Strings(3), "ScaleDownJVXPas3a\t0\t33");
    EXPECT_TRUE(analysis.ReportComplete);
    // ScaleDownJVXPas3a ran at 30 and 33: 3 over the median 31.5 is 9.5 %.
    EXPECT_EQ(analysis.Fields.MaxSpreadBenchPercentage, "9.5");
    EXPECT_EQ(analysis.Fields.FunctionName, "ScaleDownJVXPas3a");
    ASSERT_EQ(analysis.AlignmentOfMedians.size(), 1u);
    EXPECT_EQ(analysis.AlignmentOfMedians[0].SlowestName, "ScaleDownJVXPas3a");
    // The medians are 31.5 and 30, so the spread is 1.5 over their mean 30.75.
    EXPECT_NEAR(analysis.AlignmentOfMedians[0].SpreadPercent, 100 * 1.5 / 30.75, 1e-9);
    ASSERT_EQ(analysis.AlignmentPerImplementation.size(), 1u);
    EXPECT_EQ(analysis.AlignmentPerImplementation[0].Implementation, "ScaleDownJVXPas3");
}

TEST(TimingResultsOfReport, GivesEachNameItsScoresInReportOrderAndStopsAtAFailure)
{
    const TReportLines report =
        Report({"A\t0\t30", "B\t4\t20", "A\t0\t31", "B\t4\tFailed\t9999", "B\t4\t25", "C\t8\tPassed", "A\t0\t29"});
    const auto results = TimingResultsOfReport(report);
    // C has only a validation line, which holds no score, so it makes no result.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].Name, "A");
    EXPECT_EQ(results[0].Tag, '0');
    EXPECT_EQ(results[0].Scores, (std::vector<double>{30, 31, 29}));
    EXPECT_TRUE(results[0].Error.empty());
    EXPECT_EQ(results[1].Index, 1);
    EXPECT_EQ(results[1].Tag, '4');
    // The 25 after B's failure is dropped.
    EXPECT_EQ(results[1].Scores, (std::vector<double>{20}));
    EXPECT_EQ(results[1].Error, "benchmark failed");

    // What a window's Bench Test report holds goes straight into the summary.
    const TTimingSummary summary = SummarizeTimings({results});
    EXPECT_EQ(summary.Baseline, 0);
    EXPECT_FALSE(summary.Implementations[1].Ratio);
}

}  // namespace
