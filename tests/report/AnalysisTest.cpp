/*
 * Runs the report analyses on small hand-made reports and checks the fields, line order and
 * repaint callbacks they leave behind. Tests build a report from name and result pairs, pre-fill
 * the analysis fields with old values where emptying matters, call the functions and compare the
 * outcome. MaxSpread and AlignmentSpread share one set of fields, including the two bench texts,
 * so the order of their calls decides what those texts hold. Hand-picked cases fix the edge rules;
 * randomized reports are then compared with plain pair-by-pair and bubble-sort models kept here.
 * The decimal separator is global state, which the fixture resets around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Convert.h"
#include "platform/Exception.h"
#include "report/Analysis.h"
#include "report/Report.h"
#include "support/Random.h"

namespace {

// A report line of function Name with outcome Result; the tag plays no part in the analyses.
std::string Line(const std::string& Name, const std::string& Result, char Tag = '0')
{
    // Result goes in last and may itself contain a tab: Line("A", "Failed\t9999") ends in the
    // field 9999, which is what the analyses read as its score.
    return MakeReportLine(Name, Tag, Result);
}

TReportLines ReportOf(const std::vector<std::string>& Lines)
{
    TReportLines report;
    for (const std::string& line : Lines) report.Add(line);
    return report;
}

// Copies the lines out as plain strings, so a whole report can be compared in one EXPECT_EQ and a
// snapshot outlives later sorting or deleting.
std::vector<std::string> LinesOf(const TReportLines& Report)
{
    std::vector<std::string> lines;
    for (int i = 0; i < Report.Count(); ++i) lines.push_back(Report.Strings(i));
    return lines;
}

// Fields as a previous analysis left them, so that tests see what is emptied and what is kept.
TAnalysisFields EarlierFields()
{
    TAnalysisFields fields;
    fields.Bench1 = "old1";
    fields.Bench2 = "old2";
    fields.MaxSpreadBenchPercentage = "7.7";
    fields.MaxSpreadColor = clRed;
    fields.FunctionName = "OldName";
    fields.AlignMaxSpreadBenchPercentage = "8.8";
    fields.AlignFunctionName1 = "Old1a";
    fields.AlignFunctionName2 = "Old1b";
    return fields;
}

// Compares field by field with EXPECT, so one run reports each differing field by itself. A field
// added to TAnalysisFields goes unchecked by these tests until it gets a line here.
void ExpectFieldsEqual(const TAnalysisFields& Actual, const TAnalysisFields& Expected)
{
    EXPECT_EQ(Actual.Bench1, Expected.Bench1);
    EXPECT_EQ(Actual.Bench2, Expected.Bench2);
    EXPECT_EQ(Actual.MaxSpreadBenchPercentage, Expected.MaxSpreadBenchPercentage);
    EXPECT_EQ(Actual.MaxSpreadColor, Expected.MaxSpreadColor);
    EXPECT_EQ(Actual.FunctionName, Expected.FunctionName);
    EXPECT_EQ(Actual.AlignMaxSpreadBenchPercentage, Expected.AlignMaxSpreadBenchPercentage);
    EXPECT_EQ(Actual.AlignFunctionName1, Expected.AlignFunctionName1);
    EXPECT_EQ(Actual.AlignFunctionName2, Expected.AlignFunctionName2);
}

// Parsing and formatting of numbers go through the process-wide separator. Setting it before a
// test gives literals such as "9.5" a fixed meaning; setting it again afterwards undoes the comma
// that one test switches to, even if that test fails.
class AnalysisTest : public ::testing::Test {
protected:
    void SetUp() override { convert::SetDecimalSeparator('.'); }
    void TearDown() override { convert::SetDecimalSeparator('.'); }
};

}  // namespace

TEST_F(AnalysisTest, FindCharGivesTheOneBasedFirstPosition)
{
    struct Case {
        char c;
        const char* s;
        int expected;
    };
    // The first element has to name Case: a braced list has no type of its own, and the loop
    // deduces the element type from this one. The result 0 means "not found", which is unambiguous
    // because positions start at 1.
    for (const Case c : {Case{'\t', "ab\tc", 3}, {'\t', "a\tb\tc", 2}, {'a', "a", 1}, {'x', "abc", 0}, {'a', "", 0}}) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(FindChar(c.c, c.s), c.expected);
    }
}

// The name is the text before the first tab and the last field the text after the last one,
// however many lie between. The result text is cut to five characters, so "Passed" becomes "Passe"
// and 123456 becomes 12345; the analyses calculate with that shortened number.
TEST_F(AnalysisTest, FieldReadersTakeNameLastFieldAndFiveCharacterResult)
{
    struct Case {
        const char* name;
        std::string line;
        const char* functionName;
        const char* lastField;
        const char* resultText;
    };
    // The benchmark failure has four fields instead of three, which shows that the score is found
    // from the end of the line and not by a fixed field number.
    const Case cases[] = {
        {"score", "ScaleDownJVXPas3\tC\t812", "ScaleDownJVXPas3", "812", "812"},
        {"benchmark failure", "ScaleDownJVXPas3\tC\tFailed\t9999", "ScaleDownJVXPas3", "9999", "9999"},
        {"validation", "ScaleDownWQZPas1\t0\tPassed", "ScaleDownWQZPas1", "Passed", "Passe"},
        {"six digits read as five", "F\t0\t123456", "F", "123456", "12345"},
        {"empty last field", "F\t0\t", "F", "", ""},
        {"empty name", "\t0\t5", "", "5", "5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FunctionNameOf(c.line), c.functionName);
        EXPECT_EQ(LastFieldOf(c.line), c.lastField);
        EXPECT_EQ(ResultTextOf(c.line), c.resultText);
    }
}

// The tag tells apart lines with equal name and score, so the "equal numbers" case can see whether
// their order survived. With 10, 9 and 100 a comparison of texts would put 9 last; by number it
// comes first.
TEST_F(AnalysisTest, SortReportOrdersByNumberKeepingEqualNumbersInPlace)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"three scores",
         {Line("A", "30"), Line("B", "10"), Line("C", "20")},
         {Line("B", "10"), Line("C", "20"), Line("A", "30")}},
        {"numbers, not texts",
         {Line("A", "10"), Line("B", "9"), Line("C", "100")},
         {Line("B", "9"), Line("A", "10"), Line("C", "100")}},
        {"equal numbers keep their order",
         {Line("A", "5", '1'), Line("B", "3"), Line("A", "5", '2'), Line("A", "5", '3')},
         {Line("B", "3"), Line("A", "5", '1'), Line("A", "5", '2'), Line("A", "5", '3')}},
        {"benchmark failure after every smaller score",
         {Line("A", "Failed\t9999"), Line("B", "812"), Line("C", "10000")},
         {Line("B", "812"), Line("A", "Failed\t9999"), Line("C", "10000")}},
        {"reversed",
         {Line("A", "4"), Line("B", "3"), Line("C", "2"), Line("D", "1")},
         {Line("D", "1"), Line("C", "2"), Line("B", "3"), Line("A", "4")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TReportLines report = ReportOf(c.lines);
        SortReport(report);
        EXPECT_EQ(LinesOf(report), c.expected);
    }
}

// Results that are words have no number to sort by. They gather behind the numbers and keep their
// order among themselves, while "Failed\t9999" counts as the number 9999 and stays in front of
// them.
TEST_F(AnalysisTest, SortReportPutsValidationLinesLastInTheirOrderWithoutRaising)
{
    TReportLines report = ReportOf({Line("A", "Passed"), Line("B", "20"), Line("C", "Failed"), Line("D", "10"),
                                    Line("E", "Failed\t9999"), Line("F", "Passed")});
    EXPECT_NO_THROW(SortReport(report));
    EXPECT_EQ(LinesOf(report),
              (std::vector<std::string>{Line("D", "10"), Line("B", "20"), Line("E", "Failed\t9999"),
                                        Line("A", "Passed"), Line("C", "Failed"), Line("F", "Passed")}));

    // A new score after the validation lines still finds its place among the numbers.
    report.Add(Line("G", "15"));
    // Sorting again gives 10, 15, 20, 9999 and then the words, so G lands at index 1 and the first
    // validation line moves from index 3 to 4.
    EXPECT_NO_THROW(SortReport(report));
    EXPECT_EQ(report.Strings(1), Line("G", "15"));
    EXPECT_EQ(report.Strings(4), Line("A", "Passed"));
}

TEST_F(AnalysisTest, SortReportLeavesASortedReportUntouched)
{
    TReportLines report = ReportOf({Line("A", "1"), Line("B", "2"), Line("C", "Passed")});
    int changes = 0;
    // The handler is attached after the report is filled, so the additions don't count and a
    // change seen here can come from SortReport alone.
    report.SetOnChange([&] { ++changes; });
    SortReport(report);
    EXPECT_EQ(changes, 0);
}

// The figure is 100 * |a - b| / mean(a, b), shown with one decimal. For 100 and 110 that is 1000 /
// 105 = 9.52, shown as 9.5. The grade is green up to and including 2, yellow up to and including
// 5, and red above.
TEST_F(AnalysisTest, MaxSpreadShowsTheFigureAndGradesIt)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* bench1;
        const char* bench2;
        const char* functionName;
        const char* figure;
        TColor color;
    };
    // The scores are chosen to hit the limits exactly: 99 and 101 differ by 2 around a mean of
    // 100, 39 and 41 by 2 around 40. In the five-character case 123456 is read as 12345, so the
    // spread is 345 / 12172.5, or 2.8 percent, instead of a huge one.
    const Case cases[] = {
        {"exactly 2 is green", {Line("A", "99"), Line("A", "101")}, "99", "101", "A", "2.0", clGreen},
        {"exactly 5 is yellow", {Line("A", "39"), Line("A", "41")}, "39", "41", "A", "5.0", clYellow},
        {"above 5 is red", {Line("A", "100"), Line("A", "110")}, "100", "110", "A", "9.5", clRed},
        {"1.25 rounds up", {Line("A", "161"), Line("A", "159")}, "161", "159", "A", "1.3", clGreen},
        {"equal scores give 0 on green", {Line("A", "50"), Line("A", "50")}, "50", "50", "A", "0.0", clGreen},
        {"only the same function pairs",
         {Line("A", "100"), Line("B", "300"), Line("A", "110"), Line("B", "290")},
         "100",
         "110",
         "A",
         "9.5",
         clRed},
        {"a smaller later spread does not replace the maximum",
         {Line("A", "100"), Line("A", "110"), Line("A", "105")},
         "100",
         "110",
         "A",
         "9.5",
         clRed},
        {"ties go to the last pair",
         {Line("A", "99"), Line("A", "101"), Line("B", "198"), Line("B", "202")},
         "198",
         "202",
         "B",
         "2.0",
         clGreen},
        {"result text is five characters",
         {Line("A", "123456"), Line("A", "12000")},
         "12345",
         "12000",
         "A",
         "2.8",
         clYellow},
        {"benchmark failure reads 9999",
         {Line("A", "Failed\t9999"), Line("A", "9999")},
         "9999",
         "9999",
         "A",
         "0.0",
         clGreen},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAnalysisFields fields = EarlierFields();
        int repaints = 0;
        MaxSpread(ReportOf(c.lines), fields, [&] { ++repaints; });

        // Expected values start from the old fields as well, so the alignment fields, which
        // MaxSpread must not touch, are checked to be unchanged.
        TAnalysisFields expected = EarlierFields();
        expected.Bench1 = c.bench1;
        expected.Bench2 = c.bench2;
        expected.FunctionName = c.functionName;
        expected.MaxSpreadBenchPercentage = c.figure;
        expected.MaxSpreadColor = c.color;
        ExpectFieldsEqual(fields, expected);
        // Just a lower bound: how many intermediate maxima are shown depends on the order in which
        // the pairs are visited, and the end result doesn't.
        EXPECT_GE(repaints, 1);
    }
}

TEST_F(AnalysisTest, MaxSpreadRepaintsAfterEachNewMaximum)
{
    // Pairs in order: A 100/110 (9.5, new), B 99/101 (2.0, smaller), C 50/50 (0.0, smaller),
    // D 100/120 (18.2, new).
    TAnalysisFields fields;
    std::vector<std::string> shown;
    const TReportLines report = ReportOf(
        {Line("A", "100"), Line("A", "110"), Line("B", "99"), Line("B", "101"), Line("D", "100"), Line("D", "120")});
    // The callback reads the fields while MaxSpread is still running, so the new figure must be
    // stored before the call. B's 2.0 lies below the 9.5 already found and causes no callback.
    MaxSpread(report, fields, [&] { shown.push_back(fields.MaxSpreadBenchPercentage); });
    EXPECT_EQ(shown, (std::vector<std::string>{"9.5", "18.2"}));
}

// With two or more lines but no usable pair, both analyses must still empty what an earlier run
// left, or old figures would appear to belong to the new report. Each clears its own part, so it
// takes both calls to get back to default fields.
TEST_F(AnalysisTest, AnalysesWithoutAPairEmptyTheirFields)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    // Two zeros have a mean of 0, which can't be divided by, so such a pair is passed over and not
    // counted as a spread of 0. A word on either side likewise leaves nothing to calculate.
    const Case cases[] = {
        {"different names", {Line("A", "5"), Line("B", "7"), Line("C", "9")}},
        {"a validation result is passed over", {Line("X1a", "Passed"), Line("X1a", "100")}},
        {"two zeros have no spread", {Line("X1a", "0"), Line("X1b", "0")}},
        {"two words have no spread", {Line("X1a", "Passed"), Line("X1a", "Failed")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TReportLines report = ReportOf(c.lines);
        TAnalysisFields fields = EarlierFields();
        int repaints = 0;
        MaxSpread(report, fields, [&] { ++repaints; });
        AlignmentSpread(report, fields, [&] { ++repaints; });
        ExpectFieldsEqual(fields, TAnalysisFields{});
        EXPECT_EQ(fields.MaxSpreadColor, clInfoBk);
        EXPECT_EQ(repaints, 0);
    }
}

// A pair that can't be calculated is skipped without ending the scan. The zeros under A1a and the
// word under B1a come before the C1a pair, which both analyses still find with 2.0. The calls also
// leave out the optional callback.
TEST_F(AnalysisTest, PairsWithoutASpreadDoNotHideTheOthers)
{
    const TReportLines report = ReportOf({Line("A1a", "0"), Line("A1a", "0"), Line("B1a", "Passed"), Line("B1b", "100"),
                                          Line("C1a", "99"), Line("C1a", "101")});
    TAnalysisFields fields;
    MaxSpread(report, fields);
    EXPECT_EQ(fields.FunctionName, "C1a");
    EXPECT_EQ(fields.MaxSpreadBenchPercentage, "2.0");
    AlignmentSpread(report, fields);
    EXPECT_EQ(fields.AlignFunctionName1, "C1a");
    EXPECT_EQ(fields.AlignFunctionName2, "C1a");
    EXPECT_EQ(fields.AlignMaxSpreadBenchPercentage, "2.0");
}

// Below two lines the functions return with the old fields intact. This differs from a longer
// report without a pair, where the fields are emptied, so a caller can't rely on the fields being
// cleared after each call.
TEST_F(AnalysisTest, FewerThanTwoLinesChangeNothing)
{
    for (const std::vector<std::string>& lines :
         {std::vector<std::string>{}, std::vector<std::string>{Line("A1a", "5")}}) {
        SCOPED_TRACE(lines.size());
        TReportLines report = ReportOf(lines);
        TAnalysisFields fields = EarlierFields();
        int repaints = 0;
        const auto repaint = [&] { ++repaints; };
        SortReport(report);
        RemoveDuplicateResults(report);
        MaxSpread(report, fields, repaint);
        AlignmentSpread(report, fields, repaint);
        CleanResults(report, fields, repaint);
        ExpectFieldsEqual(fields, EarlierFields());
        EXPECT_EQ(LinesOf(report), lines);
        EXPECT_EQ(repaints, 0);
    }
}

// A name takes part if it ends in a lower-case letter from a to d. Its stem is the name without
// the last two characters, so X1a and X2b both give "X" and pair, though MaxSpread would treat
// them as different functions.
TEST_F(AnalysisTest, AlignmentSpreadPairsVariantsOfOneStem)
{
    struct Case {
        const char* name;
        std::string name1;
        std::string name2;
        bool pairs;
    };
    // Names of one or two characters have nothing left once two are dropped, so they all share the
    // empty stem: "a" pairs with "1b". The empty name fails earlier, having no last letter to look
    // at.
    const Case cases[] = {
        {"other number and letter", "X1a", "X2b", true},
        {"same variant name", "X1c", "X1c", true},
        {"letter d", "X1a", "X1d", true},
        {"e is no variant letter", "X1a", "X1e", false},
        {"upper case is no variant letter", "X1a", "X1B", false},
        {"other stem", "X1a", "Y1a", false},
        {"stems compare case-sensitively", "x1a", "X1a", false},
        {"no letter at all", "ScaleDownJVXPas1", "ScaleDownJVXPas2", false},
        {"two-character names have the empty stem", "1a", "2b", true},
        {"one-character names have the empty stem", "a", "1b", true},
        {"empty name has no variant letter", "", "1a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAnalysisFields fields = EarlierFields();
        AlignmentSpread(ReportOf({Line(c.name1, "100"), Line(c.name2, "110")}), fields);
        if (c.pairs) {
            EXPECT_EQ(fields.AlignFunctionName1, c.name1);
            EXPECT_EQ(fields.AlignFunctionName2, c.name2);
            EXPECT_EQ(fields.AlignMaxSpreadBenchPercentage, "9.5");
            EXPECT_EQ(fields.Bench1, "100");
            EXPECT_EQ(fields.Bench2, "110");
        } else {
            EXPECT_EQ(fields.AlignFunctionName1, "");
            EXPECT_EQ(fields.AlignFunctionName2, "");
            EXPECT_EQ(fields.AlignMaxSpreadBenchPercentage, "");
            EXPECT_EQ(fields.Bench1, "");
        }
        // AlignmentSpread leaves what belongs to MaxSpread.
        EXPECT_EQ(fields.FunctionName, "OldName");
        EXPECT_EQ(fields.MaxSpreadBenchPercentage, "7.7");
        EXPECT_EQ(fields.MaxSpreadColor, clRed);
    }
}

// Ties go the other way here than in MaxSpread: a new maximum must be strictly larger, and the
// maximum starts at 0. So the first of two equal pairs stays, and a spread of 0 is never shown.
TEST_F(AnalysisTest, AlignmentSpreadTakesTheFirstOfEqualSpreadsAndNeverZero)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        const char* name1;
        const char* name2;
        const char* figure;
        int repaints;
    };
    const Case cases[] = {
        {"ties go to the first pair",
         {Line("X1a", "99"), Line("X1b", "101"), Line("Y1a", "198"), Line("Y1b", "202")},
         "X1a",
         "X1b",
         "2.0",
         1},
        {"a spread of 0 is not shown", {Line("X1a", "50"), Line("X1b", "50")}, "", "", "", 0},
        {"a spread of 0 does not block a later one",
         {Line("X1a", "50"), Line("X1b", "50"), Line("Y1a", "99"), Line("Y1b", "101")},
         "Y1a",
         "Y1b",
         "2.0",
         1},
        {"a larger later spread replaces the maximum",
         {Line("X1a", "99"), Line("X1b", "101"), Line("Y1a", "100"), Line("Y2d", "110")},
         "Y1a",
         "Y2d",
         "9.5",
         2},
    };
    // The number of repaints is exact, one per new maximum: 2.0 followed by 9.5 gives two, while a
    // second 2.0 adds none.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAnalysisFields fields = EarlierFields();
        int repaints = 0;
        AlignmentSpread(ReportOf(c.lines), fields, [&] { ++repaints; });
        EXPECT_EQ(fields.AlignFunctionName1, c.name1);
        EXPECT_EQ(fields.AlignFunctionName2, c.name2);
        EXPECT_EQ(fields.AlignMaxSpreadBenchPercentage, c.figure);
        EXPECT_EQ(repaints, c.repaints);
    }
}

// AlignmentSpread runs last and takes over the bench texts. "A" ends in no variant letter, so it
// finds no pair and empties them, while the function name, figure and colour found by MaxSpread
// stay.
TEST_F(AnalysisTest, AfterABenchmarkTheBenchFieldsBelongToTheAlignmentPair)
{
    TReportLines report = ReportOf({Line("A", "101"), Line("B", "50"), Line("A", "99")});
    TAnalysisFields fields = EarlierFields();
    SortReport(report);
    MaxSpread(report, fields);
    AlignmentSpread(report, fields);
    EXPECT_EQ(LinesOf(report), (std::vector<std::string>{Line("B", "50"), Line("A", "99"), Line("A", "101")}));
    EXPECT_EQ(fields.FunctionName, "A");
    EXPECT_EQ(fields.MaxSpreadBenchPercentage, "2.0");
    EXPECT_EQ(fields.MaxSpreadColor, clGreen);
    EXPECT_EQ(fields.Bench1, "");
    EXPECT_EQ(fields.Bench2, "");
}

// The line that comes first is kept whatever its score: A with 5 stays and the later A with 3
// goes. After sorting, the first line is the one with the lowest number, so the order of the two
// calls matters.
TEST_F(AnalysisTest, RemoveDuplicateResultsKeepsTheFirstLineOfEachName)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    };
    // Repeats in a row and at the very end catch index slips: after a deletion the next line moves
    // into the freed place and has to be looked at too.
    const Case cases[] = {
        {"later repeat", {Line("A", "5"), Line("B", "7"), Line("A", "3")}, {Line("A", "5"), Line("B", "7")}},
        {"repeats in a row", {Line("A", "1"), Line("A", "2"), Line("A", "3"), Line("A", "4")}, {Line("A", "1")}},
        {"interleaved",
         {Line("A", "1"), Line("B", "2"), Line("A", "3"), Line("B", "4"), Line("C", "5"), Line("A", "6")},
         {Line("A", "1"), Line("B", "2"), Line("C", "5")}},
        {"names compare exactly",
         {Line("A", "1"), Line("a", "2"), Line("A1", "3")},
         {Line("A", "1"), Line("a", "2"), Line("A1", "3")}},
        {"last two lines repeat", {Line("A", "1"), Line("B", "2"), Line("B", "3")}, {Line("A", "1"), Line("B", "2")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TReportLines report = ReportOf(c.lines);
        RemoveDuplicateResults(report);
        EXPECT_EQ(LinesOf(report), c.expected);
    }
}

// The analyses must run after the removal. With one A line left nothing can pair, so the fields
// end up empty; analysing first would have left the spread of 5 and 3 on show.
TEST_F(AnalysisTest, CleanResultsRemovesRepeatsThenFindsNoPair)
{
    TReportLines report = ReportOf({Line("A", "5"), Line("B", "7"), Line("A", "3")});
    TAnalysisFields fields = EarlierFields();
    CleanResults(report, fields);
    EXPECT_EQ(LinesOf(report), (std::vector<std::string>{Line("A", "5"), Line("B", "7")}));
    ExpectFieldsEqual(fields, TAnalysisFields{});
}

// Scores 161 and 159 give 1.25, which rounds to 1.3 and is written with the comma. They are whole
// numbers, so reading them doesn't depend on the separator.
TEST_F(AnalysisTest, TheFigureUsesTheUsersDecimalSeparator)
{
    convert::SetDecimalSeparator(',');
    TAnalysisFields fields;
    const TReportLines report = ReportOf({Line("X1a", "161"), Line("X1a", "159")});
    MaxSpread(report, fields);
    AlignmentSpread(report, fields);
    EXPECT_EQ(fields.MaxSpreadBenchPercentage, "1,3");
    EXPECT_EQ(fields.AlignMaxSpreadBenchPercentage, "1,3");
}

namespace {

// The analyses as the pair-by-pair scan states them, the yardstick for the ones that work group
// by group: every pair i < j in order, a new maximum taken by >= (MaxSpread) or > (AlignmentSpread).
std::optional<double> ReferenceSpread(std::string_view Text1, std::string_view Text2)
{
    const auto a = convert::TryStrToFloat(Text1);
    const auto b = convert::TryStrToFloat(Text2);
    // No spread for a word or for a mean of 0. A negative mean passes but gives a negative spread,
    // as -3 and 0 give 300 / -1.5 = -200, which never reaches a maximum that starts at 0.
    if (!a || !b || (*a + *b) / 2 == 0)
        return std::nullopt;
    return 100 * std::fabs(*a - *b) / ((*a + *b) / 2);
}

// Starts from empty fields, so it describes reports of two or more lines; for shorter ones the
// analyses keep the old fields and the caller must not use this result.
TAnalysisFields ReferenceAnalysis(const TReportLines& Report)
{
    TAnalysisFields fields;
    const int count = Report.Count();
    double maximum = 0;
    for (int i = 0; i + 1 < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const std::string_view name = FunctionNameOf(Report.Strings(i));
            if (name != FunctionNameOf(Report.Strings(j)))
                continue;
            const auto spread = ReferenceSpread(ResultTextOf(Report.Strings(i)), ResultTextOf(Report.Strings(j)));
            // Because of >= with a maximum starting at 0, a spread of 0 is accepted and the last
            // of equal pairs wins.
            if (spread && *spread >= maximum) {
                maximum = *spread;
                fields.Bench1 = ResultTextOf(Report.Strings(i));
                fields.Bench2 = ResultTextOf(Report.Strings(j));
                fields.MaxSpreadBenchPercentage = convert::FloatToStrFixed(maximum, 9, 1);
                fields.FunctionName = name;
                // Graded on the unrounded maximum, not on the text: a spread of 2.04 is shown as
                // 2.0 and is yellow.
                fields.MaxSpreadColor = maximum > 5 ? clRed : maximum > 2 ? clYellow : clGreen;
            }
        }
    // Mirrors AlignmentSpread, which empties the shared bench texts before its own search. Without
    // this, MaxSpread's pair would remain when no alignment pair exists.
    fields.Bench1.clear();
    fields.Bench2.clear();
    const auto variant = [](std::string_view Name) {
        return !Name.empty() && Name.back() >= 'a' && Name.back() <= 'd';
    };
    const auto stem = [](std::string_view Name) { return Name.size() <= 2 ? "" : Name.substr(0, Name.size() - 2); };
    // The second search starts afresh; keeping the first maximum would hide alignment spreads
    // smaller than it.
    maximum = 0;
    for (int i = 0; i + 1 < count; ++i)
        for (int j = i + 1; j < count; ++j) {
            const std::string_view name1 = FunctionNameOf(Report.Strings(i));
            const std::string_view name2 = FunctionNameOf(Report.Strings(j));
            if (stem(name1) != stem(name2) || !variant(name1) || !variant(name2))
                continue;
            const auto spread = ReferenceSpread(ResultTextOf(Report.Strings(i)), ResultTextOf(Report.Strings(j)));
            if (spread && *spread > maximum) {
                maximum = *spread;
                fields.Bench1 = ResultTextOf(Report.Strings(i));
                fields.Bench2 = ResultTextOf(Report.Strings(j));
                fields.AlignMaxSpreadBenchPercentage = convert::FloatToStrFixed(maximum, 9, 1);
                fields.AlignFunctionName1 = name1;
                fields.AlignFunctionName2 = name2;
            }
        }
    return fields;
}

}  // namespace

TEST_F(AnalysisTest, TheAnalysesEndOnThePairThePairByPairScanEndsOn)
{
    // Few names and few values, so that equal spreads, zeros and repeated maxima are common; now
    // and then a result that is no whole number, a word or a failure line.
    const std::vector<std::string> names{"X1a", "X1b", "X2c", "Y1d", "ScaleDownJVXPas3", "Xa", "Yb", "Q"};
    const std::vector<std::string> odd{"Passed", "Failed\t9999", "1.5", "-3", "0", "123456", "1e3", "-0"};
    TTestRandom random(20240611);
    // Odd-numbered reports draw from the first three names alone. These share the stem X and end
    // in a variant letter, so alignment pairs and ties are frequent there. Scores are small
    // multiples of 7, with 0 among them.
    for (int report = 0; report < 3000; ++report) {
        const int count = int(random.Index(14));
        const int values = 1 + int(random.Index(4));
        TReportLines lines;
        for (int line = 0; line < count; ++line) {
            const std::string& name = names[random.Index(report % 2 ? 3 : names.size())];
            const std::string result = random.Index(8) == 0 ? odd[random.Index(odd.size())]
                                                            : std::to_string(random.Index(std::size_t(values)) * 7);
            lines.Add(Line(name, result));
        }
        // The whole report is put in the trace, so a failing random case can be copied into a test
        // of its own.
        SCOPED_TRACE("report " + std::to_string(report) + ":\n" + lines.Text());
        TAnalysisFields fields = EarlierFields();
        MaxSpread(lines, fields);
        AlignmentSpread(lines, fields);
        TAnalysisFields expected = EarlierFields();
        // Reports of no line or one line occur as well, and for these the old fields must be
        // unchanged.
        if (count >= 2)
            expected = ReferenceAnalysis(lines);
        ExpectFieldsEqual(fields, expected);
        // Stops at the first report that differs; later ones would mostly repeat the same failure.
        if (HasFailure())
            break;
    }
}

// The model exchanges neighbours until a pass changes nothing, which fixes the one correct order
// even among equal scores. Each line has its own name, so two exchanged equals can't go unnoticed.
TEST_F(AnalysisTest, SortReportEndsWhereRepeatedBubblePassesEnd)
{
    TTestRandom random(77);
    for (int report = 0; report < 500; ++report) {
        TReportLines lines;
        const int count = int(random.Index(20));
        for (int line = 0; line < count; ++line) {
            const std::size_t pick = random.Index(6);
            const std::string result = pick == 0   ? "Passed"
                                       : pick == 1 ? "Failed\t9999"
                                                   : std::to_string(random.Index(5));
            lines.Add(Line("L" + std::to_string(line), result), TLineRecord{double(line), 0, -1, -1});
        }
        std::vector<std::string> expected = LinesOf(lines);
        const auto key = [](const std::string& Text) { return convert::TryStrToFloat(LastFieldOf(Text)); };
        for (bool exchanged = true; exchanged;) {
            exchanged = false;
            for (std::size_t i = 0; i + 1 < expected.size(); ++i) {
                const auto a = key(expected[i]), b = key(expected[i + 1]);
                // Exchanges when the right number is smaller, or when a number follows a word.
                // Equal numbers and two words stay as they are: "3", "3" is left alone and
                // "Passed", "3" is turned round. That keeps the order stable and lets the loop
                // end.
                if ((a && b && !(*b >= *a)) || (!a && b)) {
                    std::swap(expected[i], expected[i + 1]);
                    exchanged = true;
                }
            }
        }
        SortReport(lines);
        // ASSERT, because checking the records makes little sense once the lines are in the wrong
        // order.
        ASSERT_EQ(LinesOf(lines), expected);
        // Every record went with its line (the record holds the line's number as its score).
        for (int i = 0; i < lines.Count(); ++i)
            EXPECT_EQ(*lines.Record(i).ExactScore, std::stod(std::string(FunctionNameOf(lines.Strings(i)).substr(1))));
    }
}

TEST_F(AnalysisTest, MaxSpreadOfALongReportCallsBackOncePerImprovingFunctionAtMost)
{
    // The callback shows each new maximum; working group by group it comes once per function at
    // most, however many pairs tie or improve within one.
    TReportLines report;
    // 11 and 37 have no common factor, so within 407 lines each function meets all scores from 100
    // to 136. Every function thus reaches the same largest spread, 36 / 118 or 30.5 percent, and
    // ties across functions are certain.
    for (int line = 0; line < 600; ++line)
        report.Add(Line("F" + std::to_string(line % 11), std::to_string(100 + line % 37)));
    TAnalysisFields fields;
    int calls = 0;
    MaxSpread(report, fields, [&] { ++calls; });
    EXPECT_GE(calls, 1);
    EXPECT_LE(calls, 11);
    // The names end in digits, so the alignment half of the reference finds nothing. The bench
    // texts are copied from the actual result and so aren't checked here; the name, figure and
    // colour are.
    ExpectFieldsEqual(fields, [&] {
        TAnalysisFields expected = ReferenceAnalysis(report);
        expected.Bench1 = fields.Bench1;  // the reference ends with AlignmentSpread's emptying
        expected.Bench2 = fields.Bench2;
        return expected;
    }());
}

// The mark is one above the highest number already used for that exact name, so ~1 and ~3 lead to
// ~4 and the gap isn't filled. All lines of the name get the same mark in one call.
TEST_F(AnalysisTest, MarkEarlierBuildRenamesOnlyThatNamesLinesWithTheNextMark)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        TEarlierBuildMark mark;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"no line of the name", {Line("A", "5")}, {0, "My~1"}, {Line("A", "5")}},
        {"the first earlier build",
         {Line("My", "5"), Line("A", "7"), Line("My", "Passed"), Line("My", "Failed\t9999")},
         {3, "My~1"},
         {Line("My~1", "5"), Line("A", "7"), Line("My~1", "Passed"), Line("My~1", "Failed\t9999")}},
        {"one more than the highest mark",
         {Line("My~1", "5"), Line("My~3", "6"), Line("My", "7")},
         {1, "My~4"},
         {Line("My~1", "5"), Line("My~3", "6"), Line("My~4", "7")}},
        {"other names and marks that are not numbers stay",
         {Line("MyScale", "5"), Line("My2~7", "1"), Line("My~x", "3"), Line("M", "4"), Line("My", "6")},
         {1, "My~1"},
         {Line("MyScale", "5"), Line("My2~7", "1"), Line("My~x", "3"), Line("M", "4"), Line("My~1", "6")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TReportLines report = ReportOf(c.lines);
        int changes = 0;
        report.SetOnChange([&] { ++changes; });
        const TEarlierBuildMark mark = MarkEarlierBuild(report, "My");
        EXPECT_EQ(mark.Lines, c.mark.Lines);
        EXPECT_EQ(mark.Name, c.mark.Name);
        EXPECT_EQ(LinesOf(report), c.expected);
        // However many lines are renamed, the change handler runs once, and not at all if no line
        // has the name. The returned name is filled in even then.
        EXPECT_EQ(changes, c.mark.Lines > 0 ? 1 : 0);
    }
}

// Marking has to come before the new build's lines are added, since it renames whatever carries
// the name at that moment. "My~1" is then a different function from "My", and "Mya~1" ends in a
// digit, which takes it out of the alignment pairs with "Myb".
TEST_F(AnalysisTest, MarkedLinesKeepTheirRecordsAndAreNeverPairedWithTheNewBuilds)
{
    TReportLines report;
    report.Add(Line("My", "100"), {100.4, 1, 0, 11});
    report.Add(Line("Mya", "100"));
    report.Add(Line("JVX", "50"), {50.0, 1, 0, 1});
    MarkEarlierBuild(report, "My");
    MarkEarlierBuild(report, "Mya");
    EXPECT_EQ(report.Record(0).ExactScore, 100.4);
    EXPECT_EQ(report.Record(0).Run, 11);
    EXPECT_EQ(report.Record(2).ExactScore, 50.0);

    // The new builds, slower by far: a spread of either build alone is 0, never the two together.
    report.Add(Line("My", "200"));
    report.Add(Line("Myb", "200"));
    TAnalysisFields fields;
    MaxSpread(report, fields);
    EXPECT_EQ(fields.MaxSpreadBenchPercentage, "");
    AlignmentSpread(report, fields);
    EXPECT_EQ(fields.AlignMaxSpreadBenchPercentage, "");
    report.Add(Line("My~1", "101"));
    MaxSpread(report, fields);
    EXPECT_EQ(fields.FunctionName, "My~1") << "an earlier build's own lines still pair";
}

TEST_F(AnalysisTest, AMarkThatDoesNotFitChangesNothing)
{
    // Two lines of the name, each 2 characters longer once marked, in a report 3 short of full.
    TReportLines report;
    report.Add(Line("My", "1"));
    report.Add(Line("My", "2"));
    // Room taken by the two lines after marking: each counts 2 beyond its text, and "~1" adds 2
    // more when the mark is applied, which isn't included here.
    const std::size_t used = 2 * (Line("My", "1").size() + 2);
    report.Add(std::string(TReportLines::kCapacity - used - 2 - 3, 'x'));
    const std::string before = report.Text();
    int changes = 0;
    report.SetOnChange([&] { ++changes; });
    // FAIL returns from the test, so the catch block sees exceptions from MarkEarlierBuild alone.
    // A try block is used because the message is checked too.
    try {
        MarkEarlierBuild(report, "My");
        FAIL() << "the marks fitted";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "RichEdit line insertion error");
    }
    // All or nothing: the first mark would have fitted into the 3 free characters, but both need
    // 4, so neither line may be renamed and no change may be reported.
    EXPECT_EQ(report.Text(), before);
    EXPECT_EQ(changes, 0);

    report.Delete(2);
    // One character less of filler leaves exactly the 4 the marks need. Afterwards nothing is
    // free, so even an empty line, which still counts 2, is refused.
    report.Add(std::string(TReportLines::kCapacity - used - 2 - 4, 'x'));
    EXPECT_EQ(MarkEarlierBuild(report, "My").Lines, 2) << "exactly the room left";
    EXPECT_THROW(report.Add(""), Exception);
}
