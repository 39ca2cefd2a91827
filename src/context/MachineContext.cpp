#include "context/MachineContext.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

std::string Trim(std::string_view Text)
{
    const auto begin = Text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    const auto end = Text.find_last_not_of(" \t\r\n");
    return std::string(Text.substr(begin, end - begin + 1));
}

std::optional<std::string> ReadFirstLine(const std::string& Path)
{
    std::ifstream file(Path);
    std::string line;
    if (!file || !std::getline(file, line))
        return std::nullopt;
    return Trim(line);
}

std::string CompilerOfThisBuild()
{
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown compiler";
#endif
}

std::optional<int> SoleAllowedCpuOfThisProcess()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) != 1)
        return std::nullopt;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed))
            return cpu;
    return std::nullopt;
}

std::string LocalDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local))
        return "unknown";
    char text[40];
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return "unknown";
    // %z gives +hhmm; ISO 8601's extended form, which JSON readers expect, is +hh:mm.
    std::string stamp = text;
    if (stamp.size() >= 5)
        stamp.insert(stamp.size() - 2, ":");
    return stamp;
}

std::string FormatLoad(double Load)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", Load);
    return text;
}

}  // namespace

std::string CpuModelFromCpuInfo(std::string_view CpuInfo)
{
    std::string fallback;
    std::istringstream lines{std::string(CpuInfo)};
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Trim(std::string_view(line).substr(0, colon));
        const std::string value = Trim(std::string_view(line).substr(colon + 1));
        if (value.empty())
            continue;
        if (key == "model name")
            return value;
        if ((key == "Hardware" || key == "Processor") && fallback.empty())
            fallback = value;
    }
    return fallback.empty() ? "unknown" : fallback;
}

std::string ReadGovernor(const std::string& CpuDirectory, std::optional<int> PinnedCpu)
{
    const auto governorOf = [&](int Cpu) {
        return ReadFirstLine(CpuDirectory + "/cpu" + std::to_string(Cpu) + "/cpufreq/scaling_governor");
    };
    if (PinnedCpu)
        return governorOf(*PinnedCpu).value_or("unknown");
    std::set<std::string> governors;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(CpuDirectory, error)) {
        const std::string name = entry.path().filename().string();
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;  // cpufreq, cpuidle, online and the like
        if (const auto governor = ReadFirstLine(entry.path().string() + "/cpufreq/scaling_governor"))
            governors.insert(*governor);
    }
    if (governors.empty())
        return "unknown";
    if (governors.size() == 1)
        return *governors.begin();
    std::string mixed = "mixed (";
    for (const auto& governor : governors) mixed += (mixed.back() == '(' ? "" : ", ") + governor;
    return mixed + ")";
}

TContextSources TContextSources::ThisMachine()
{
    TContextSources sources;
    sources.CpuInfoPath = "/proc/cpuinfo";
    sources.CpuDirectory = "/sys/devices/system/cpu";
    sources.OnlineCpus = [] {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        return online > 0 ? int(online) : 0;
    };
    sources.SoleAllowedCpu = SoleAllowedCpuOfThisProcess;
    sources.LoadAverage = []() -> std::optional<double> {
        double load[1];
        if (::getloadavg(load, 1) != 1)
            return std::nullopt;
        return load[0];
    };
    sources.Kernel = [] {
        struct utsname system {};
        if (::uname(&system) != 0)
            return std::string("unknown");
        return std::string(system.sysname) + " " + system.release;
    };
    sources.DateTime = LocalDateTime;
    sources.Compiler = CompilerOfThisBuild();
    sources.BuildType = SCALEDOWN_BUILD_TYPE;
    return sources;
}

TMachineContext GatherMachineContext(const TContextSources& Sources)
{
    TMachineContext context;
    {
        std::ifstream cpuInfo(Sources.CpuInfoPath);
        std::stringstream text;
        text << cpuInfo.rdbuf();
        context.CpuModel = CpuModelFromCpuInfo(text.str());
    }
    if (Sources.OnlineCpus)
        context.LogicalCpus = std::max(0, Sources.OnlineCpus());
    if (Sources.SoleAllowedCpu)
        context.PinnedCpu = Sources.SoleAllowedCpu();
    context.Governor = ReadGovernor(Sources.CpuDirectory, context.PinnedCpu);
    if (Sources.Kernel)
        context.Kernel = Sources.Kernel();
    context.Compiler = Sources.Compiler.empty() ? "unknown" : Sources.Compiler;
    context.BuildType = Sources.BuildType.empty() ? "unknown" : Sources.BuildType;
    if (Sources.LoadAverage)
        context.LoadAverage = Sources.LoadAverage();
    context.DateTime = Sources.DateTime ? Sources.DateTime() : "unknown";
    return context;
}

TMachineContext GatherMachineContext()
{
    return GatherMachineContext(TContextSources::ThisMachine());
}

std::vector<std::string> ContextWarnings(const TMachineContext& Context)
{
    std::vector<std::string> warnings;
    if (Context.BuildType != "Release")
        warnings.push_back("built as " + Context.BuildType +
                           ", not Release: the times are not those of the optimised program");
    if (Context.Governor != "performance" && Context.Governor != "unknown")
        warnings.push_back("frequency governor " + Context.Governor +
                           ", not performance: the clock may change during the runs");
    if (Context.LoadAverage && Context.LogicalCpus > 0 && *Context.LoadAverage > Context.LogicalCpus)
        warnings.push_back("load average " + FormatLoad(*Context.LoadAverage) + " above the " +
                           std::to_string(Context.LogicalCpus) +
                           " logical CPUs: other work competes for the processors");
    if (!Context.PinnedCpu)
        warnings.push_back("not pinned to one CPU (--pin CPU): the scheduler may move the runs between processors");
    return warnings;
}

std::string DescribeContext(const TMachineContext& Context)
{
    std::string line = Context.CpuModel + " (" + std::to_string(Context.LogicalCpus) + " logical CPUs), ";
    line += Context.PinnedCpu ? "pinned to CPU " + std::to_string(*Context.PinnedCpu) : std::string("not pinned");
    line += ", governor " + Context.Governor + ", " + Context.Kernel + ", " + Context.Compiler + ", " +
            Context.BuildType + " build, load " + (Context.LoadAverage ? FormatLoad(*Context.LoadAverage) : "unknown") +
            ", " + Context.DateTime;
    return line;
}
