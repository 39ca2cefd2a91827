/*
 * Handles --report at both ends of a command: the target is checked before the run and the report
 * saved after it. Without the option both do nothing, so callers need not ask.
 */
#include "cli/ReportOption.h"

#include <cstdio>

#include "platform/Exception.h"

void CheckReportTargetIfAsked(const TArguments& Args, const char* Usage)
{
    if (const auto path = Args.Value("--report")) {
        try {
            CheckReportSaveTarget(*path);
        } catch (const EInOutError& error) {
            throw TUsageError{error.Message(), Usage};
        }
    }
}

void SaveReportIfAsked(const TArguments& Args, const TReportLines& Report)
{
    if (const auto path = Args.Value("--report")) {
        std::fflush(stdout);
        Report.SaveToFile(*path);
    }
}

bool EndsWith(std::string_view Text, std::string_view Suffix)
{
    // The sizes are compared first because the subtraction would wrap around for a Suffix longer
    // than Text.
    return Text.size() >= Suffix.size() && Text.substr(Text.size() - Suffix.size()) == Suffix;
}
