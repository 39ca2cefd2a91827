/*
 * Tests how the description of the measuring machine is read, worded and judged. The parsers are
 * given literal texts, and the governor reader a temporary folder tree. FakeMachine builds on that
 * tree and fills a TContextSources, which GatherMachineContext turns into a context for
 * DescribeContext and ContextWarnings. The last two tests use the real machine, and one of them
 * narrows the processor affinity for a moment and must put it back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "context/MachineContext.h"

namespace {

namespace fs = std::filesystem;

TEST(CpuModel, TakesTheFirstModelNameOrTheBoardsName)
{
    EXPECT_EQ(CpuModelFromCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) "
                                  "CPU @ 2.20GHz\n\nprocessor\t: 1\nmodel name\t: Other\n"),
              "Intel(R) Xeon(R) CPU @ 2.20GHz");
    // Without a "model name" line, the "Hardware" value is taken.
    EXPECT_EQ(CpuModelFromCpuInfo("processor : 0\nBogoMIPS : 50.00\n\nHardware : BCM2835\n"), "BCM2835");
    // A model name with nothing after the colon counts as none.
    EXPECT_EQ(CpuModelFromCpuInfo("processor : 0\nmodel name :\n"), "unknown");
    EXPECT_EQ(CpuModelFromCpuInfo(""), "unknown");
}

// Builds a folder of cpuN/cpufreq/scaling_governor files, laid out as Linux does under its cpu
// directory. The process id in the folder's name keeps test processes that run at the same time
// apart.
class GovernorTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = fs::temp_directory_path() / ("governors-" + std::to_string(::getpid()));
        // Clears what a run that ended before TearDown may have left under the same process id; a
        // folder that does not exist is no error.
        fs::remove_all(Root);
        fs::create_directories(Root / "cpufreq");  // not a processor: must be passed over
    }
    void TearDown() override { fs::remove_all(Root); }
    void SetGovernor(int Cpu, const std::string& Governor)
    {
        const fs::path folder = Root / ("cpu" + std::to_string(Cpu)) / "cpufreq";
        fs::create_directories(folder);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // anything reads it. The line end is written too, and the reader must drop it.
        std::ofstream(folder / "scaling_governor") << Governor << "\n";
    }
    fs::path Root;
};

TEST_F(GovernorTree, OneSharedGovernorMixedOnesOrThePinnedProcessorsOwn)
{
    // Only the "cpufreq" folder from SetUp exists here, with no processor beside it.
    EXPECT_EQ(ReadGovernor(Root.string(), std::nullopt), "unknown");
    SetGovernor(0, "performance");
    SetGovernor(1, "performance");
    SetGovernor(11, "performance");
    EXPECT_EQ(ReadGovernor(Root.string(), std::nullopt), "performance");
    SetGovernor(3, "powersave");
    // Four processors but two names: each governor is told once, however many processors use it.
    EXPECT_EQ(ReadGovernor(Root.string(), std::nullopt), "mixed (performance, powersave)");
    EXPECT_EQ(ReadGovernor(Root.string(), 3), "powersave");
    // There is no cpu7 folder. A pinned processor without a governor is unknown; the answer does
    // not fall back to the mixed one of the others.
    EXPECT_EQ(ReadGovernor(Root.string(), 7), "unknown");
}

// A machine of the test's own: a cpuinfo file, a cpu folder with governors, and answers for
// the rest, so that nothing depends on the machine the tests run on.
class FakeMachine : public GovernorTree {
protected:
    void SetUp() override
    {
        // Must come first: it empties and creates Root, into which the files below are written.
        GovernorTree::SetUp();
        std::ofstream(Root / "cpuinfo") << "processor\t: 0\nmodel name\t: Test CPU 9000\n\nprocessor\t: 1\n";
        SetGovernor(0, "powersave");
        SetGovernor(1, "powersave");
        SetGovernor(2, "performance");
        Sources.CpuInfoPath = (Root / "cpuinfo").string();
        Sources.CpuDirectory = Root.string();
        Sources.OnlineCpus = [] { return 3; };
        // Pinned and Load are read when the source is called, not here, so a test can change them
        // between two gatherings without setting the sources again.
        Sources.SoleAllowedCpu = [this] { return Pinned; };
        Sources.LoadAverage = [this] { return Load; };
        Sources.Kernel = [] { return std::string("Linux 9.9.9-test"); };
        Sources.DateTime = [] { return std::string("2030-01-02T03:04:05+01:00"); };
        Sources.Compiler = "GCC 99.1";
        Sources.BuildType = "Debug";
    }
    TContextSources Sources;
    std::optional<int> Pinned;
    std::optional<double> Load = 4.25;
};

TEST_F(FakeMachine, EveryFieldComesFromTheSourcesGiven)
{
    const TMachineContext context = GatherMachineContext(Sources);
    EXPECT_EQ(context.CpuModel, "Test CPU 9000");
    EXPECT_EQ(context.LogicalCpus, 3);
    EXPECT_FALSE(context.PinnedCpu.has_value());
    // Ordered by name, not by processor: CPUs 0 and 1 have powersave and CPU 2 performance, yet
    // performance comes first.
    EXPECT_EQ(context.Governor, "mixed (performance, powersave)");
    EXPECT_EQ(context.Kernel, "Linux 9.9.9-test");
    EXPECT_EQ(context.Compiler, "GCC 99.1");
    EXPECT_EQ(context.BuildType, "Debug");
    EXPECT_EQ(context.LoadAverage, 4.25);
    EXPECT_EQ(context.DateTime, "2030-01-02T03:04:05+01:00");
    EXPECT_EQ(DescribeContext(context),
              "Test CPU 9000 (3 logical CPUs), not pinned, governor mixed (performance, powersave), Linux 9.9.9-test, "
              "GCC 99.1, Debug build, load 4.25, 2030-01-02T03:04:05+01:00");
    // The Debug build, the mixed governors, a load of 4.25 above 3 CPUs, and no pinning.
    EXPECT_EQ(ContextWarnings(context).size(), 4u);

    // Pinned to CPU 2: its own governor, and nothing left to warn of but the build.
    Pinned = 2;
    // Below the 3 logical CPUs, so the load warning goes too.
    Load = 1.5;
    Sources.BuildType = "Release";
    const TMachineContext pinned = GatherMachineContext(Sources);
    EXPECT_EQ(pinned.PinnedCpu, 2);
    EXPECT_EQ(pinned.Governor, "performance");
    EXPECT_TRUE(ContextWarnings(pinned).empty());
    EXPECT_NE(DescribeContext(pinned).find(", pinned to CPU 2, governor performance, "), std::string::npos);
}

TEST_F(FakeMachine, SaysWhichProcessorsTheProcessMayUseWhenThatIsNotAll)
{
    // Two of the three online processors: the description names them in the place of "not pinned".
    // With all three allowed, below, it says "not pinned" again.
    Sources.AllowedCpus = [] { return std::vector<int>{0, 1}; };
    const TMachineContext some = GatherMachineContext(Sources);
    EXPECT_EQ(some.AllowedCpus, (std::vector<int>{0, 1}));
    EXPECT_NE(DescribeContext(some).find("(3 logical CPUs), may use 2 CPUs (0-1), governor"), std::string::npos);
    Sources.AllowedCpus = [] { return std::vector<int>{0, 1, 2}; };
    EXPECT_NE(DescribeContext(GatherMachineContext(Sources)).find("(3 logical CPUs), not pinned,"), std::string::npos);
}

TEST(CpuList, ReadAndWrittenAsTheKernelWritesThem)
{
    struct Case {
        const char* text;
        std::optional<std::vector<int>> cpus;
    };
    // The limit passed below is 1023, so "1024" is just past it. A list with one bad part is
    // refused whole: "1," does not give {1}. Accepted lists come back sorted and without repeats,
    // as "8,0-1,1" gives {0, 1, 8}.
    const Case cases[] = {
        {"3", std::vector<int>{3}},
        {"0-3,8", std::vector<int>{0, 1, 2, 3, 8}},
        {"8,0-1,1", std::vector<int>{0, 1, 8}},
        {"", std::nullopt},
        {"1,", std::nullopt},
        {"3-1", std::nullopt},
        {"a", std::nullopt},
        {"-1", std::nullopt},
        {"1024", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseCpuList(c.text, 1023), c.cpus);
    }
    // Two neighbours are already written as a range (10-11), while a lone 8 stays a number.
    EXPECT_EQ(FormatCpuList({0, 1, 2, 3, 8, 10, 11}), "0-3,8,10-11");
    EXPECT_EQ(FormatCpuList({5}), "5");
    // This does not read back: ParseCpuList refuses the empty text.
    EXPECT_EQ(FormatCpuList({}), "");
}

TEST(Threads, CountedFromTheStatusText)
{
    EXPECT_EQ(ThreadsFromStatus("Name:\tscaledown-cli\nThreads:\t4\nSigQ:\t0/1\n"), 4);
    // 0 stands for a count that could not be read; it cannot be mistaken for a real one, as a
    // running process has at least one thread.
    EXPECT_EQ(ThreadsFromStatus("Name:\tx\n"), 0);
    EXPECT_EQ(ThreadsFromStatus("Threads:\tmany\n"), 0);
    EXPECT_GE(CountThreadsOfThisProcess(), 1);
}

TEST_F(FakeMachine, WhatCannotBeReadIsUnknown)
{
    TContextSources nothing;
    // Both paths name entries missing from the test's own folder, and no other source is set.
    nothing.CpuInfoPath = (Root / "missing").string();
    nothing.CpuDirectory = (Root / "missing").string();
    const TMachineContext context = GatherMachineContext(nothing);
    EXPECT_EQ(context.CpuModel, "unknown");
    EXPECT_EQ(context.LogicalCpus, 0);
    EXPECT_EQ(context.Governor, "unknown");
    EXPECT_EQ(context.Kernel, "unknown");
    EXPECT_EQ(context.Compiler, "unknown");
    EXPECT_EQ(context.BuildType, "unknown");
    EXPECT_FALSE(context.LoadAverage.has_value());
    EXPECT_EQ(context.DateTime, "unknown");
    EXPECT_NE(DescribeContext(context).find("load unknown"), std::string::npos);
    // An unknown build is no Release build; nothing else is known to warn of but the pinning.
    const auto warnings = ContextWarnings(context);
    ASSERT_EQ(warnings.size(), 2u);
    // rfind with position 0 can match only at the start, so this checks the beginning of the text
    // and leaves the rest open.
    EXPECT_EQ(warnings[0].rfind("built as unknown, not Release", 0), 0u);
    EXPECT_EQ(warnings[1].rfind("not pinned to one CPU", 0), 0u);
}

TEST(ContextWarnings, OneForEachThingThatSkewsAMeasurement)
{
    // The base case without a warning. The cases below change copies of it, so each result comes
    // from the fields changed there.
    TMachineContext quiet;
    quiet.LogicalCpus = 8;
    quiet.PinnedCpu = 2;
    quiet.Governor = "performance";
    quiet.BuildType = "Release";
    // Just under one unit of load for each of the 8 CPUs; the warning needs more than 8.
    quiet.LoadAverage = 7.9;
    EXPECT_TRUE(ContextWarnings(quiet).empty());
    TMachineContext atOnePerCpu = quiet;
    atOnePerCpu.LoadAverage = 8.0;  // a full machine, not yet an overloaded one
    EXPECT_TRUE(ContextWarnings(atOnePerCpu).empty());

    TMachineContext unknownGovernor = quiet;
    unknownGovernor.Governor = "unknown";  // a machine without cpufreq: nothing known to warn of
    unknownGovernor.LoadAverage.reset();
    EXPECT_TRUE(ContextWarnings(unknownGovernor).empty());

    TMachineContext busy = quiet;
    busy.BuildType = "Debug";
    busy.Governor = "powersave";
    busy.LoadAverage = 8.5;
    busy.PinnedCpu.reset();
    const auto warnings = ContextWarnings(busy);
    // The order is part of what is checked: build, governor, load, pinning, whatever order the
    // fields were set in.
    ASSERT_EQ(warnings.size(), 4u);
    EXPECT_EQ(warnings[0], "built as Debug, not Release: the times are not those of the optimised program");
    EXPECT_EQ(warnings[1], "frequency governor powersave, not performance: the clock may change during the runs");
    EXPECT_EQ(warnings[2], "load average 8.50 above the 8 logical CPUs: other work competes for the processors");
    EXPECT_EQ(warnings[3], "not pinned to one CPU (--pin CPU): the scheduler may move the runs between processors");
}

TEST(MachineContext, GatheredFromThisMachineAndThisBuild)
{
    const TMachineContext context = GatherMachineContext();
    EXPECT_GT(context.LogicalCpus, 0);
    EXPECT_FALSE(context.CpuModel.empty());
    EXPECT_EQ(context.Kernel.rfind("Linux ", 0), 0u) << context.Kernel;
    // EXPECTED_BUILD_TYPE is a macro that must be defined when this test is compiled, and it has
    // to name the same build type as the code under test.
    EXPECT_EQ(context.BuildType, EXPECTED_BUILD_TYPE);
    EXPECT_FALSE(context.Compiler.empty());
    EXPECT_TRUE(context.LoadAverage.has_value());
    // The whole text must match: local time to the second with a numeric offset such as +01:00. A
    // "Z" for UTC would fail.
    EXPECT_THAT(context.DateTime,
                ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}[+-][0-9]{2}:[0-9]{2}"));
    EXPECT_NE(DescribeContext(context).find(context.CpuModel), std::string::npos);
}

TEST(MachineContext, PinnedCpuIsTheOneProcessorTheProcessMayUse)
{
    cpu_set_t saved;
    // Asserted, so that the affinity is not touched unless the old mask is at hand to restore.
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    // The first processor allowed, which need not be 0: a mask of {4, 5} gives 4. The search ends
    // because a running thread has at least one processor in its mask.
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const TMachineContext pinned = GatherMachineContext();
    // Restored before the results are checked, so that a failing check cannot leave the later
    // tests tied to one processor.
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(pinned.PinnedCpu, first);
    EXPECT_NE(DescribeContext(pinned).find("pinned to CPU " + std::to_string(first)), std::string::npos);
    // If the saved mask holds a single processor, the process is still pinned after the restore,
    // and this expectation would not hold.
    if (CPU_COUNT(&saved) > 1) {
        EXPECT_FALSE(GatherMachineContext().PinnedCpu.has_value());
    }
}

}  // namespace
