/*
 * Feeds one set of report lines to two analyses of the spread between code-placement variants: the
 * report's own, which may pair variants of different implementations, and the one per
 * implementation, which must not.
 */
#include <gtest/gtest.h>

#include <string>

#include "cli/TextOutput.h"
#include "platform/Convert.h"
#include "report/Analysis.h"
#include "report/Report.h"

namespace {

TEST(AlignmentSpreadPerImplementation, NeverPairsTheVariantsOfTwoImplementations)
{
    // The percentages are compared as text, so the separator must be fixed first or "9.5" would
    // depend on an earlier setting.
    convert::SetDecimalSeparator('.');
    TReportLines report;
    for (const char* line : {"ScaleDownJVXPas1a\t0\t20", "ScaleDownJVXPas2c\t8\t10", "ScaleDownJVXPas1b\t4\t22",
                             "ScaleDownJVXPas2d\tC\t11", "ScaleDownJVXPas1\t0\t5", "ScaleDownJVXPas10a\t0\t7"})
        report.Add(line);

    // The report's own analysis compares stems: ScaleDownJVXPas1a and ScaleDownJVXPas2c share
    // "ScaleDownJVXPas", so its widest pair is one of two implementations.
    TAnalysisFields whole;
    AlignmentSpread(report, whole);
    EXPECT_EQ(whole.AlignFunctionName1, "ScaleDownJVXPas2c");
    EXPECT_EQ(whole.AlignFunctionName2, "ScaleDownJVXPas1b");

    const auto alignments = AlignmentSpreadPerImplementation(report);
    // Results come in the order in which the implementations first appear, not by number. The line
    // of plain ScaleDownJVXPas1 has no variant letter and stays out: its 5 would otherwise widen
    // the pair of 20 and 22.
    ASSERT_EQ(alignments.size(), 3u);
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

}  // namespace
