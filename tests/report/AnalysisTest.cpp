#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Convert.h"
#include "report/Analysis.h"
#include "report/Report.h"

namespace {

// A report line of function Name with outcome Result; the tag plays no part in the analyses.
std::string Line(const std::string& Name, const std::string& Result, char Tag = '0')
{
    return MakeReportLine(Name, Tag, Result);
}

TReportLines ReportOf(const std::vector<std::string>& Lines)
{
    TReportLines report;
    for (const std::string& line : Lines) report.Add(line);
    return report;
}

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
    for (const Case c : {Case{'\t', "ab\tc", 3}, {'\t', "a\tb\tc", 2}, {'a', "a", 1}, {'x', "abc", 0}, {'a', "", 0}}) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(FindChar(c.c, c.s), c.expected);
    }
}

TEST_F(AnalysisTest, FieldReadersTakeNameLastFieldAndFiveCharacterResult)
{
    struct Case {
        const char* name;
        std::string line;
        const char* functionName;
        const char* lastField;
        const char* resultText;
    };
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
    EXPECT_NO_THROW(SortReport(report));
    EXPECT_EQ(report.Strings(1), Line("G", "15"));
    EXPECT_EQ(report.Strings(4), Line("A", "Passed"));
}

TEST_F(AnalysisTest, SortReportLeavesASortedReportUntouched)
{
    TReportLines report = ReportOf({Line("A", "1"), Line("B", "2"), Line("C", "Passed")});
    int changes = 0;
    report.SetOnChange([&] { ++changes; });
    SortReport(report);
    EXPECT_EQ(changes, 0);
}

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

        TAnalysisFields expected = EarlierFields();
        expected.Bench1 = c.bench1;
        expected.Bench2 = c.bench2;
        expected.FunctionName = c.functionName;
        expected.MaxSpreadBenchPercentage = c.figure;
        expected.MaxSpreadColor = c.color;
        ExpectFieldsEqual(fields, expected);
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
    MaxSpread(report, fields, [&] { shown.push_back(fields.MaxSpreadBenchPercentage); });
    EXPECT_EQ(shown, (std::vector<std::string>{"9.5", "18.2"}));
}

TEST_F(AnalysisTest, AnalysesWithoutAPairEmptyTheirFields)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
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

TEST_F(AnalysisTest, AlignmentSpreadPairsVariantsOfOneStem)
{
    struct Case {
        const char* name;
        std::string name1;
        std::string name2;
        bool pairs;
    };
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

TEST_F(AnalysisTest, RemoveDuplicateResultsKeepsTheFirstLineOfEachName)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::vector<std::string> expected;
    };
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

TEST_F(AnalysisTest, CleanResultsRemovesRepeatsThenFindsNoPair)
{
    TReportLines report = ReportOf({Line("A", "5"), Line("B", "7"), Line("A", "3")});
    TAnalysisFields fields = EarlierFields();
    CleanResults(report, fields);
    EXPECT_EQ(LinesOf(report), (std::vector<std::string>{Line("A", "5"), Line("B", "7")}));
    ExpectFieldsEqual(fields, TAnalysisFields{});
}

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
