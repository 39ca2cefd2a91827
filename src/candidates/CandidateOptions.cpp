/*
 * Splits the candidate options from a program's other arguments, checks their values and puts them
 * into effect. TakeCandidateOptions comes first and only fills a TCandidateOptions; no limit is
 * set until that record reaches ApplyCandidateLimits, directly or through ApplyCandidateOptions. A
 * limit not given stays an empty optional, which leaves the setting in force untouched.
 */
#include "candidates/CandidateOptions.h"

#include <charconv>

#include "candidates/CandidateSandbox.h"
#include "candidates/HostProcess.h"

namespace {

constexpr const char* kCandidateOption = "--candidate";
constexpr const char* kTimeLimitOption = "--time-limit";
constexpr const char* kMemoryLimitOption = "--memory-limit";
constexpr double kLongestTimeLimitSeconds = 24 * 60 * 60;
constexpr std::uint64_t kLargestMemoryLimitMegabytes = std::uint64_t(1) << 20;

std::chrono::milliseconds ParseTimeLimit(const std::string& Text)
{
    double seconds = 0;
    // from_chars skips no leading space and stops at the first character that does not fit, so
    // "5s" parses as 5 and is refused because end falls short of the text's end.
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), seconds);
    // The negated test also turns away NaN.
    if (error != std::errc() || end != Text.data() + Text.size() || !(seconds > 0) ||
        seconds > kLongestTimeLimitSeconds)
        throw ECandidateOptionError("--time-limit takes a number of seconds above 0 and at most 86400, not '" + Text +
                                    "'");
    // Rounds to the nearest millisecond: 0.25 gives 250. The range check above keeps the product
    // small enough for the cast.
    const auto limit = std::chrono::milliseconds(static_cast<long long>(seconds * 1000 + 0.5));
    // 0.0004 s rounds to 0 ms, which would no longer be above 0, so it becomes 1 ms.
    return limit.count() > 0 ? limit : std::chrono::milliseconds(1);
}

std::uint64_t ParseMemoryLimit(const std::string& Text)
{
    std::uint64_t megabytes = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), megabytes);
    // The upper bound also keeps the shift below from overflowing: 2^20 megabytes become 2^40
    // bytes.
    if (error != std::errc() || end != Text.data() + Text.size() || megabytes > kLargestMemoryLimitMegabytes)
        throw ECandidateOptionError(
            "--memory-limit takes a whole number of megabytes up to 1048576 (0 for none), not '" + Text + "'");
    return megabytes << 20;
}

}  // namespace

TCandidateOptions TakeCandidateOptions(std::vector<std::string>& Args)
{
    TCandidateOptions options;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        const std::size_t equals = arg.find('=');
        // Without a '=', equals is npos and the whole argument is the name. Only the first '='
        // splits, so a file name may contain others.
        const std::string name = arg.substr(0, equals);
        if (name != kCandidateOption && name != kTimeLimitOption && name != kMemoryLimitOption) {
            rest.push_back(arg);
            continue;
        }
        std::string value;
        if (equals != std::string::npos)
            value = arg.substr(equals + 1);
        else if (i + 1 < Args.size())
            value = Args[++i];
        else
            throw ECandidateOptionError(name + " needs a value");
        if (value.empty())
            throw ECandidateOptionError(name + " needs a value");
        if (name == kCandidateOption) {
            options.Files.push_back(value);
        } else if (name == kMemoryLimitOption) {
            // Tests whether a limit was given, not its value: a first limit of 0 counts too.
            if (options.MemoryLimitBytes)
                throw ECandidateOptionError(name + " given twice");
            options.MemoryLimitBytes = ParseMemoryLimit(value);
        } else {
            if (options.TimeLimit)
                throw ECandidateOptionError(name + " given twice");
            options.TimeLimit = ParseTimeLimit(value);
        }
    }
    // Replaced only once every option has parsed; an exception leaves Args as it was.
    Args = std::move(rest);
    return options;
}

void ApplyCandidateLimits(const TCandidateOptions& Options)
{
    if (Options.TimeLimit)
        SetCandidateTimeLimit(*Options.TimeLimit);
    if (Options.MemoryLimitBytes)
        SetCandidateMemoryLimit(*Options.MemoryLimitBytes);
}

std::vector<TCandidateRefusal> ApplyCandidateOptions(const TCandidateOptions& Options)
{
    ApplyCandidateLimits(Options);
    return LoadCandidates(Options.Files, CandidatesFolder());
}
