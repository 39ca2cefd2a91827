#pragma once

// What a timing depends on besides the code: the processor, where the process was allowed to
// run, the frequency governor, kernel, compiler, build type, load and time. Every result carries
// it, so that two saved results can be told apart by more than their numbers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct TMachineContext {
    std::string CpuModel = "unknown";
    int LogicalCpus = 0;           // online processors
    std::optional<int> PinnedCpu;  // the one processor the process may run on, if only one
    std::vector<int> AllowedCpus;  // the processors the process may run on, ascending; empty when unknown
    std::string Governor = "unknown";
    std::string Kernel = "unknown";     // system name and release
    std::string Compiler;               // name and version of the compiler that built this program
    std::string BuildType;              // CMAKE_BUILD_TYPE of this build
    std::optional<double> LoadAverage;  // over the last minute
    std::string DateTime;               // local time, ISO 8601 with the offset from UTC
};

// Where a context comes from. ThisMachine() reads the calling process and the machine it runs
// on; a test gives a folder of its own and functions that answer what it wants to see.
struct TContextSources {
    std::string CpuInfoPath;   // text as /proc/cpuinfo holds it
    std::string CpuDirectory;  // a tree as /sys/devices/system/cpu holds it
    std::function<int()> OnlineCpus;
    std::function<std::optional<int>()> SoleAllowedCpu;  // the processor, when the process may use only one
    std::function<std::vector<int>()> AllowedCpus;
    std::function<std::optional<double>()> LoadAverage;
    std::function<std::string()> Kernel;
    std::function<std::string()> DateTime;
    std::string Compiler;
    std::string BuildType;

    static TContextSources ThisMachine();
};

// The context the sources give. Whatever cannot be read stays "unknown" (or empty); nothing
// raises.
TMachineContext GatherMachineContext(const TContextSources& Sources);
// The context of the calling process now, from TContextSources::ThisMachine().
TMachineContext GatherMachineContext();

// The warnings, one sentence each, for what likely skews a measurement on that machine: a build
// other than Release, a governor known to be other than "performance", a load average above one
// per logical processor, no pinning to one processor. Empty when none applies.
std::vector<std::string> ContextWarnings(const TMachineContext& Context);

// The context in one line for the head of human output.
std::string DescribeContext(const TMachineContext& Context);

// A list of processors as the kernel writes them ("0-3,8,10-11"): each number, ascending,
// without repeats. Nothing for an empty list, a part that is no number or range, a range that
// runs backwards, or a number above Limit.
std::optional<std::vector<int>> ParseCpuList(std::string_view Text, int Limit);
// The other way round: "0-3,8,10-11"; "" for none.
std::string FormatCpuList(const std::vector<int>& Cpus);

// The processors the calling process may run on now.
std::vector<int> AllowedCpusOfThisProcess();

// The threads the calling process has now, from "Threads:" in /proc/self/status; 0 when that
// cannot be read. A thread started and joined within a call is gone by then: the count is a
// lower bound of what ran.
int CountThreadsOfThisProcess();
// The "Threads:" figure of /proc/PID/status text; 0 without one.
int ThreadsFromStatus(std::string_view Status);

// The parts of GatherMachineContext that read text or files, apart so that tests can feed them.

// The "model name" of the first processor in /proc/cpuinfo text ("Processor" or "Hardware" on
// machines that have no model name), or "unknown".
std::string CpuModelFromCpuInfo(std::string_view CpuInfo);

// The frequency governor under a sysfs cpu directory (normally /sys/devices/system/cpu): the
// pinned processor's, or the one all processors share, "mixed (a, b)" when they differ, or
// "unknown" when none is readable.
std::string ReadGovernor(const std::string& CpuDirectory, std::optional<int> PinnedCpu);
