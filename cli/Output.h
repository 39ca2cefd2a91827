#pragma once

// How every command hands over its result: in the format of --format (or --json), on standard
// output, and with --export FILE also to a file in the format its extension picks. Commands
// build a result (export/Results.h) and never print a format themselves.

#include <optional>
#include <set>
#include <string>

#include "cli/Arguments.h"
#include "export/Exporter.h"
#include "export/Results.h"

// The options every command takes, for ParseArguments.
inline const std::set<std::string> kOutputFlags{"--json"};
inline const std::set<std::string> kOutputValues{"--format", "--export"};

struct TOutputOptions {
    TFormat Format = TFormat::Text;
    std::optional<std::string> ExportPath;
    TFormat ExportFormat = TFormat::Text;
};

// The output options of Args for a result of Kind. Raises TUsageError, before any run, for an
// unknown format, --json beside another --format, a format or an export extension that the
// result has not, and an export file that cannot be written (as --report is checked).
TOutputOptions ParseOutputOptions(const TArguments& Args, TResultKind Kind, const char* Usage);

// Prints Result on stdout in Options.Format and, with --export, saves it to the file through
// the program's file writer (stdout is written out first, so that an export to /dev/stdout
// comes after it). Raises EInOutError when the file cannot be written.
void EmitResult(const TOutputOptions& Options, const TResult& Result);

// The help lines of --format and --export; Tables says whether CSV and Markdown are there.
std::string OutputHelp(bool Tables);
