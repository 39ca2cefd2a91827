#pragma once

// The command-line options about candidates that both programs take, wherever they stand on
// the line: --candidate FILE (repeatable), --time-limit SECONDS and --memory-limit MEGABYTES.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "candidates/CandidateLoader.h"
#include "platform/Exception.h"

struct TCandidateOptions {
    std::vector<std::string> Files;
    std::optional<std::chrono::milliseconds> TimeLimit;
    std::optional<std::uint64_t> MemoryLimitBytes;  // 0 for none
};

// A candidate option without its value, or a time limit that is not a number of seconds.
class ECandidateOptionError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* kCandidateOptionsUsage =
    "[--candidate FILE ...] [--time-limit SECONDS] [--memory-limit MEGABYTES]";

// Takes "--candidate FILE", "--time-limit SECONDS" and "--memory-limit MEGABYTES" (each also as
// "--option=VALUE") out of Args and returns them; the other arguments keep their order. Raises
// ECandidateOptionError for an option without its value, a limit given twice, a time limit that
// is not a number of seconds above 0 and at most a day, or a memory limit that is no whole
// number of megabytes (0 for none) up to a terabyte.
TCandidateOptions TakeCandidateOptions(std::vector<std::string>& Args);

// Sets the time limit and the memory limit, when given. Opens nothing.
void ApplyCandidateLimits(const TCandidateOptions& Options);

// Sets the limits and loads the named files, then the candidates folder. Returns the refusals,
// one per file that was not taken.
std::vector<TCandidateRefusal> ApplyCandidateOptions(const TCandidateOptions& Options);
