/*
 * Works out how many bytes the process may still obtain from /proc, the resource limits and the
 * control group's memory files, and turns byte counts into text. AvailableMemory hands each figure
 * it can get to TakeSmaller, which keeps the lowest together with the name of its source. A source
 * that cannot be read or sets no limit drops out, and the others still count. The files are read
 * anew on each call, so no state is kept between calls.
 */
#include "platform/AvailableMemory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

namespace {

constexpr std::int64_t kKilobyte = 1024;
constexpr std::int64_t kMegabyte = kKilobyte * 1024;
constexpr std::int64_t kGigabyte = kMegabyte * 1024;

// A negative figure, as when usage already exceeds a limit, counts as 0. On a tie the earlier
// source keeps its name, since only a strictly smaller figure replaces it.
void TakeSmaller(std::optional<TAvailableMemory>& Smallest, std::int64_t Bytes, const char* Source)
{
    if (Bytes < 0)
        Bytes = 0;
    if (!Smallest || Bytes < Smallest->Bytes)
        Smallest = TAvailableMemory{Bytes, Source};
}

// The value of "Key: N kB" in /proc/meminfo, in bytes.
std::optional<std::int64_t> MemInfoBytes(const std::string& Key)
{
    std::ifstream in("/proc/meminfo");
    std::string name;
    std::int64_t kilobytes = 0;
    std::string unit;
    while (in >> name >> kilobytes) {
        // Takes the rest of the line, unit or not, so that the next round starts at a key.
        std::getline(in, unit);
        if (name == Key + ":")
            return kilobytes * kKilobyte;
    }
    return std::nullopt;
}

// Fields of /proc/self/statm, in bytes: total program size and data (with stack).
struct TProcessSize {
    std::int64_t Total = 0;
    std::int64_t Data = 0;
};

std::optional<TProcessSize> ProcessSize()
{
    std::ifstream in("/proc/self/statm");
    std::int64_t total = 0, resident = 0, shared = 0, text = 0, library = 0, data = 0;
    if (!(in >> total >> resident >> shared >> text >> library >> data))
        return std::nullopt;
    // statm counts in pages: 1000 pages of 4096 bytes give 4096000 bytes.
    const std::int64_t page = ::sysconf(_SC_PAGESIZE);
    return TProcessSize{total * page, data * page};
}

// Gives nothing for a missing or empty file, for text that does not start with a number or is out
// of range, and for "max", which cgroup v2 writes where no limit is set.
std::optional<std::int64_t> ReadNumber(const std::string& Path)
{
    std::ifstream in(Path);
    std::string text;
    if (!(in >> text) || text == "max")
        return std::nullopt;
    try {
        return std::stoll(text);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> StatField(const std::string& Path, const std::string& Key)
{
    std::ifstream in(Path);
    std::string name;
    std::int64_t value = 0;
    while (in >> name >> value)
        if (name == Key)
            return value;
    return std::nullopt;
}

// What the memory limit of the process's control group leaves, for cgroup v2 and v1.
std::optional<std::int64_t> ControlGroupRoom()
{
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
        // A line reads id:controllers:path. The v2 line "0::/app" gives empty controllers and the
        // path "/app"; only the first two colons split, so the path may hold more.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        // With a limit of 1000 MB, a usage of 700 MB and a cache of 200 MB, 500 MB remain. An
        // unreadable cache figure counts as 0, which gives the lower estimate.
        std::optional<std::int64_t> limit, usage, cache;
        if (controllers.empty()) {
            const std::string folder = "/sys/fs/cgroup" + path;
            limit = ReadNumber(folder + "/memory.max");
            usage = ReadNumber(folder + "/memory.current");
            cache = StatField(folder + "/memory.stat", "file");
        } else if (controllers == "memory") {
            const std::string folder = "/sys/fs/cgroup/memory" + path;
            limit = ReadNumber(folder + "/memory.limit_in_bytes");
            usage = ReadNumber(folder + "/memory.usage_in_bytes");
            cache = StatField(folder + "/memory.stat", "total_cache");
        }
        // v1 reports "no limit" as a huge number just below 2^63.
        if (limit && usage && *limit < (std::int64_t(1) << 62))
            return *limit - (*usage - cache.value_or(0));
    }
    return std::nullopt;
}

}  // namespace

std::optional<TAvailableMemory> AvailableMemory()
{
    std::optional<TAvailableMemory> smallest;
    if (const auto available = MemInfoBytes("MemAvailable"))
        TakeSmaller(smallest, *available, "MemAvailable");
    const std::optional<TProcessSize> size = ProcessSize();
    rlimit limit{};
    if (size && ::getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        TakeSmaller(smallest, std::int64_t(limit.rlim_cur) - size->Total, "the address-space limit");
    if (size && ::getrlimit(RLIMIT_DATA, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        TakeSmaller(smallest, std::int64_t(limit.rlim_cur) - size->Data, "the data-size limit");
    if (const auto room = ControlGroupRoom())
        TakeSmaller(smallest, *room, "the control group's memory limit");
    return smallest;
}

std::string FormatByteCount(std::int64_t Bytes)
{
    // Below a gigabyte, adding half a unit before the division rounds to the nearest whole one:
    // 1536 KB prints as "2 MB".
    char text[32];
    if (Bytes >= kGigabyte)
        std::snprintf(text, sizeof text, "%.1f GB", double(Bytes) / double(kGigabyte));
    else if (Bytes >= kMegabyte)
        std::snprintf(text, sizeof text, "%lld MB", static_cast<long long>((Bytes + kMegabyte / 2) / kMegabyte));
    else
        std::snprintf(text, sizeof text, "%lld KB", static_cast<long long>((Bytes + kKilobyte / 2) / kKilobyte));
    return text;
}
