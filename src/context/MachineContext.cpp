/*
 * Collects what describes the machine and the process, then turns it into text.
 * GatherMachineContext calls the functions and reads the paths in a TContextSources, which
 * ThisMachine fills with system calls and /proc and /sys paths, and puts the answers into a
 * TMachineContext. ContextWarnings and DescribeContext work from that struct alone and query
 * nothing again. The parsers take text or a directory as arguments, so they give the same answer
 * for the same input on any machine.
 */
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
    // Text of blanks only has no first character to keep; returning here means the search for the
    // last one below must succeed.
    const auto begin = Text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    const auto end = Text.find_last_not_of(" \t\r\n");
    return std::string(Text.substr(begin, end - begin + 1));
}

// Nothing when the file cannot be opened or holds no line; a blank first line still counts as read
// and gives "".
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
    // Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as GCC.
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown compiler";
#endif
}

// Nothing both when several processors are allowed and when the mask cannot be read, so an empty
// answer does not prove that the process is free to move.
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

// Scanning upwards gives the ascending order that FormatCpuList needs to find its ranges.
std::vector<int> AllowedCpusOf(const cpu_set_t& Set)
{
    std::vector<int> cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &Set))
            cpus.push_back(cpu);
    return cpus;
}

std::string LocalDateTime()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local))
        return "unknown";
    char text[40];
    // A result of 0 means the text did not fit, and the buffer's contents are then unspecified.
    if (std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local) == 0)
        return "unknown";
    // %z gives +hhmm; ISO 8601's extended form, which JSON readers expect, is +hh:mm.
    std::string stamp = text;
    // The colon goes before the last two characters: +0200 becomes +02:00. The length test keeps
    // the subtraction from wrapping on a short text.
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

std::vector<int> AllowedCpusOfThisProcess()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0)
        return {};
    return AllowedCpusOf(allowed);
}

std::optional<std::vector<int>> ParseCpuList(std::string_view Text, int Limit)
{
    // The set sorts the numbers and drops repeats, so "8,0-3,2" gives 0, 1, 2, 3, 8.
    std::set<int> cpus;
    const auto number = [&](std::string_view Part) -> std::optional<int> {
        // Digits only, so signs and blanks are refused; at most six of them, so std::stoi cannot
        // overflow and throw.
        if (Part.empty() || Part.size() > 6 || Part.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        const int value = std::stoi(std::string(Part));
        if (value > Limit)
            return std::nullopt;
        return value;
    };
    if (Text.empty())
        return std::nullopt;
    // Takes one part per round. For "0-3,8" the first round reads 0 to 3 and removes four
    // characters; the second finds no comma, reads 8 and stops. A trailing comma leaves an empty
    // part, which number refuses.
    for (;;) {
        const std::size_t comma = Text.find(',');
        const std::string_view part = Text.substr(0, comma);
        const std::size_t dash = part.find('-');
        const std::optional<int> first = number(part.substr(0, dash));
        // A part without a dash is a range of one. "1-2-3" splits at its first dash and fails
        // because "2-3" is not all digits.
        const std::optional<int> last = dash == std::string_view::npos ? first : number(part.substr(dash + 1));
        if (!first || !last || *last < *first)
            return std::nullopt;
        for (int cpu = *first; cpu <= *last; ++cpu) cpus.insert(cpu);
        if (comma == std::string_view::npos)
            break;
        Text.remove_prefix(comma + 1);
    }
    return std::vector<int>(cpus.begin(), cpus.end());
}

// Expects ascending numbers without repeats. Each round writes one run of neighbours: for 0, 1, 2,
// 3, 8 the first run ends at index 3 and gives "0-3", the next starts at index 4 and gives ",8".
std::string FormatCpuList(const std::vector<int>& Cpus)
{
    std::string text;
    for (std::size_t i = 0; i < Cpus.size();) {
        std::size_t end = i;
        while (end + 1 < Cpus.size() && Cpus[end + 1] == Cpus[end] + 1) ++end;
        text += (text.empty() ? "" : ",") + std::to_string(Cpus[i]);
        if (end > i)
            text += "-" + std::to_string(Cpus[end]);
        i = end + 1;
    }
    return text;
}

int ThreadsFromStatus(std::string_view Status)
{
    std::istringstream lines{std::string(Status)};
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 8, "Threads:") != 0)
            continue;
        const std::string value = Trim(std::string_view(line).substr(8));
        // Nine digits at most always fit an int, so std::stoi cannot throw. The first "Threads:"
        // line decides, even when its value is unusable.
        if (value.empty() || value.size() > 9 || value.find_first_not_of("0123456789") != std::string::npos)
            return 0;
        return std::stoi(value);
    }
    return 0;
}

int CountThreadsOfThisProcess()
{
    std::ifstream status("/proc/self/status");
    std::stringstream text;
    // A file that could not be opened adds nothing here, and the empty text then gives 0.
    text << status.rdbuf();
    return ThreadsFromStatus(text.str());
}

std::string CpuModelFromCpuInfo(std::string_view CpuInfo)
{
    std::string fallback;
    std::istringstream lines{std::string(CpuInfo)};
    for (std::string line; std::getline(lines, line);) {
        // Splits at the first colon only, so a value may contain more of them.
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = Trim(std::string_view(line).substr(0, colon));
        const std::string value = Trim(std::string_view(line).substr(colon + 1));
        if (value.empty())
            continue;
        if (key == "model name")
            return value;
        // Only remembered, not returned, because a "model name" may still follow on a later line;
        // the first of these values is kept.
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
    // With a pinned processor the others do not matter, so even an unreadable governor there gives
    // "unknown" without looking further.
    if (PinnedCpu)
        return governorOf(*PinnedCpu).value_or("unknown");
    // Holds each governor name once and sorted, so the "mixed" text does not depend on the order
    // in which the directory lists its entries.
    std::set<std::string> governors;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(CpuDirectory, error)) {
        const std::string name = entry.path().filename().string();
        // Accepts "cpu" followed by digits alone, such as cpu12; the length test makes sure that
        // there is at least one digit.
        if (name.size() < 4 || name.compare(0, 3, "cpu") != 0 ||
            name.find_first_not_of("0123456789", 3) != std::string::npos)
            continue;  // cpufreq, cpuidle, online and the like
        // A processor without a readable governor is passed over, so the answer rests on those
        // that have one.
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
    // These functions run when the context is gathered, not here, so load, time and affinity are
    // those of that moment.
    sources.OnlineCpus = [] {
        const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
        // sysconf gives -1 when it cannot tell; 0 then stands for an unknown count and switches
        // off the load warning.
        return online > 0 ? int(online) : 0;
    };
    sources.SoleAllowedCpu = SoleAllowedCpuOfThisProcess;
    sources.AllowedCpus = AllowedCpusOfThisProcess;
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

// An empty std::function throws when called, so each one is tested first; a source left out keeps
// the field's default or becomes "unknown".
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
    if (Sources.AllowedCpus)
        context.AllowedCpus = Sources.AllowedCpus();
    // Must come after PinnedCpu is set, since that decides whether one governor is read or all are
    // compared.
    context.Governor = ReadGovernor(Sources.CpuDirectory, context.PinnedCpu);
    if (Sources.Kernel)
        context.Kernel = Sources.Kernel();
    // Compiler, BuildType and DateTime have no default in the struct, unlike Kernel, so "unknown"
    // is supplied here.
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
    // An "unknown" build type warns too, whereas an unknown governor below does not.
    if (Context.BuildType != "Release")
        warnings.push_back("built as " + Context.BuildType +
                           ", not Release: the times are not those of the optimised program");
    if (Context.Governor != "performance" && Context.Governor != "unknown")
        warnings.push_back("frequency governor " + Context.Governor +
                           ", not performance: the clock may change during the runs");
    // Needs a known processor count. With 8 processors a load of 8.00 passes and 8.01 warns.
    if (Context.LoadAverage && Context.LogicalCpus > 0 && *Context.LoadAverage > Context.LogicalCpus)
        warnings.push_back("load average " + FormatLoad(*Context.LoadAverage) + " above the " +
                           std::to_string(Context.LogicalCpus) +
                           " logical CPUs: other work competes for the processors");
    if (!Context.PinnedCpu)
        warnings.push_back("not pinned to one CPU (--pin CPU): the scheduler may move the runs between processors");
    return warnings;
}

// With processors 0 to 2 allowed out of 16 the line says "may use 3 CPUs (0-2)". "not pinned" also
// covers an allowed list that could not be read.
std::string DescribeContext(const TMachineContext& Context)
{
    std::string line = Context.CpuModel + " (" + std::to_string(Context.LogicalCpus) + " logical CPUs), ";
    // What the process may use, which is what a multi-threaded implementation gets: the machine's
    // count alone would promise fifteen processors to a process allowed three.
    if (Context.PinnedCpu)
        line += "pinned to CPU " + std::to_string(*Context.PinnedCpu);
    else if (!Context.AllowedCpus.empty() && int(Context.AllowedCpus.size()) < Context.LogicalCpus)
        line += "may use " + std::to_string(Context.AllowedCpus.size()) + " CPUs (" +
                FormatCpuList(Context.AllowedCpus) + ")";
    else
        line += "not pinned";
    line += ", governor " + Context.Governor + ", " + Context.Kernel + ", " + Context.Compiler + ", " +
            Context.BuildType + " build, load " + (Context.LoadAverage ? FormatLoad(*Context.LoadAverage) : "unknown") +
            ", " + Context.DateTime;
    return line;
}
