/*
 * Saves timing results through the JSON exporter and reads them back with ReadSavedTiming, then
 * turns the milliseconds of the file into scores again with ToProcessResults. Hand-written texts
 * stand in for files of earlier schema versions and for files that must be refused. The exporter
 * and the reader have to change together: a field renamed in one of them breaks the round trip
 * here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/SavedResult.h"
#include "context/MachineContext.h"
#include "export/Exporter.h"
#include "platform/Exception.h"
#include "timing/RunAnalysis.h"

namespace {

TTimingResult Result(const std::string& Name, std::vector<double> Scores, std::string Error = {})
{
    TTimingResult result;
    result.Name = Name;
    result.Scores = std::move(Scores);
    result.Error = std::move(Error);
    return result;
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

// The outer list holds the processes, the inner one each process's implementations in the same
// order. AnalyseRuns chooses the baseline, since none is given.
std::string SavedJson(const std::vector<std::vector<TTimingResult>>& Processes, const TMachineContext& Context)
{
    return Render(TFormat::Json, TBenchRunsResult{Context, 2, AnalyseRuns(Processes), std::nullopt, 0});
}

TEST(SavedTiming, ReadsBackTheRunsOfEveryProcessAndTheContextTheExporterWrote)
{
    TMachineContext context = SkewingMachine();
    context.AllowedCpus = {0, 1};
    // Thread count 3 is set by hand so that it can be told from the default when read back.
    TTimingResult threaded = Result("A", {3, 6});
    threaded.Threads = 3;
    // B has the shorter times but ends with an error, so A is the baseline. In the second process
    // B has no runs at all, and yet keeps its place in the list.
    const TSavedTiming saved = ReadSavedTiming(
        SavedJson({{threaded, Result("B", {1.5, 3}, "boom")}, {Result("A", {9}), Result("B", {})}}, context));
    EXPECT_EQ(saved.SchemaVersion, 3);
    EXPECT_EQ(saved.Workload, "benchmark set");
    EXPECT_EQ(saved.Baseline, "A");
    EXPECT_EQ(saved.Implementations[0].Threads, 3);
    ASSERT_TRUE(saved.Context);
    EXPECT_EQ(DescribeContext(saved.Context->Context), DescribeContext(context));
    EXPECT_EQ(saved.Context->Warnings, ContextWarnings(context));
    // Facts are kept as text, whatever their type in the JSON: the number 4 becomes "4".
    EXPECT_EQ(saved.Context->Facts.at("logical_cpus"), "4");
    EXPECT_EQ(saved.Context->Facts.at("build_type"), "Debug");
    ASSERT_EQ(saved.Implementations.size(), 2u);
    // Scores of 3 are 10 ms (score = seconds x 300).
    EXPECT_EQ(saved.Implementations[0].ProcessMs, (std::vector<std::vector<double>>{{10, 20}, {30}}));
    EXPECT_EQ(saved.Implementations[1].Error, "boom");
    const auto processes = ToProcessResults(saved);
    ASSERT_EQ(processes.size(), 2u);
    // The way back from the file: 30 ms x 300 / 1000 = 9. Compared with a tolerance because both
    // conversions may round.
    EXPECT_NEAR(processes[1][0].Scores.at(0), 9, 1e-12);
    EXPECT_EQ(processes[0][1].Name, "B");
}

TEST(SavedTiming, AWorkloadOfTheUsersIsNamedByItsBitmaps)
{
    TBenchRunsResult result{SkewingMachine(), 2, AnalyseRuns({{Result("A", {3, 6})}}), std::nullopt, 0};
    result.Workload = TWorkloadKind::Sweep;
    result.Items = {{400, 300, 2.0f, {}, 0}, {400, 300, 3.5f, {}, 0}};
    // Each bitmap is named as width x height @ scale, and a whole scale loses its decimals: 2.0
    // gives "@2", 3.5 gives "@3.5".
    EXPECT_EQ(ReadSavedTiming(Render(TFormat::Json, result)).Workload, "sweep: 400x300@2, 400x300@3.5");
}

TEST(SavedTiming, ReadsEveryVersionAndAFileWithoutOneAsTheFirst)
{
    // As results were saved before they carried a version.
    const TSavedTiming unversioned = ReadSavedTiming(
        "{\"context\": {\"cpu_model\": \"X\"}, \"implementations\": [{\"name\": \"A\", \"runs_ms\": [1, 2]}]}");
    EXPECT_EQ(unversioned.SchemaVersion, 1);
    // The flat "runs_ms" list counts as the runs of a single process.
    EXPECT_EQ(unversioned.Implementations.at(0).ProcessMs, (std::vector<std::vector<double>>{{1, 2}}));
    EXPECT_EQ(unversioned.Context->Facts.count("compiler"), 0u) << "a fact the file lacks is not compared";
    EXPECT_EQ(ReadSavedTiming("{\"schema_version\": 1, \"implementations\": []}").SchemaVersion, 1);
    // An empty context is no context.
    EXPECT_FALSE(ReadSavedTiming("{\"context\": {}, \"implementations\": []}").Context);
}

TEST(SavedTiming, SaysWhatIsWrongWithAFileThatIsNoResult)
{
    struct TCase {
        const char* json;
        const char* message;
    };
    // The cases without a version are read as version 1, so they reach the checks of the
    // implementations without needing a workload. Version 3 does need one, and is refused for that
    // before its empty list matters.
    const TCase cases[] = {
        {"[1, 2]", "the JSON is not an object"},
        {"{\"runs\": 3}", "no \"implementations\" list"},
        {"{\"implementations\": [{\"runs_ms\": [1]}]}", "an implementation without a name"},
        {"{\"implementations\": [{\"name\": \"A\"}]}", "A: no run times (\"runs_ms\")"},
        {"{\"implementations\": [{\"name\": \"A\", \"runs_ms\": [1, -2]}]}",
         "A: a run time that is not a number of milliseconds"},
        {"{\"implementations\": [{\"name\": \"A\", \"process_runs_ms\": 5}]}", "A: \"process_runs_ms\" is not a list"},
        {"{\"schema_version\": 4, \"implementations\": []}", "it is of schema version 4; this program reads up to 3"},
        {"{\"schema_version\": 3, \"implementations\": []}", "no \"workload\" with its kind"},
        {"{\"schema_version\": \"1\", \"implementations\": []}", "\"schema_version\" is not a whole number from 1"},
        {"{\"schema_version\": 1.5, \"implementations\": []}", "\"schema_version\" is not a whole number from 1"},
        {"{\"schema_version\": 0, \"implementations\": []}", "\"schema_version\" is not a whole number from 1"},
    };
    // The whole message is compared, prefix included, and the trace names the JSON that was being
    // read. If nothing is thrown, FAIL ends the test at that case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        try {
            ReadSavedTiming(c.json);
            FAIL() << "accepted";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), std::string("not a saved bench --runs --json result: ") + c.message);
        }
    }
}

}  // namespace
