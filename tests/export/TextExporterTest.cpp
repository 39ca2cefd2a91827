// The text of every result, as people read it in a terminal: these are the tables and lines the
// CLI prints, character for character.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Fixtures.h"
#include "export/Exporter.h"
#include "export/TextFormat.h"
#include "report/Analysis.h"

namespace {

// Each test passes its own type of result, which converts to TResult, and gets the whole output as
// one string to compare.
std::string Text(const TResult& Result)
{
    return Render(TFormat::Text, Result);
}

// What every bench --runs head says of the benchmark set after the context.
const std::string kSetHead =
    "workload: benchmark set (7 white bitmaps), each called twice per run\n"
    "timer: each interval holds a run's calls alone (every bitmap twice, as the score's run; with --per-bitmap or a "
    "workload of yours, each bitmap also in rounds of its own); their results are allocated and first touched inside "
    "it, as the score's definition wants\n"
    "\n";

// Six rounds fall short because their whole range misses the median with probability 2 / 2^6 =
// 3.13 %, more than the 2.5 % each of two comparisons may. The estimate is printed all the same,
// behind the wording that withholds a verdict.
TEST(TextExporter, BenchRunsTableVerdictsAnalysesAndNotes)
{
    // The long name takes twice A's time in each of six rounds but the last; C failed (and its
    // failure line, as every Benchmark's, reads as a score of 9999 to the spread analysis). A
    // candidate's long name widens the name column. Two comparisons want 97.5 % each, which six
    // rounds cannot give: too few rounds to judge, and how many would do.
    const TBenchRunsResult result =
        RunsResult({{Runs("A", '0', {3, 3, 3, 3, 3, 3}), Runs("FixtureWithAVeryLongName", '4', {6, 6, 6, 6, 6, 6.6}),
                     Runs("C", '8', {3, 4}, "Destination Bitmap to small")}},
                   6);
    // The last round of 6.6 is 22 ms against 10, which puts the interval's top at 2.20 while the
    // median ratio stays 2.00; the floor is half the width over the ratio, 0.10 / 2.00 = 5 %. Max
    // spread divides the gap between a function's extreme scores by the mean of the two: C has 3
    // and 9999, so 9996 / 5001 = 199.9 %.
    EXPECT_EQ(
        Text(result),
        "context: Test CPU (4 logical CPUs), pinned to CPU 1, governor performance, Linux 6.1, GCC 12.2.0, "
        "Release build, load 0.50, 2026-01-02T03:04:05+00:00\n"
        "\n" +
            kSetHead +
            "name                     tag  runs      min ms   median ms      max ms  IQR %   score threads  floor %  "
            "vs A (97.5 % interval)\n"
            "A                        0       6      10.000      10.000      10.000   0.0        3       -        -  "
            "baseline\n"
            "FixtureWithAVeryLongName 4       6      20.000      20.000      22.000   0.0        6       -      5.0  "
            "too few rounds to judge: 2.00 [2.00, 2.20]\n"
            "C                        8   failed after 2 of 6 runs: Destination Bitmap to small\n"
            "\n"
            "Max spread [%]: 199.9 (red)\n"
            "Function name: C\n"
            "Alignment spread [%]: - (no alignment variants)\n"
            "\n"
            "too few rounds to judge: no interval of 6 rounds holds the median ratio with 97.5 % confidence;\n"
            "--runs 7 or more reach it\n"
            "one process: the intervals cover what varies within this invocation; a later one can land outside\n"
            "them (--processes 3 or more make the processes the repeats, and compare needs them)\n"
            "2 comparisons: Bonferroni, each interval at 97.5 % so that all of them hold together at 95 %\n"
            "floor %: the smallest difference each interval can tell apart (half its width)\n");
}

// The last letter marks a variant: 3a and 3b belong together, 4c stands alone. Three intervals are
// made, two against the first entry and one for the placement of ScaleDownJVXPas3, so each is at
// 100 - 5 / 3 = 98.33 %. IQR % is relative to the median, with interpolated quartiles: 10, 10, 10
// and 11 ms give (10.25 - 10) / 10 = 2.5 %.
TEST(TextExporter, BenchRunsOfVariantsInTwoProcessesWithTooFewRounds)
{
    // Two rounds in each of two processes: the share between processes, two processes too few to
    // judge, the difference of two variants as placement, the placement ratio, the medians of the
    // variants and the spread per implementation.
    const TBenchRunsResult result =
        RunsResult({{Runs("ScaleDownJVXPas3a", '0', {3, 3}), Runs("ScaleDownJVXPas3b", '4', {3.3, 3.6}),
                     Runs("ScaleDownJVXPas4c", '8', {6, 6})},
                    {Runs("ScaleDownJVXPas3a", '0', {3.3, 3}), Runs("ScaleDownJVXPas3b", '4', {3.3, 3.3}),
                     Runs("ScaleDownJVXPas4c", '8', {6.3, 6})}},
                   2);
    // Runs counts both processes, 2 x 2. The ratios of 3b are 1.1 and 1.2 in one process, 1.0 and
    // 1.1 in the other, hence 1.10. The alignment table compares medians, (11 - 10) / 10.5 = 9.5
    // %, while the spread lines below work on scores rounded to whole numbers: 3.6 counts as 4 and
    // 3.3 as 3, which makes 1 / 3.5 = 28.6 %. The overall 66.7 % sets 3a against 4c, 3 / 4.5.
    EXPECT_EQ(
        Text(result),
        "context: Test CPU (4 logical CPUs), pinned to CPU 1, governor performance, Linux 6.1, GCC 12.2.0, "
        "Release build, load 0.50, 2026-01-02T03:04:05+00:00\n"
        "\n" +
            kSetHead +
            "name               tag  runs      min ms   median ms      max ms  IQR %   score threads  between %  "
            "floor %  vs ScaleDownJVXPas3a (98.33 % interval)\n"
            "ScaleDownJVXPas3a  0       4      10.000      10.000      11.000   2.5        3       -          -      "
            "  -  baseline\n"
            "ScaleDownJVXPas3b  4       4      11.000      11.000      12.000   2.3        3       -         33    "
            "276.3  too few processes to judge: 1.10 [0.19, 6.26], code placement (variants of ScaleDownJVXPas3)\n"
            "ScaleDownJVXPas4c  8       4      20.000      20.000      21.000   1.3        6       -          0     "
            "61.7  too few processes to judge: 1.98 [1.10, 3.54]\n"
            "\n"
            "alignment          fastest              median ms slowest              median ms  spread %\n"
            "ScaleDownJVXPas3   ScaleDownJVXPas3a       10.000 ScaleDownJVXPas3b       11.000       9.5\n"
            "\n"
            "placement of ScaleDownJVXPas3: ScaleDownJVXPas3b / ScaleDownJVXPas3a too few processes to judge: 1.10 "
            "[0.19, 6.26], floor 276.3 %\n"
            "\n"
            "Max spread [%]: 28.6 (red)\n"
            "Function name: ScaleDownJVXPas3b\n"
            "Alignment spread [%]: 66.7 (ScaleDownJVXPas3a, ScaleDownJVXPas4c)\n"
            "Alignment spread per implementation [%]:\n"
            "  ScaleDownJVXPas3: 28.6 (ScaleDownJVXPas3a, ScaleDownJVXPas3b)\n"
            "  ScaleDownJVXPas4: -\n"
            "\n"
            "too few processes to judge: two processes tell too little of what varies between invocations to\n"
            "claim any confidence; --processes 3 or more\n"
            "between %: the share of the ratio's variance that lies between the 2 processes\n"
            "3 comparisons: Bonferroni, each interval at 98.33 % so that all of them hold together at 95 %\n"
            "floor %: the smallest difference each interval can tell apart (half its width)\n");
}

// These names carry no variant letter, so the result has nothing to measure code placement by, and
// the last note sends the reader to --variants. A single comparison keeps the full 95 %, which six
// rounds reach with 96.88 %: equal rounds therefore read as no clear difference, not as too few
// rounds, and no Bonferroni note is expected.
TEST(TextExporter, BenchRunsOfTheElevenPointToTheVariantsForCodePlacement)
{
    const TBenchRunsResult result = RunsResult(
        {{Runs("ScaleDownJVXPas9", '0', {3, 3, 3, 3, 3, 3}), Runs("ScaleDownJVXPas10", 'C', {3, 3, 3, 3, 3, 3})}}, 6);
    // With both spreads at 0.0 the line still names a function, and it is the second of the two.
    EXPECT_EQ(
        Text(result),
        "context: Test CPU (4 logical CPUs), pinned to CPU 1, governor performance, Linux 6.1, GCC 12.2.0, Release "
        "build, load 0.50, 2026-01-02T03:04:05+00:00\n"
        "\n" +
            kSetHead +
            "name               tag  runs      min ms   median ms      max ms  IQR %   score threads  floor %  vs "
            "ScaleDownJVXPas9 (95 % interval)\n"
            "ScaleDownJVXPas9   0       6      10.000      10.000      10.000   0.0        3       -        -  "
            "baseline\n"
            "ScaleDownJVXPas10  C       6      10.000      10.000      10.000   0.0        3       -      0.0  no "
            "clear "
            "difference [1.00, 1.00]\n"
            "\n"
            "Max spread [%]: 0.0 (green)\n"
            "Function name: ScaleDownJVXPas10\n"
            "Alignment spread [%]: - (no alignment variants)\n"
            "\n"
            "one process: the intervals cover what varies within this invocation; a later one can land outside\n"
            "them (--processes 3 or more make the processes the repeats, and compare needs them)\n"
            "floor %: the smallest difference each interval can tell apart (half its width)\n"
            "code placement alone moves a timing by a few per cent; --variants times each one's four alignment\n"
            "variants, and a verdict then says when it lies within that spread\n");
}

// A plain bench has a report of scores and no rounds, so its output is that report as it stands
// between the context and the analysis, without table, ratio or verdict.
TEST(TextExporter, PlainBenchIsTheContextTheReportAndItsAnalysis)
{
    // RunsResult does this for the results it builds. This one is built by hand, and a separator
    // left in force by an earlier call would change how the figures are written.
    convert::SetDecimalSeparator('.');
    TBenchResult result;
    result.Context = QuietMachine();
    // Debug brings the warning under the context line, which QuietMachine's Release does not.
    result.Context.BuildType = "Debug";
    for (const char* line : {"ScaleDownJVXPas9a\t0\t20", "ScaleDownJVXPas9b\t4\t22", "ScaleDownJVXPas10a\t0\t7",
                             "ScaleDownJVXPas10c\t8\t8"})
        result.Report.Add(line);
    // Both calls read the report and put their findings into Fields, so the lines have to be added
    // first. No name occurs twice, which leaves Max spread without a figure. The variants give 2 /
    // 21 = 9.5 % for ScaleDownJVXPas9 and 1 / 7.5 = 13.3 % for ScaleDownJVXPas10, and the larger
    // one is also the overall figure.
    MaxSpread(result.Report, result.Fields);
    AlignmentSpread(result.Report, result.Fields);
    result.AlignmentPerImplementation = AlignmentSpreadPerImplementation(result.Report);
    EXPECT_EQ(Text(result),
              "context: Test CPU (4 logical CPUs), pinned to CPU 1, governor performance, Linux 6.1, GCC 12.2.0, Debug "
              "build, load 0.50, 2026-01-02T03:04:05+00:00\n"
              "warning: built as Debug, not Release: the times are not those of the optimised program\n"
              "\n"
              "ScaleDownJVXPas9a\t0\t20\n"
              "ScaleDownJVXPas9b\t4\t22\n"
              "ScaleDownJVXPas10a\t0\t7\n"
              "ScaleDownJVXPas10c\t8\t8\n"
              "\n"
              "Max spread [%]: - (no two results of one function)\n"
              "Function name: -\n"
              "Alignment spread [%]: 13.3 (ScaleDownJVXPas10a, ScaleDownJVXPas10c)\n"
              "Alignment spread per implementation [%]:\n"
              "  ScaleDownJVXPas9: 9.5 (ScaleDownJVXPas9a, ScaleDownJVXPas9b)\n"
              "  ScaleDownJVXPas10: 13.3 (ScaleDownJVXPas10a, ScaleDownJVXPas10c)\n");
}

// The verdict in a row is the paired change's. The three rows share one absolute change, already
// marked Slower, and differ in the paired part: absent for the baseline, Slower for the second,
// too few processes for the third.
TEST(TextExporter, CompareSidesWarningsTableAndWhatWasNotCompared)
{
    TCompareResult result;
    // The old side gets no context, which the head has to say in place of a machine's description.
    result.Old.File = "old.json";
    // The file name holds a sequence that clears a terminal's screen. Its escape character has to
    // come out as the text \x1B in both places that print the name, the head and the line of what
    // is only in the new file.
    result.New = {"new\x1b[2J.json", TSavedContext{QuietMachine(), {"built as Debug"}, {}}};
    TComparedImplementation compared{"ScaleDownJVXPas1", "ScaleDownJVXPas1", '0', 60, 60, {}, false, std::nullopt};
    compared.Change.OldMedian = 10;
    compared.Change.NewMedian = 12.5;
    compared.Change.Ratio = {1.25, {1.2, 1.3}, 0.95};
    // Too small for the column's four decimals, so the table prints <0.0001 and not a rounded
    // zero.
    compared.Change.Test.PValue = 0.00001;
    // The text table has no column for this: its -10 to +60 % appears nowhere in the expected
    // output, though the CSV has fields for it.
    compared.Change.ProcessRatio = statistics::TEstimate{1.25, {0.9, 1.6}, 0.95};
    compared.Change.Verdict = statistics::TVerdict::Slower;
    TPairedChange paired;
    // The floor column follows from this interval: half its width over the estimate, 0.15 / 1.25 =
    // 12.0 %.
    paired.Change = {1.25, {1.1, 1.4}, 0.95};
    paired.Verdict = statistics::TVerdict::Slower;
    paired.OldProcesses = paired.NewProcesses = 3;
    compared.Paired = paired;
    // Copied once the shared figures are set, so that a copy changes just what its row is about.
    // The baseline is copied from compared as well, and so stays free of the reason given to this
    // one.
    TComparedImplementation one = compared;
    one.Name = one.NewName = "ScaleDownJVXPas2";
    one.Paired->Verdict = statistics::TVerdict::TooFewProcesses;
    one.Paired->Reason = "one process in old.json: save results of bench --processes 3 or more";
    TComparedImplementation base = compared;
    base.Name = base.NewName = "ScaleDownJVXPas10";
    // The flag makes the row read baseline; the Slower that its copied Change still holds is not
    // printed.
    base.IsBaseline = true;
    base.Paired.reset();
    result.Comparison.Baseline = "ScaleDownJVXPas10";
    // The baseline is no comparison of its own: three rows make two comparisons, each at 100 - 5 /
    // 2 = 97.5 %.
    result.Comparison.Comparisons = 2;
    result.Comparison.Confidence = 0.975;
    result.Comparison.Compared = {base, compared, one};
    result.Comparison.OnlyInOld = {"A", "B"};
    result.Comparison.OnlyInNew = {"C\x07"};
    result.Comparison.WithoutRuns = {"D"};
    result.Comparison.Failed = {"E (old.json: boom)"};
    // The newline inside the second warning must not start a line of its own, so the output shows
    // it as \n.
    result.Comparison.Warnings = {"new: built as Debug",
                                  "another compiler (old GCC, new Clang\n): the change may come from it"};
    EXPECT_EQ(
        Text(result),
        "old: old.json (no context saved)\n"
        "new: new\\x1B[2J.json: Test CPU (4 logical CPUs), pinned to CPU 1, governor performance, Linux 6.1, GCC "
        "12.2.0, Release build, load 0.50, 2026-01-02T03:04:05+00:00\n"
        "warning: new: built as Debug\n"
        "warning: another compiler (old GCC, new Clang\\n): the change may come from it\n"
        "paired: each one's ratio to ScaleDownJVXPas10 in the same rounds, per process; the change of that ratio with "
        "Welch's t interval over the processes\n"
        "2 comparisons: Bonferroni, each paired interval at 97.5 % so that all hold together at 95 %\n"
        "\n"
        "name                old median ms  new median ms  change %  95 % interval             p   paired %  paired "
        "interval    floor %  verdict\n"
        "ScaleDownJVXPas10          10.000         12.500     +25.0  [+20.0, +30.0]      <0.0001          -  -         "
        "               -  baseline\n"
        "ScaleDownJVXPas1           10.000         12.500     +25.0  [+20.0, +30.0]      <0.0001      +25.0  [+10.0, "
        "+40.0]        12.0  slower\n"
        "ScaleDownJVXPas2           10.000         12.500     +25.0  [+20.0, +30.0]      <0.0001      +25.0  [+10.0, "
        "+40.0]        12.0  no mark: one process in old.json: save results of bench --processes 3 or more\n"
        "only in old.json: A, B\n"
        "only in new\\x1B[2J.json: C\\x07\n"
        "no runs to compare: D\n"
        "not compared, a run failed: E (old.json: boom)\n"
        "change % and p: of the absolute times, as context (a machine that is slower for one file moves them all); the "
        "mark is the paired change's; floor %: the smallest change it can tell apart\n");
}

// The outcomes cover three forms of a line: passed, failed with the facts of the case, and failed
// with nothing but a message.
TEST(TextExporter, DeepValidationHeaderOneLineEachAndTheCount)
{
    TDeepValidationResult result;
    result.Cases = 200;
    // The largest unsigned 64-bit value. It has to print in full, since the header tells the
    // reader to pass the same number back.
    result.Seed = 18446744073709551615ull;
    result.Jobs = 3;
    result.ElapsedSeconds = 1.234;
    // Nothing here says that the case was kept, so the line ends with the hint that --keep DIR
    // writes it.
    TDeepFailureFacts failure{4,
                              179,
                              175,
                              "8",
                              "1x1, factor 1",
                              "first difference at column 0, row 0",
                              "scaledown-cli scale X 1 X-case.ppm X-out.ppm",
                              "",
                              "X-case.ppm"};
    result.Outcomes = {{"ScaleDownJVXPas10", true, 200, std::nullopt, {}},
                       {"X", false, 3, failure, {}},
                       {"FixtureCrash", false, 0, std::nullopt, "crashed with SIGSEGV\x1b]0;"}};
    // The failing case is number 4 after 3 passed, so cases count from 1. The line gives both the
    // size that failed at first, 179x175 at factor 8, and the minimal case, whose factor 1 is the
    // one in the command.
    EXPECT_EQ(Text(result),
              "deep validation: 200 cases of seed 18446744073709551615 (--seed 18446744073709551615 repeats them), 3 "
              "threads\n"
              "ScaleDownJVXPas10: Passed 200 cases\n"
              "X: Failed on case 4 of seed 18446744073709551615, after 3 passed (179x175, factor 8); minimal case 1x1, "
              "factor 1; first difference at column 0, row 0; reproduce: scaledown-cli scale X 1 X-case.ppm X-out.ppm "
              "(--keep DIR writes X-case.ppm)\n"
              "FixtureCrash: Failed: crashed with SIGSEGV\\x1B]0;\n"
              "deep validation: 3 implementations, 1 passed, 2 failed, 1.23 s\n");
    // The first outcome is turned into a failure to show the other ending: with KeptCase set, the
    // --keep hint is gone. The count of passed cases comes from the outcome, not from the case
    // number, so the 200 it had before stays in the line. One outcome also makes the last line say
    // implementation in the singular.
    result.Outcomes.resize(1);
    result.Outcomes[0].Passed = false;
    result.Outcomes[0].Failure = failure;
    result.Outcomes[0].Failure->KeptCase = "kept/X-case.ppm";
    EXPECT_EQ(Text(result),
              "deep validation: 200 cases of seed 18446744073709551615 (--seed 18446744073709551615 repeats them), 3 "
              "threads\n"
              "ScaleDownJVXPas10: Failed on case 4 of seed 18446744073709551615, after 200 passed (179x175, factor 8); "
              "minimal case 1x1, factor 1; first difference at column 0, row 0; reproduce: scaledown-cli scale X 1 "
              "X-case.ppm X-out.ppm\n"
              "deep validation: 1 implementation, 0 passed, 1 failed, 1.23 s\n");
}

TEST(TextExporter, ADeepValidationShardNamesItsCasesAndHowToRepeatThem)
{
    TDeepValidationResult result;
    result.Cases = 2000;
    result.Seed = 7;
    result.Jobs = 4;
    result.ShardIndex = 2;
    result.ShardCount = 3;
    // FirstCase is the shard's first case and EndCase one past its last, so the header says 667 to
    // 1333, which is 667 cases. ShardIndex counts from 1 and is printed as it is. The command
    // repeats --cases too, since a shard is a part of that total.
    result.FirstCase = 667;
    result.EndCase = 1334;
    EXPECT_EQ(DeepValidationHeader(result),
              "deep validation: cases 667 to 1333 of the 2000 cases of seed 7 (shard 2 of 3; --seed 7 --cases 2000 "
              "--shard 2/3 repeats them), 4 threads\n");
}

// These texts are plain lines, and in the report and the list tabs part the fields. A tab or line
// end inside a message, path or file name therefore has to be escaped, or it would read as a new
// field or a new entry.
TEST(TextExporter, ValidationListAndScale)
{
    TValidationResult validation;
    validation.Report.Add("ScaleDownWQZPas1\t0\tFailed");
    validation.Report.Add("FixtureRaises\t8\tFailed");
    // Printed raw, the part after the line feed would look like a report line that says Passed;
    // escaped, it stays within the explanation.
    validation.Explanations = std::vector<std::string>{"FixtureRaises: raised: line\nforged\tFixtureRaises\t8\tPassed"};
    EXPECT_EQ(Text(validation),
              "ScaleDownWQZPas1\t0\tFailed\n"
              "FixtureRaises\t8\tFailed\n"
              "FixtureRaises: raised: line\\n"
              "forged\\tFixtureRaises\\t8\\tPassed\n");

    // The path is a last column for the entry that has one; the first entry has none and its line
    // ends after the tag.
    TListResult list{false, {{0, "ScaleDownWQZPas1", '0', {}, {}}, {11, "FixtureCorrect", '4', "/tmp/a\tb.so", {}}}};
    EXPECT_EQ(Text(list),
              "0\tScaleDownWQZPas1\t0\n"
              "11\tFixtureCorrect\t4\t/tmp/a\\tb.so\n");
    // With the flag set, the entry's last number, 60, is printed as a column of its own.
    TListResult variants{true, {{10, "ScaleDownJVXPas10d", 'C', {}, 60}}};
    EXPECT_EQ(Text(variants), "10\tScaleDownJVXPas10d\tC\t60\n");
    EXPECT_EQ(Text(TScaleResult{"in\r.ppm", 4, 4, "out.png", 2, 2, "ScaleDownJVXPas3", 2.5f}),
              "in\\r.ppm 4x4 -> out.png 2x2 (ScaleDownJVXPas3, factor 2.5)\n");
}

// Each line Expected holds appears in Text, whole, in that order.
void ExpectLines(const std::string& Text, const std::vector<std::string>& Expected)
{
    // A missing line leaves this position where it was, so the lines after it are still looked for
    // and a failure names just the line that was not found.
    std::size_t from = 0;
    for (const std::string& line : Expected) {
        // The added newline ties the match to the end of a line: a longer line that merely begins
        // with the expected text does not count.
        const std::size_t at = Text.find(line + "\n", from);
        EXPECT_NE(at, std::string::npos) << "missing: " << line << "\nin:\n" << Text;
        // The next search starts past this line's text but before its newline. What follows has to
        // stand further down, and a line expected twice needs two occurrences.
        if (at != std::string::npos)
            from = at + line.size();
    }
}

// The yardsticks stand above the main table as the cost and the limit of a run, and in the
// per-bitmap table as rows without interval or verdict. A call of the null takes 0.0005 ms against
// the limit's 0.0025, hence 0.20, and 40000 bytes in 0.5 us are 80 GB/s.
TEST(TextExporter, BenchRunsOfYourOwnBitmapsShowTheYardsticksPerBitmapAndNoScore)
{
    const std::string text = Text(YardstickResult());
    ExpectLines(text, {
                          "workload: 2 bitmaps of your own, each called twice per run: 100x100@2, 200x100@4",
                          "fixed cost of a run: 0.500 ms (the null implementation: the results allocated and first "
                          "touched, nothing computed)",
                          // 2 x (10000 + 20000) pixels x 4 bytes in 1 ms.
                          "read limit of a run: 1.000 ms (every source byte read once, one thread, 0.2 GB/s)",
                          "name               tag  runs      min ms   median ms      max ms  IQR % threads  x limit  "
                          "floor %  vs Fast (95 % interval)",
                          "Fast               0       7       2.000       2.000       2.000   0.0        -     2.00  "
                          "      -  baseline",
                          "Slow               4       7       4.000       4.000       4.000   0.0        -     4.00  "
                          "    0.0  2.00x slower [2.00, 2.00]",
                          "per bitmap (each bitmap in rounds of its own; times of one call):",
                          "bitmap         name                  ms/call  ns/px [interval]             GB/s  x limit  "
                          "vs Fast (98.75 % interval)",
                          // 0.005 ms for 10000 pixels, 40000 bytes in 5 us; the read limit takes 2.5 us.
                          "100x100@2      Fast                   0.0050  0.500 [0.500, 0.500]          8.0     2.00  "
                          "baseline",
                          "               Slow                   0.0100  1.000 [1.000, 1.000]          4.0     4.00  "
                          "too few rounds to judge: 2.00 [2.00, 2.00]",
                          "               (fixed cost)           0.0005  0.050                        80.0     0.20  ",
                          "               (read limit)           0.0025  0.250                        16.0        -  ",
                          "200x100@4      Fast                   0.0100  0.500 [0.500, 0.500]          8.0     2.00  "
                          "baseline",
                          "               Slow               refused: SrcRow out of range",
                      });
    // A workload of the user's has no scores, so no report lines and no spread analysis of them.
    EXPECT_EQ(text.find("score threads"), std::string::npos) << text;
    EXPECT_EQ(text.find("Max spread"), std::string::npos) << text;
    // Four intervals in the per-bitmap table: Fast's and Slow's time on the first bitmap, their
    // ratio, and Fast's time on the second (Slow refused it); each at 98.75 %, which seven rounds
    // cannot give a ratio.
    EXPECT_NE(text.find("4 intervals in the per-bitmap table"), std::string::npos) << text;
    EXPECT_NE(text.find("x limit: the time as a multiple of the read limit"), std::string::npos) << text;
}

// The flag swaps the gross columns of the text table for net ones, headings included, while the
// CSV gives both multiples side by side without it.
TEST(TextExporter, NetTimesAndTheNetMultipleTakeTheFixedCostOffEachRound)
{
    TBenchRunsResult result = YardstickResult();
    result.Net = true;
    ExpectLines(Text(result), {
                                  "name               tag  runs     min net  median net     max net  IQR % threads "
                                  "x lim net  floor %  vs Fast (95 % interval)",
                                  // (2 - 0.5) ms, and 1.5 of the read limit's 1 ms.
                                  "Fast               0       7       1.500       1.500       1.500   0.0        -     "
                                  "1.50        -  baseline",
                              });
}

// A sweep times each factor by itself, so the items' rounds are its result. The fixture still
// holds rounds of whole runs, and these must not be shown.
TEST(TextExporter, ASweepIsTheCostCurveWithoutAWholeRun)
{
    TBenchRunsResult result = YardstickResult(TWorkloadKind::Sweep);
    const std::string text = Text(result);
    EXPECT_NE(text.find("cost curve (each factor in rounds of its own; times of one call):\n"), std::string::npos)
        << text;
    // The text searched for repeats the exact spacing of the whole-run table's heading, so the two
    // have to change together for this check to keep its point.
    EXPECT_EQ(text.find("median ms      max ms"), std::string::npos) << "a sweep has no table of whole runs";
    // Without whole runs there is no cost or limit of a run to state at the top; this line points
    // to the rows of each factor instead.
    EXPECT_NE(text.find("fixed cost and read limit: per factor, in the table"), std::string::npos) << text;
}

// The rounds per bitmap are in the result from the start. PerBitmap is all that changes between
// the first and the last check, so the flag alone decides whether their table is printed.
TEST(TextExporter, TheBenchmarkSetShowsItsPerBitmapTableOnlyWhenAskedFor)
{
    TBenchRunsResult result = YardstickResult(TWorkloadKind::BenchmarkSet);
    EXPECT_EQ(Text(result).find("per bitmap ("), std::string::npos);
    EXPECT_NE(Text(result).find("Max spread"), std::string::npos) << "the score's runs keep their report";
    result.PerBitmap = true;
    EXPECT_NE(Text(result).find("per bitmap ("), std::string::npos);
}

}  // namespace
