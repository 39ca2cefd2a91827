/*
 * Holds the time limit for requests to candidate hosts, words signals and durations for messages,
 * and passes a validation on to the candidate's host. TSandboxOptions reads the limit when it is
 * created, so a later change does not reach options already made.
 */
#include "candidates/CandidateSandbox.h"

#include <signal.h>

#include <cstdio>
#include <cstring>

#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "candidates/HostProcess.h"

namespace {

std::chrono::milliseconds gTimeLimit{60000};

}  // namespace

std::string SignalName(int Signal)
{
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    // Gives the name without "SIG", or null for an unknown signal, which then falls through to its
    // number.
    if (const char* abbreviation = ::sigabbrev_np(Signal))
        return std::string("SIG") + abbreviation;
#endif
    return "signal " + std::to_string(Signal);
}

std::chrono::milliseconds CandidateTimeLimit()
{
    return gTimeLimit;
}

void SetCandidateTimeLimit(std::chrono::milliseconds Limit)
{
    gTimeLimit = Limit;
}

std::string FormatSeconds(std::chrono::milliseconds Duration)
{
    const long long ms = Duration.count();
    std::string text = std::to_string(ms / 1000);
    if (const long long fraction = ms % 1000) {
        char digits[8];
        std::snprintf(digits, sizeof digits, ".%03lld", fraction);
        // 1050 ms gives ".050", trimmed to ".05". The fraction is not 0 here, so the trimming
        // stops at a digit.
        std::string decimals = digits;
        while (decimals.back() == '0') decimals.pop_back();
        text += decimals;
    }
    return text + " s";
}

bool ValidateInHost(TCandidate& Candidate, const TSandboxOptions& Options)
{
    TCandidateHostProcess& host = RunningHost(Candidate);
    THostCallOptions options;
    options.TimeLimit = Options.TimeLimit;
    options.WhileWaiting = Options.WhileWaiting;
    return host.Validate(0, options);
}
