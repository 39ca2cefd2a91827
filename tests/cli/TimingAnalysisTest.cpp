/*
 * Checks the path from measured rounds to what the user reads: SummarizeTimings takes the results
 * of one or more processes, picks or accepts a baseline and pairs the rounds, and DescribeVerdict
 * puts each ratio into words. The same summary is written with TimingToJson and read back with
 * ReadTimingJson, along with the machine's context and its warnings. Scores are times, so lower is
 * faster, and they are made up so that the expected ratios can be worked out by hand.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/JsonOutput.h"
#include "cli/TimingAnalysis.h"
#include "cli/TimingOutput.h"
#include "context/MachineContext.h"
#include "platform/Exception.h"

namespace {

// Builds one implementation's result in one process. A non-empty error marks it as failed,
// whatever scores it has.
TTimingResult Result(const std::string& Name, std::vector<double> Scores, std::string Error = {})
{
    TTimingResult result;
    result.Name = Name;
    result.Scores = std::move(Scores);
    result.Error = std::move(Error);
    return result;
}

TEST(SummarizeTimings, PairsTheRoundsWithTheFastestAsBaseline)
{
    // B is the fastest by median. A takes twice B's time in every round however the round went:
    // every paired ratio is 2, so the interval is exactly [2, 2]. C's rounds are 1.6 and 0.8 of
    // B's, alternately: six ratios give the whole range as the interval, which holds 1.
    const auto summary = SummarizeTimings({{Result("A", {2, 8, 4, 6, 10, 2}), Result("B", {1, 4, 2, 3, 5, 1}),
                                            Result("C", {1.6, 3.2, 3.2, 2.4, 8, 0.8})}});
    // The medians are 5 for A, 2.5 for B and 2.8 for C, and the baseline is the index of the
    // lowest. An assertion, because the verdicts below mean nothing against another baseline.
    ASSERT_EQ(summary.Baseline, 1);
    EXPECT_TRUE(summary.Implementations[1].IsBaseline);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[1]), "baseline");
    ASSERT_TRUE(summary.Implementations[0].Ratio);
    EXPECT_DOUBLE_EQ(summary.Implementations[0].Ratio->Ratio.Value, 2);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[0]), "2.00x slower [2.00, 2.00]");
    // C's median is above B's, but its interval runs from 0.8 to 1.6 and so holds 1: the verdict
    // follows the interval, not the medians.
    EXPECT_EQ(summary.Implementations[2].Ratio->Verdict, statistics::TVerdict::NoClearDifference);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[2]), "no clear difference [0.80, 1.60]");
}

TEST(SummarizeTimings, AFailedImplementationGetsNoRatioAndAGivenBaselineIsKept)
{
    const std::vector<double> two(6, 2), one(6, 1);
    // The final 0 names A as the baseline by index, though C is twice as fast.
    const auto summary =
        SummarizeTimings({{Result("A", two), Result("B", {4}, "Destination Bitmap to small"), Result("C", one)}}, 0);
    EXPECT_EQ(summary.Baseline, 0);
    EXPECT_FALSE(summary.Implementations[1].Ratio);
    EXPECT_EQ(summary.Implementations[1].Error, "Destination Bitmap to small");
    EXPECT_EQ(DescribeVerdict(summary.Implementations[1]), "-");
    // C's ratio to A is 1 / 2. Below 1 it is worded the other way round, as the factor by which C
    // is faster.
    EXPECT_EQ(DescribeVerdict(summary.Implementations[2]), "2.00x faster [2.00, 2.00]");

    // Chosen by default, the baseline is never one that failed, however fast its few runs were:
    // the others would have nothing to be paired with.
    const auto byDefault =
        SummarizeTimings({{Result("A", two), Result("B", {0.5}, "Destination Bitmap to small"), Result("C", one)}});
    // B's 0.5 is the lowest score, but B failed, so the choice falls on C, index 2, with its
    // median of 1.
    EXPECT_EQ(byDefault.Baseline, 2);
    EXPECT_EQ(DescribeVerdict(byDefault.Implementations[0]), "2.00x slower [2.00, 2.00]");

    const auto nothing = SummarizeTimings({{Result("A", {}, "failed"), Result("B", {}, "failed")}});
    // With no implementation to choose, the baseline is -1, which must be checked for before it is
    // used as an index.
    EXPECT_EQ(nothing.Baseline, -1);
}

TEST(SummarizeTimings, RatiosPairRoundsWithinEachProcessAndSplitTheirVariance)
{
    // Process one: A is 2x B in every round; process two: 4x. The rounds agree within each
    // process, so all of the variation lies between the processes.
    const auto summary =
        SummarizeTimings({{Result("A", {2, 4}), Result("B", {1, 2})}, {Result("A", {8, 12}), Result("B", {2, 3})}});
    EXPECT_EQ(summary.Processes, 2);
    EXPECT_EQ(summary.Implementations[0].AllScores(), (std::vector<double>{2, 4, 8, 12}));
    const auto& ratio = *summary.Implementations[0].Ratio;
    EXPECT_TRUE(ratio.Bootstrapped);
    // The value lies midway between the two processes' ratios, and the interval reaches from one
    // to the other. With only four rounds but two processes, the spread between processes decides
    // how wide it is.
    EXPECT_DOUBLE_EQ(ratio.Ratio.Value, 3);
    EXPECT_DOUBLE_EQ(ratio.Ratio.Interval.Low, 2);
    EXPECT_DOUBLE_EQ(ratio.Ratio.Interval.High, 4);
    EXPECT_DOUBLE_EQ(ratio.LogVariance.BetweenShare, 1);

    // The second process has B where the first has A. Results are matched across processes by
    // place and name, so such lists are refused instead of pooled.
    EXPECT_THROW(SummarizeTimings({{Result("A", {1})}, {Result("B", {1})}}), std::invalid_argument);
}

TEST(SummarizeTimings, SaysWhenADifferenceIsWithinTheCodePlacementSpread)
{
    // JVXPas10's variants a and b have medians 100 and 108 (spread 8 / 104 = 7.7 %); JVXPas9 runs
    // 1.05 times JVXPas10 in every round: within the spread. JVXPas1 at 1.2 times is not.
    const std::vector<double> base(6, 100), nine(6, 105), one(6, 120), a(6, 100), b(6, 108);
    // The baseline is given as 0 because JVXPas10 and its variant a tie at a median of 100.
    const auto summary = SummarizeTimings(
        {{Result("ScaleDownJVXPas10", base), Result("ScaleDownJVXPas10a", a), Result("ScaleDownJVXPas10b", b),
          Result("ScaleDownJVXPas9", nine), Result("ScaleDownJVXPas1", one)}},
        0);
    const auto& within = summary.Implementations[3];
    EXPECT_NEAR(within.PlacementSpreadPercent, 800.0 / 104.0, 1e-9);
    // The difference is 5 %, less than the 7.7 % that moving the code of one implementation can
    // make. The verdict keeps its ratio and only gains the remark.
    EXPECT_TRUE(within.WithinPlacementSpread);
    EXPECT_EQ(DescribeVerdict(within), "1.05x slower [1.05, 1.05], within code-placement spread (7.7 %)");
    // A difference of 20 % is beyond the 7.7 %, so the verdict carries no remark.
    EXPECT_FALSE(summary.Implementations[4].WithinPlacementSpread);
    EXPECT_EQ(DescribeVerdict(summary.Implementations[4]), "1.20x slower [1.20, 1.20]");
    // A variant's own spread is its implementation's: 10b against the baseline 10.
    EXPECT_NEAR(summary.Implementations[2].PlacementSpreadPercent, 800.0 / 104.0, 1e-9);
}

TEST(PooledResults, OneListOfRunsPerImplementation)
{
    // The processes may have different numbers of rounds. Their scores are joined in process
    // order, here 1, 2 and then 3.
    const auto summary = SummarizeTimings({{Result("A", {1, 2})}, {Result("A", {3})}});
    const auto pooled = PooledResults(summary);
    ASSERT_EQ(pooled.size(), 1u);
    EXPECT_EQ(pooled[0].Name, "A");
    EXPECT_EQ(pooled[0].Scores, (std::vector<double>{1, 2, 3}));
}

TEST(TimingJson, ReadsBackTheRunsOfEveryProcess)
{
    // B fails in the first process and has no runs in the second. Its empty list must survive the
    // round trip, or the second process would come back with one implementation fewer.
    const auto summary =
        SummarizeTimings({{Result("A", {3, 6}), Result("B", {1.5, 3}, "boom")}, {Result("A", {9}), Result("B", {})}});
    TMachineContext context;
    context.PinnedCpu = 3;
    const QByteArray bytes = QJsonDocument(TimingToJson(summary, 2, context)).toJson();
    const TSavedTiming saved = ReadTimingJson(bytes);
    // A missing field would read as 0, so the CPU is one other than 0.
    EXPECT_EQ(saved.Context.value("pinned_cpu").toInt(), 3);
    ASSERT_EQ(saved.Implementations.size(), 2u);
    // Scores of 3 are 10 ms (score = seconds x 300).
    EXPECT_EQ(saved.Implementations[0].ProcessMs, (std::vector<std::vector<double>>{{10, 20}, {30}}));
    EXPECT_EQ(saved.Implementations[1].Error, "boom");
    const auto processes = ToProcessResults(saved);
    ASSERT_EQ(processes.size(), 2u);
    // Index 1, 0 is A in the second process: 9 was saved as 30 ms and comes back as 9, but for
    // rounding.
    EXPECT_NEAR(processes[1][0].Scores.at(0), 9, 1e-12);
    EXPECT_EQ(processes[0][1].Name, "B");
}

TEST(TimingJson, SaysWhatIsWrongWithAFileThatIsNoResult)
{
    struct TCase {
        const char* json;
        const char* message;
    };
    // Each text goes wrong at one step further in: the document, its list, an entry's name, its
    // runs and their values. The message names the implementation as soon as its name is known.
    const TCase cases[] = {
        {"[1, 2]", "the JSON is not an object"},
        {"{\"runs\": 3}", "no \"implementations\" list"},
        {"{\"implementations\": [{\"runs_ms\": [1]}]}", "an implementation without a name"},
        {"{\"implementations\": [{\"name\": \"A\"}]}", "A: no run times (\"runs_ms\")"},
        {"{\"implementations\": [{\"name\": \"A\", \"runs_ms\": [1, -2]}]}",
         "A: a run time that is not a number of milliseconds"},
        {"{\"implementations\": [{\"name\": \"A\", \"process_runs_ms\": 5}]}", "A: \"process_runs_ms\" is not a list"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            ReadTimingJson(c.json);
            FAIL() << "accepted";
        } catch (const Exception& error) {
            // The exact text matters, since it is what tells the user which file content was
            // refused and why.
            EXPECT_EQ(error.Message(), std::string("not a saved bench --runs --json result: ") + c.message);
        }
    }
}

// A machine that skews everything: a Debug build, the powersave governor, a load of 9 on 4
// processors, no pinning.
TMachineContext SkewingMachine()
{
    TMachineContext context;
    context.CpuModel = "Test CPU";
    context.LogicalCpus = 4;
    context.Governor = "powersave";
    context.Kernel = "Linux 6.1";
    context.Compiler = "GCC 12.2.0";
    context.BuildType = "Debug";
    context.LoadAverage = 9.0;
    // A fixed time, so that the header can be compared as a whole string.
    context.DateTime = "2026-01-02T03:04:05+00:00";
    return context;
}

// In the order in which the warnings are given: the tests compare them by position and build the
// expected header from them in this order.
const char* const kSkewWarnings[] = {
    "built as Debug, not Release: the times are not those of the optimised program",
    "frequency governor powersave, not performance: the clock may change during the runs",
    "load average 9.00 above the 4 logical CPUs: other work competes for the processors",
    "not pinned to one CPU (--pin CPU): the scheduler may move the runs between processors",
};

TEST(ContextJson, CarriesEveryFieldAndTheWarningsAndReadsBack)
{
    TMachineContext context = SkewingMachine();
    const QJsonObject object = ContextToJson(context);
    EXPECT_EQ(object.value("cpu_model").toString(), "Test CPU");
    EXPECT_EQ(object.value("logical_cpus").toInt(-1), 4);
    // Not pinned is written as null. An absent key would fail here, as isNull is false for an
    // undefined value.
    EXPECT_TRUE(object.value("pinned_cpu").isNull());
    EXPECT_EQ(object.value("governor").toString(), "powersave");
    EXPECT_EQ(object.value("kernel").toString(), "Linux 6.1");
    EXPECT_EQ(object.value("compiler").toString(), "GCC 12.2.0");
    EXPECT_EQ(object.value("build_type").toString(), "Debug");
    // The type is checked apart from the value, because the load is optional and may also be null.
    EXPECT_TRUE(object.value("load_average").isDouble());
    EXPECT_EQ(object.value("load_average").toDouble(), 9.0);
    EXPECT_EQ(object.value("date_time").toString(), "2026-01-02T03:04:05+00:00");
    const QJsonArray warnings = object.value("warnings").toArray();
    ASSERT_EQ(warnings.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(warnings.at(i).toString().toStdString(), kSkewWarnings[i]);
    // Nine fields of the machine and the list of warnings. A field added to the JSON fails here
    // until it gets its own check above.
    EXPECT_EQ(object.size(), 10) << "a field without a check here";

    const TMachineContext back = ContextFromJson(object);
    EXPECT_EQ(DescribeContext(back), DescribeContext(context));
    // Turns both optional fields round, the CPU now set and the load now missing, so that each is
    // tested with and without a value.
    context.PinnedCpu = 2;
    context.LoadAverage.reset();
    const QJsonObject pinned = ContextToJson(context);
    EXPECT_EQ(pinned.value("pinned_cpu").toInt(-1), 2);
    EXPECT_TRUE(pinned.value("load_average").isNull());
    EXPECT_EQ(ContextFromJson(pinned).PinnedCpu, 2);
    EXPECT_FALSE(ContextFromJson(pinned).LoadAverage.has_value());
}

TEST(ContextHeader, TheContextLineThenEachWarningOnceThenABlankLine)
{
    std::string expected = "context: " + DescribeContext(SkewingMachine()) + "\n";
    for (const char* warning : kSkewWarnings) expected += std::string("warning: ") + warning + "\n";
    EXPECT_EQ(ContextHeader(SkewingMachine()), expected + "\n");

    // Each of the four changes takes away the cause of one warning, the load by falling from 9 to
    // 0.5, below the 4 processors. What is left is the context line and the blank line.
    TMachineContext quiet = SkewingMachine();
    quiet.BuildType = "Release";
    quiet.Governor = "performance";
    quiet.LoadAverage = 0.5;
    quiet.PinnedCpu = 1;
    EXPECT_EQ(ContextHeader(quiet),
              "context: Test CPU (4 logical CPUs), pinned to CPU 1, governor performance, Linux "
              "6.1, GCC 12.2.0, Release build, load 0.50, 2026-01-02T03:04:05+00:00\n\n");
}

TEST(TimingJson, StartsWithTheContextOfTheMeasurement)
{
    const auto summary = SummarizeTimings({{Result("A", {3, 6})}});
    const QJsonObject document = TimingToJson(summary, 2, SkewingMachine());
    EXPECT_EQ(document.value("context").toObject(), ContextToJson(SkewingMachine()));
    EXPECT_TRUE(document.value("pinned_cpu").isNull());
    // The context read back is the JSON object as it was written, warnings included, so the two
    // can be compared as a whole.
    EXPECT_EQ(ReadTimingJson(QJsonDocument(document).toJson()).Context, ContextToJson(SkewingMachine()));
}

}  // namespace
