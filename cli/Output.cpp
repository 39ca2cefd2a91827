/*
 * Turns --format, --json and --export into checked output options, and later renders a result by
 * them. ParseOutputOptions has to run before the command's work, since it is what rejects a bad
 * format or target early; EmitResult takes the options as they are. Both use the same failure text
 * for the export, so an unwritable file reads alike at either moment.
 */
#include "cli/Output.h"

#include <cstdio>

#include "fileio/FileWriter.h"
#include "platform/Exception.h"

namespace {

constexpr const char* kExportFailure = "Cannot export the result to";

// Lists the formats that Kind has, for the error messages: a result with only the first two gives
// "text, json".
std::string FormatsOf(TResultKind Kind)
{
    std::string names;
    for (const TFormat format : {TFormat::Text, TFormat::Json, TFormat::Csv, TFormat::Markdown})
        if (FormatSupports(format, Kind))
            names += (names.empty() ? "" : ", ") + std::string(FormatName(format));
    return names;
}

}  // namespace

TOutputOptions ParseOutputOptions(const TArguments& Args, TResultKind Kind, const char* Usage)
{
    TOutputOptions options;
    const std::optional<std::string> format = Args.Value("--format");
    if (format) {
        const std::optional<TFormat> named = FormatNamed(*format);
        if (!named)
            throw TUsageError{"--format takes text, json, csv or markdown, not '" + *format + "'", Usage};
        options.Format = *named;
    }
    // The test asks whether --format was given, not just for the format in force: that is text by
    // default, and --json alone would clash with it. Giving --json beside --format json is
    // accepted.
    if (Args.Has("--json")) {
        if (format && options.Format != TFormat::Json)
            throw TUsageError{"--json is --format json: give one of them, not --format " + *format + " beside it",
                              Usage};
        options.Format = TFormat::Json;
    }
    // Checked once the format is settled, so that this one test covers the default, --format and
    // --json.
    if (!FormatSupports(options.Format, Kind))
        throw TUsageError{
            "this result has no " + std::string(FormatName(options.Format)) + " form (it has " + FormatsOf(Kind) + ")",
            Usage};
    if (const auto path = Args.Value("--export")) {
        // The export format comes from the file name alone and may differ from the printed one, so
        // it needs a support check of its own. For example, a result can be printed as text and
        // saved as JSON.
        const std::optional<TFormat> exported = FormatOfFileName(*path);
        if (!exported)
            throw TUsageError{"--export " + *path + ": the file name must end in .txt, .json, .csv or .md", Usage};
        if (!FormatSupports(*exported, Kind))
            throw TUsageError{"--export " + *path + ": this result has no " + std::string(FormatName(*exported)) +
                                  " form (it has " + FormatsOf(Kind) + ")",
                              Usage};
        try {
            fileio::CheckSaveTarget(*path, kExportFailure);
        } catch (const EInOutError& error) {
            throw TUsageError{error.Message(), Usage};
        }
        options.ExportPath = *path;
        options.ExportFormat = *exported;
    }
    return options;
}

void EmitResult(const TOutputOptions& Options, const TResult& Result)
{
    // Kept for the export below, which renders again only when its format differs.
    const std::string text = Render(Options.Format, Result);
    // Written by length and not as a format string, so a percent sign in the result is printed as
    // it is.
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (Options.ExportPath) {
        std::fflush(stdout);
        fileio::SaveFile(*Options.ExportPath,
                         Options.ExportFormat == Options.Format ? text : Render(Options.ExportFormat, Result),
                         kExportFailure);
    }
}

// Nothing here compares Tables with FormatSupports: the caller must pass the value that fits its
// kind of result.
std::string OutputHelp(bool Tables)
{
    if (Tables)
        return "  --format F     text (default), json, csv or markdown (a table, one row per\n"
               "                 implementation); --json is --format json\n"
               "  --export FILE  also write the result to FILE, in the format its extension picks\n"
               "                 (.txt, .json, .csv, .md)\n";
    return "  --format F     text (default) or json; --json is --format json\n"
           "  --export FILE  also write the result to FILE, as .txt or .json\n";
}
