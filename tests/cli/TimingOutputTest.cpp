/*
 * Checks that bench timings, and the machine context they were taken in, survive being written as
 * JSON and read back, that a JSON text which is no such result is refused with a message naming
 * what is wrong, and that the text header gives the context and its warnings. Made-up scores go
 * through SummarizeTimings and TimingToJson to bytes, then through ReadTimingJson and
 * ToProcessResults back to scores. The context tests share SkewingMachine and kSkewWarnings, which
 * belong together: a change to one has to be followed in the other.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonDocument>
#include <stdexcept>
#include <string>
#include <vector>

#include "cli/JsonOutput.h"
#include "cli/TimingOutput.h"
#include "context/MachineContext.h"
#include "platform/Exception.h"
#include "timing/TimingAnalysis.h"

namespace {

TTimingResult Result(const std::string& Name, std::vector<double> Scores, std::string Error = {})
{
    TTimingResult result;
    result.Name = Name;
    result.Scores = std::move(Scores);
    result.Error = std::move(Error);
    return result;
}

TEST(TimingJson, ReadsBackTheRunsOfEveryProcess)
{
    // The outer list holds the processes, the inner ones the implementations each process timed. B
    // has runs as well as an error in the first process and no runs in the second, so failed and
    // empty results take the same path as good ones.
    const auto summary =
        SummarizeTimings({{Result("A", {3, 6}), Result("B", {1.5, 3}, "boom")}, {Result("A", {9}), Result("B", {})}});
    TMachineContext context;
    context.PinnedCpu = 3;
    const QByteArray bytes = QJsonDocument(TimingToJson(summary, 2, context)).toJson();
    const TSavedTiming saved = ReadTimingJson(bytes);
    EXPECT_EQ(saved.Context.value("pinned_cpu").toInt(), 3);
    // The saved form is ordered by implementation, then process, then run: A has {10, 20} from the
    // first process and {30} from the second.
    ASSERT_EQ(saved.Implementations.size(), 2u);
    // Scores of 3 are 10 ms (score = seconds x 300).
    EXPECT_EQ(saved.Implementations[0].ProcessMs, (std::vector<std::vector<double>>{{10, 20}, {30}}));
    EXPECT_EQ(saved.Implementations[1].Error, "boom");
    const auto processes = ToProcessResults(saved);
    ASSERT_EQ(processes.size(), 2u);
    // Here the process comes first again. 30 ms is 0.03 s, and 0.03 x 300 gives back the score 9;
    // the way through milliseconds is floating point, hence the tolerance.
    EXPECT_NEAR(processes[1][0].Scores.at(0), 9, 1e-12);
    EXPECT_EQ(processes[0][1].Name, "B");
}

TEST(TimingJson, SaysWhatIsWrongWithAFileThatIsNoResult)
{
    struct TCase {
        const char* json;
        const char* message;
    };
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
            // FAIL returns from the test, so a text that is wrongly accepted ends the loop and the
            // cases after it are not tried.
            FAIL() << "accepted";
        } catch (const Exception& error) {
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
    context.DateTime = "2026-01-02T03:04:05+00:00";
    return context;
}

// The order counts: the JSON test compares by index and the header test joins them in this
// sequence. The texts carry SkewingMachine's values, such as its load of 9 written as 9.00.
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
    // An absent key would read as undefined, not null, so this also requires the key to be written
    // for an unpinned run.
    EXPECT_TRUE(object.value("pinned_cpu").isNull());
    EXPECT_EQ(object.value("governor").toString(), "powersave");
    EXPECT_EQ(object.value("kernel").toString(), "Linux 6.1");
    EXPECT_EQ(object.value("compiler").toString(), "GCC 12.2.0");
    EXPECT_EQ(object.value("build_type").toString(), "Debug");
    EXPECT_TRUE(object.value("load_average").isDouble());
    EXPECT_EQ(object.value("load_average").toDouble(), 9.0);
    EXPECT_EQ(object.value("date_time").toString(), "2026-01-02T03:04:05+00:00");
    const QJsonArray warnings = object.value("warnings").toArray();
    ASSERT_EQ(warnings.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(warnings.at(i).toString().toStdString(), kSkewWarnings[i]);
    // Nine fields and the warnings make ten. A field added to the JSON fails here until it gets a
    // check above and the count is raised.
    EXPECT_EQ(object.size(), 10) << "a field without a check here";

    const TMachineContext back = ContextFromJson(object);
    EXPECT_EQ(DescribeContext(back), DescribeContext(context));
    context.PinnedCpu = 2;
    // An empty load average has to come out as null and come back as empty, not as a load of 0.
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

    // Each of the four causes is taken away, the load by 0.5 being below the 4 processors, so the
    // context line is followed directly by the blank line.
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
    EXPECT_EQ(ReadTimingJson(QJsonDocument(document).toJson()).Context, ContextToJson(SkewingMachine()));
}

}  // namespace
