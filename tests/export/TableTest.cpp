/*
 * Checks the tabular side of the export: how a field is quoted for CSV or escaped for Markdown,
 * which rows and columns a result gives, and the exact text made of them. Results are built by
 * hand, from the fixtures or field by field, then go through an exporter or, where single cells
 * matter, through TableOf. A cell has a text or an optional number, and an absent number is
 * written as an empty field.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Fixtures.h"
#include "export/Exporter.h"
#include "export/Table.h"

namespace {

TEST(Csv, QuotesAFieldOnlyWhenRfc4180WantsIt)
{
    struct TCase {
        const char* text;
        const char* field;
    };
    // A comma, a quote, a line feed or a carriage return brings the quotes, and a quote inside is
    // doubled. Spaces at the ends belong to the field and need none.
    const TCase cases[] = {
        {"ScaleDownJVXPas1", "ScaleDownJVXPas1"},
        {"", ""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {" spaced ", " spaced "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CsvField(c.text), c.field);
    }
}

TEST(Markdown, EscapesWhatWouldBeMarkupAndKeepsARowOnOneLine)
{
    EXPECT_EQ(MarkdownText("ScaleDownJVXPas1"), "ScaleDownJVXPas1");
    EXPECT_EQ(MarkdownText("a|b"), "a\\|b");
    // A backslash in the text is doubled, but the one that starts an escape such as \x1B is added
    // by the function and stays single. Line ends become spaces, since a newline would end the
    // table row, while a tab is written as \t.
    EXPECT_EQ(MarkdownText("*x* _y_ `z` [l] <b> \\"), "\\*x\\* \\_y\\_ \\`z\\` \\[l\\] \\<b> \\\\");
    EXPECT_EQ(MarkdownText("one\ntwo\r"), "one two ");
    // Nothing that drives a terminal: the title, a cleared screen, C1 controls, bytes that are
    // no UTF-8.
    EXPECT_EQ(MarkdownText("\x1b]0;t\a\x1b[2J\xc2\x9b\xff\t"), "\\x1B\\]0;t\\x07\\x1B\\[2J\\xC2\\x9B\\xFF\\t");
}

// Seven rounds are just enough: the range from the lowest to the highest of n ratios misses the
// median with probability 2 / 2^n, which is 1.56 % for seven and 3.13 % for six, against the 2.5 %
// that two comparisons leave to each.
TEST(Table, BenchRunsGiveOneRowPerImplementationWithItsRatioAndVerdict)
{
    // B takes twice A's time in every one of seven rounds (enough for the 97.5 % of each of two
    // comparisons): slower, [2, 2], a floor of 0. C failed after two runs.
    const TBenchRunsResult result =
        RunsResult({{Runs("A", '0', {3, 3, 3, 3, 3, 3, 3}), Runs("B", '4', {6, 6, 6, 6, 6, 6, 6}),
                     Runs("C,1", '8', {3, 4}, "boom")}},
                   7);
    std::ostringstream csv;
    // C keeps the times of its two rounds, 10 and 13.333 ms with the median 11.667, but gets no
    // ratio. Its name is quoted here because of the comma and stands bare in the Markdown.
    MakeExporter(TFormat::Csv)->Write(result, csv);
    // No bitmaps given and no read limit timed: the whole runs alone, without rates or multiples.
    EXPECT_EQ(csv.str(),
              "name,tag,bitmap,runs,min_ms,median_ms,max_ms,ratio,ratio_low,ratio_high,floor_percent,verdict,"
              "ns_per_pixel,ns_per_pixel_low,ns_per_pixel_high,gb_per_s,x_limit,net_x_limit\r\n"
              "A,0,all,7,10.000000,10.000000,10.000000,1.000000,1.000000,1.000000,,baseline,,,,,,\r\n"
              "B,4,all,7,20.000000,20.000000,20.000000,2.000000,2.000000,2.000000,0.0000,slower,,,,,,\r\n"
              "\"C,1\",8,all,2,10.000000,11.666667,13.333333,,,,,failed,,,,,,\r\n");

    std::ostringstream markdown;
    MakeExporter(TFormat::Markdown)->Write(result, markdown);
    EXPECT_EQ(
        markdown.str(),
        "| name | tag | bitmap | runs | min ms | median ms | max ms | ratio | 95 % low | 95 % high | floor % | "
        "verdict | ns/px | ns/px low | ns/px high | GB/s | x limit | x limit net |\n"
        "| :--- | :--- | :--- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: | :--- | ---: | ---: | "
        "---: | ---: | ---: | ---: |\n"
        "| A | 0 | all | 7 | 10.000 | 10.000 | 10.000 | 1.000 | 1.000 | 1.000 |  | baseline |  |  |  |  |  |  |\n"
        "| B | 4 | all | 7 | 20.000 | 20.000 | 20.000 | 2.000 | 2.000 | 2.000 | 0.0 | slower |  |  |  |  |  |  |\n"
        "| C,1 | 8 | all | 2 | 10.000 | 11.667 | 13.333 |  |  |  |  | failed |  |  |  |  |  |  |\n");
}

// The net multiple takes the fixed cost off the time but not off the limit. For Fast's whole run
// that is (2 - 0.5) / 1 = 1.5, for its call on the first bitmap (0.005 - 0.0005) / 0.0025 = 1.8.
// The bitmap that Slow refused keeps a row, with 0 runs and the reason as its verdict.
TEST(Table, BenchRunsGiveARowPerImplementationAndBitmapWithItsRateAndMultipleOfTheLimit)
{
    std::ostringstream csv;
    MakeExporter(TFormat::Csv)->Write(YardstickResult(), csv);
    // The whole runs first, then each bitmap's rows; the yardsticks are in none of them. A whole
    // run's cost per pixel is over all its calls: 2 ms for 2 x 30000 pixels.
    EXPECT_EQ(csv.str(),
              "name,tag,bitmap,runs,min_ms,median_ms,max_ms,ratio,ratio_low,ratio_high,floor_percent,verdict,"
              "ns_per_pixel,ns_per_pixel_low,ns_per_pixel_high,gb_per_s,x_limit,net_x_limit\r\n"
              "Fast,0,all,7,2.000000,2.000000,2.000000,1.000000,1.000000,1.000000,,baseline,33.3333,,,0.120,2.000,"
              "1.500\r\n"
              "Slow,4,all,7,4.000000,4.000000,4.000000,2.000000,2.000000,2.000000,0.0000,slower,66.6667,,,0.060,4.000,"
              "3.500\r\n"
              "Fast,0,100x100@2,7,0.005000,0.005000,0.005000,1.000000,1.000000,1.000000,,baseline,0.5000,0.5000,0.5000,"
              "8.000,2.000,1.800\r\n"
              "Slow,4,100x100@2,7,0.010000,0.010000,0.010000,2.000000,2.000000,2.000000,0.0000,too few rounds to judge,"
              "1.0000,1.0000,1.0000,4.000,4.000,3.800\r\n"
              "Fast,0,200x100@4,7,0.010000,0.010000,0.010000,1.000000,1.000000,1.000000,,baseline,0.5000,0.5000,0.5000,"
              "8.000,2.000,1.800\r\n"
              "Slow,4,200x100@4,0,,,,,,,,refused: SrcRow out of range,,,,,,\r\n");
}

TEST(Table, PlainBenchRowsComeFromTheReportAndCompareRowsFromTheComparison)
{
    TBenchResult bench;
    // Name, tag and score, parted by tabs. A's two lines become one row of 2 runs; C's Failed line
    // gives a row of its own whose 9999 does not count as a run.
    for (const char* line : {"A\t0\t30", "B\t4\t60", "A\t0\t33", "C\t8\tFailed\t9999"}) bench.Report.Add(line);
    const std::optional<TTable> table = TableOf(bench);
    // The checks below dereference the table and index its rows, so a failure here has to end the
    // test.
    ASSERT_TRUE(table);
    ASSERT_EQ(table->Rows.size(), 3u);
    EXPECT_EQ(table->Rows[0][2].Text, "all");
    EXPECT_EQ(table->Rows[0][3].Number, 2);
    EXPECT_NEAR(*table->Rows[0][5].Number, 105, 1e-9);  // the median of 30 and 33 is 31.5: 105 ms
    EXPECT_EQ(table->Rows[0][11].Text, "baseline");
    EXPECT_NEAR(*table->Rows[1][7].Number, 60 / 31.5, 1e-12);
    EXPECT_FALSE(table->Rows[1][8].Number) << "single runs have no interval";
    EXPECT_EQ(table->Rows[2][3].Number, 0);
    EXPECT_EQ(table->Rows[2][11].Text, "failed");
    EXPECT_FALSE(table->Rows[2][16].Number) << "plain bench times no read limit";

    TCompareResult compare;
    TComparedImplementation compared{"A", "A", '0', 60, 50, {}, false, std::nullopt};
    compared.Change.OldMedian = 10;
    compared.Change.NewMedian = 12;
    // Ratios become changes in per cent: 1.2 with [1.1, 1.3] is 20 with [10, 30]. The floor comes
    // from the paired change, half its interval over its estimate: 0.03 / 1.05 = 2.8571 %.
    // ProcessRatio stays unset, so its two fields are empty.
    compared.Change.Ratio = {1.2, {1.1, 1.3}, 0.95};
    compared.Change.Test.PValue = 2.5e-7;
    compared.Change.Verdict = statistics::TVerdict::Slower;
    TPairedChange paired;
    paired.Change = {1.05, {1.02, 1.08}, 0.95};
    paired.Verdict = statistics::TVerdict::Slower;
    paired.OldProcesses = paired.NewProcesses = 3;
    compared.Paired = paired;
    compare.Comparison.Baseline = "Base";
    compare.Comparison.Compared.push_back(compared);
    std::ostringstream csv;
    MakeExporter(TFormat::Csv)->Write(compare, csv);
    EXPECT_EQ(csv.str(),
              "name,tag,old_runs,new_runs,old_median_ms,new_median_ms,change_percent,change_low_percent,"
              "change_high_percent,p_value,process_change_low_percent,process_change_high_percent,"
              "paired_change_percent,paired_low_percent,paired_high_percent,floor_percent,verdict\r\n"
              "A,0,60,50,10.000000,12.000000,20.0000,10.0000,30.0000,2.5e-07,,,5.0000,2.0000,8.0000,2.8571,slower\r\n");

    EXPECT_FALSE(TableOf(TListResult{}));
    EXPECT_FALSE(TableOf(TValidationResult{}));
}

}  // namespace
