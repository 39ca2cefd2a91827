/*
 * Compares two saved timing results and can turn the comparison into an exit status for scripts.
 * RunCompare parses the words after the command, reads both files, refuses a pair that timed
 * different workloads, and passes them to CompareSavedTimings for the analysis. A bad argument, an
 * unreadable file or an unsuitable one leaves as TUsageError, which RunCommand reports with the
 * usage text and exit status 2. ParsePercent and ReportGate stand outside the unnamed namespace
 * because CliCommands.h declares them for other commands too.
 */
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/Output.h"
#include "cli/SavedResult.h"
#include "fileio/FileReader.h"
#include "platform/Exception.h"
#include "text/Escape.h"
#include "text/Format.h"
#include "timing/Compare.h"
#include "timing/Gates.h"

namespace {

// Reading and parsing fail with different exceptions; both become TUsageError here, since left
// alone they would end the command with status 1, not the 2 that the help promises.
TSavedTiming ReadSavedResult(const std::string& Path)
{
    std::string bytes;
    try {
        bytes = fileio::ReadInputFile(Path, "Cannot read the saved result");
    } catch (const EInOutError& error) {
        throw TUsageError{error.Message(), kCompareUsage};
    }
    TSavedTiming saved;
    try {
        // The parser is given only the bytes, so the path is put in front of its message below;
        // with two files on the line, the user could not otherwise tell which is meant.
        saved = ReadSavedTiming(bytes);
    } catch (const Exception& error) {
        throw TUsageError{Path + ": " + error.Message(), kCompareUsage};
    }
    // An empty list can get through the parser, but it leaves nothing to compare. Refusing it here
    // lets the caller count on at least one implementation in each result.
    if (saved.Implementations.empty())
        throw TUsageError{Path + ": not a saved bench --runs --json result: its \"implementations\" list is empty",
                          kCompareUsage};
    return saved;
}

// "OLD=NEW[,OLD=NEW...]".
std::vector<std::pair<std::string, std::string>> ParseRenames(const std::string& Text)
{
    std::vector<std::pair<std::string, std::string>> renames;
    std::size_t start = 0;
    // One pass per pair. "a=b,c=d" finds the comma at 3 and takes "a=b"; start becomes 4, no
    // further comma is found, and "c=d" ends the loop.
    for (;;) {
        const std::size_t comma = Text.find(',', start);
        const std::string part = Text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const std::size_t equals = part.find('=');
        // The first '=' splits the pair, so "a=b=c" renames a to "b=c". "=b", "a=" and the empty
        // part after a trailing comma are refused; in that last case start equals the text's
        // length, which substr still accepts.
        if (equals == std::string::npos || equals == 0 || equals + 1 == part.size())
            throw TUsageError{"--rename takes OLD=NEW (several apart by commas), not '" + Text + "'", kCompareUsage};
        renames.emplace_back(part.substr(0, equals), part.substr(equals + 1));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return renames;
}

}  // namespace

// from_chars reads a decimal point whatever the locale, so "2.5" means the same although RunCli
// has set the user's own separator. It skips no leading space and takes no plus sign.
double ParsePercent(const std::string& Option, const std::string& Text, double Minimum, double Maximum,
                    const char* Usage)
{
    double value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    // The whole text must be used up: "5%" stops at the percent sign and is refused. The range
    // tests are negated because from_chars also accepts "nan", for which every comparison is
    // false; value < Minimum would let it through. Both limits are themselves allowed.
    if (Text.empty() || error != std::errc() || end != Text.data() + Text.size() || !(value >= Minimum) ||
        !(value <= Maximum))
        throw TUsageError{Option + " takes a number from " + FormatShortest(Minimum) + " to " +
                              FormatShortest(Maximum) + ", not '" + Text + "'",
                          Usage};
    return value;
}

// Percent serves only the message, as the judging was done when Outcome was made. Both lists are
// printed in full before the status is chosen, so one run names every finding.
int ReportGate(const TGateOutcome& Outcome, double Percent)
{
    for (const auto& finding : Outcome.Exceeded)
        std::fprintf(stderr, "scaledown-cli: slower by more than %s %%: %s %s\n", FormatShortest(Percent).c_str(),
                     EscapeForTerminal(finding.Name).c_str(), finding.Why.c_str());
    for (const auto& finding : Outcome.Unjudged)
        std::fprintf(stderr, "scaledown-cli: cannot judge %s: %s\n", EscapeForTerminal(finding.Name).c_str(),
                     EscapeForTerminal(finding.Why).c_str());
    return GateExitStatus(Outcome);
}

int RunCompare(const std::vector<std::string>& Args)
{
    // A copy, so that this command's own options do not get into the set the other commands share.
    std::set<std::string> values = kOutputValues;
    values.insert({"--baseline", "--rename", "--fail-on-slower"});
    const TArguments parsed = ParseArguments(Args, kOutputFlags, values, kCompareUsage);
    // Answered before the paths are counted, so --help works without any files. The text below is
    // a printf format: a literal percent sign in it must be doubled.
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Compares two results saved with bench --runs N --json (OLD first), for each\n"
            "implementation present in both. The mark comes from pairing: each file holds, per\n"
            "process and round, each implementation's time over the baseline's time in the same\n"
            "round, so a machine that is slower while the second file was measured slows both\n"
            "and cancels out. Per process the median of those ratios (in logarithms); the change\n"
            "of the ratio from OLD to NEW with Welch's t interval over the two files' processes\n"
            "(the processes are the independent repeats); \"faster\" or \"slower\" when it leaves\n"
            "out 0 %%, else \"no clear difference\". With one or two processes in a file there is\n"
            "no mark: the line says why (save results of bench --processes 3 or more). With more\n"
            "than one implementation compared, each interval is at Bonferroni's share of 95 %%\n"
            "so that all hold together. floor %%: the half-width of the interval, the smallest\n"
            "change the two files can tell apart. When the baseline's rounds fall into two\n"
            "speeds and a file ran at both (a machine that flips between states), a ratio may\n"
            "differ between the speeds: each speed that has three processes in both files, each\n"
            "with three rounds or more at it, is compared with itself and the speeds combined;\n"
            "without such a speed there is no mark, and the line says so.\n"
            "  --baseline NAME  pair with NAME (by its name in OLD); default: OLD's baseline when\n"
            "                 NEW holds it too; otherwise the output names the choices\n"
            "  --rename OLD=NEW  an implementation named OLD in the old file is NEW in the new one\n"
            "                 (a renamed candidate, say); several apart by commas\n"
            "  --fail-on-slower PCT  exit status 1 when an implementation is marked slower with\n"
            "                 the low end of its interval beyond PCT %% (each is named on stderr);\n"
            "                 3 when none is but one cannot be judged (one or two processes, a\n"
            "                 failed run, no baseline), with the reason\n"
            "As context, the absolute times: the old and new median, their change in per cent with\n"
            "a bootstrap interval (10000 resamples; processes, then their runs) and the two-sided\n"
            "p-value of the Mann-Whitney U test (exact without ties up to 100 runs each, else the\n"
            "normal approximation with the tie correction).\n"
            "Above the table: each file's machine context, then as warnings what either file warned\n"
            "of when it was measured and what differs between the two (processor, logical CPUs,\n"
            "compiler, build type). Files of every schema version are read (one without\n"
            "\"schema_version\" is version 1).\n"
            "OLD and NEW are files or pipes (<(scaledown-cli bench ... --json), /dev/stdin) of at\n"
            "most 512 MB; a named pipe must have its writer within 3 s.\n"
            "%s"
            "Exit status 2 when a file cannot be read or is not such a result.\n",
            kCompareUsage, OutputHelp(true).c_str());
        return kExitSuccess;
    }
    if (parsed.Positional.size() != 2)
        throw TUsageError{"give two saved results, OLD.json and NEW.json", kCompareUsage};
    const TOutputOptions output = ParseOutputOptions(parsed, TResultKind::Compare, kCompareUsage);
    TCompareOptions options;
    options.Baseline = parsed.Value("--baseline");
    if (const auto text = parsed.Value("--rename"))
        options.Renames = ParseRenames(*text);
    // Empty means no gate at all, which differs from a limit of 0: "--fail-on-slower 0" still
    // judges.
    std::optional<double> gate;
    if (const auto text = parsed.Value("--fail-on-slower"))
        gate = ParsePercent("--fail-on-slower", *text, 0, 1000, kCompareUsage);
    const std::string& oldPath = parsed.Positional[0];
    const std::string& newPath = parsed.Positional[1];
    // Files are opened only after every option has been parsed, so a mistyped option is reported
    // without first waiting for a pipe's writer.
    const TSavedTiming oldSaved = ReadSavedResult(oldPath);
    const TSavedTiming newSaved = ReadSavedResult(newPath);
    // A ratio to the baseline on one workload says nothing of it on another.
    if (oldSaved.Workload != newSaved.Workload)
        throw TUsageError{"the two files timed different workloads (" + oldPath + ": " + oldSaved.Workload + "; " +
                              newPath + ": " + newSaved.Workload + "): their times do not compare",
                          kCompareUsage};

    TComparison comparison = CompareSavedTimings(oldSaved, oldPath, newSaved, newPath, options);
    // Only a baseline the user named is an error when it cannot be used. Without --baseline the
    // comparison is still printed, and carries its reason with it.
    if (options.Baseline && comparison.Baseline.empty()) {
        std::string choices;
        for (const auto& name : comparison.BaselineChoices) choices += (choices.empty() ? "" : ", ") + name;
        throw TUsageError{comparison.NoBaselineReason + "; both hold: " + (choices.empty() ? "none" : choices),
                          kCompareUsage};
    }
    // The gate must judge before the next statement, which moves comparison into the emitted
    // result and leaves nothing dependable to judge.
    const TGateOutcome outcome = gate ? GateOnSlower(comparison, *gate) : TGateOutcome{};
    EmitResult(output, TCompareResult{{oldPath, oldSaved.Context}, {newPath, newSaved.Context}, std::move(comparison)});
    // Without a gate, an implementation marked slower still ends in success; the mark is only
    // information.
    if (!gate)
        return kExitSuccess;
    std::fflush(stdout);  // the table first, then what the gate found
    return ReportGate(outcome, *gate);
}
