#pragma once

// --report FILE, which validate and bench take: the report lines saved as the window saves them,
// the target checked before any run.

#include <string_view>

#include "cli/Arguments.h"
#include "report/Report.h"

// Checks, before any run, that the report can be saved to the file given with --report, if one
// was: TUsageError with the reason otherwise.
void CheckReportTargetIfAsked(const TArguments& Args, const char* Usage);
// Saves the report to the file given with --report, if one was. Whatever stdout holds is
// written out first, so a report saved to /dev/stdout comes after the lines printed before it.
void SaveReportIfAsked(const TArguments& Args, const TReportLines& Report);

// True when Text ends with Suffix.
bool EndsWith(std::string_view Text, std::string_view Suffix);
