#pragma once

// The command-line options about candidates that both programs take, wherever they stand on
// the line: --candidate FILE (repeatable) and --time-limit SECONDS.

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "candidates/CandidateLoader.h"
#include "platform/Exception.h"

struct TCandidateOptions {
    std::vector<std::string> Files;
    std::optional<std::chrono::milliseconds> TimeLimit;
};

// A candidate option without its value, or a time limit that is not a number of seconds.
class ECandidateOptionError : public Exception {
public:
    using Exception::Exception;
};

inline constexpr const char* kCandidateOptionsUsage = "[--candidate FILE ...] [--time-limit SECONDS]";

// Takes "--candidate FILE", "--candidate=FILE", "--time-limit SECONDS" and "--time-limit=SECONDS"
// out of Args and returns them; the other arguments keep their order. Raises
// ECandidateOptionError for an option without its value, a time limit given twice or one that
// is not a number of seconds above 0 and at most a day.
TCandidateOptions TakeCandidateOptions(std::vector<std::string>& Args);

// Sets the time limit, when one was given, and loads the named files, then the candidates
// folder. Returns the refusals, one per file that was not taken.
std::vector<TCandidateRefusal> ApplyCandidateOptions(const TCandidateOptions& Options);
