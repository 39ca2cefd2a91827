#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "MachineContext.h"

namespace {

namespace fs = std::filesystem;

TEST(CpuModel, TakesTheFirstModelNameOrTheBoardsName)
{
    EXPECT_EQ(CpuModelFromCpuInfo("processor\t: 0\nvendor_id\t: GenuineIntel\nmodel name\t: Intel(R) Xeon(R) "
                                  "CPU @ 2.20GHz\n\nprocessor\t: 1\nmodel name\t: Other\n"),
              "Intel(R) Xeon(R) CPU @ 2.20GHz");
    EXPECT_EQ(CpuModelFromCpuInfo("processor : 0\nBogoMIPS : 50.00\n\nHardware : BCM2835\n"), "BCM2835");
    EXPECT_EQ(CpuModelFromCpuInfo("processor : 0\nmodel name :\n"), "unknown");
    EXPECT_EQ(CpuModelFromCpuInfo(""), "unknown");
}

class GovernorTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        Root = fs::temp_directory_path() / ("governors-" + std::to_string(::getpid()));
        fs::remove_all(Root);
        fs::create_directories(Root / "cpufreq");  // not a processor: must be passed over
    }
    void TearDown() override { fs::remove_all(Root); }
    void SetGovernor(int Cpu, const std::string& Governor)
    {
        const fs::path folder = Root / ("cpu" + std::to_string(Cpu)) / "cpufreq";
        fs::create_directories(folder);
        std::ofstream(folder / "scaling_governor") << Governor << "\n";
    }
    fs::path Root;
};

TEST_F(GovernorTree, OneSharedGovernorMixedOnesOrThePinnedProcessorsOwn)
{
    EXPECT_EQ(ReadGovernor(Root.string(), std::nullopt), "unknown");
    SetGovernor(0, "performance");
    SetGovernor(1, "performance");
    SetGovernor(11, "performance");
    EXPECT_EQ(ReadGovernor(Root.string(), std::nullopt), "performance");
    SetGovernor(3, "powersave");
    EXPECT_EQ(ReadGovernor(Root.string(), std::nullopt), "mixed (performance, powersave)");
    EXPECT_EQ(ReadGovernor(Root.string(), 3), "powersave");
    EXPECT_EQ(ReadGovernor(Root.string(), 7), "unknown");
}

TEST(ContextWarnings, OneForEachThingThatSkewsAMeasurement)
{
    TMachineContext quiet;
    quiet.LogicalCpus = 8;
    quiet.PinnedCpu = 2;
    quiet.Governor = "performance";
    quiet.BuildType = "Release";
    quiet.LoadAverage = 7.9;
    EXPECT_TRUE(ContextWarnings(quiet).empty());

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
    EXPECT_EQ(context.BuildType, EXPECTED_BUILD_TYPE);
    EXPECT_FALSE(context.Compiler.empty());
    EXPECT_TRUE(context.LoadAverage.has_value());
    EXPECT_TRUE(std::regex_match(context.DateTime, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d)")))
        << context.DateTime;
    EXPECT_NE(DescribeContext(context).find(context.CpuModel), std::string::npos);
}

TEST(MachineContext, PinnedCpuIsTheOneProcessorTheProcessMayUse)
{
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    int first = 0;
    while (!CPU_ISSET(first, &saved)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const TMachineContext pinned = GatherMachineContext();
    ASSERT_EQ(::sched_setaffinity(0, sizeof saved, &saved), 0);
    EXPECT_EQ(pinned.PinnedCpu, first);
    EXPECT_NE(DescribeContext(pinned).find("pinned to CPU " + std::to_string(first)), std::string::npos);
    if (CPU_COUNT(&saved) > 1) {
        EXPECT_FALSE(GatherMachineContext().PinnedCpu.has_value());
    }
}

}  // namespace
