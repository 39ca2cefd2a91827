#include <cstdio>
#include <string>
#include <vector>

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/Output.h"
#include "cli/SavedResult.h"
#include "fileio/FileReader.h"
#include "platform/Exception.h"
#include "timing/Compare.h"

namespace {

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
        saved = ReadSavedTiming(bytes);
    } catch (const Exception& error) {
        throw TUsageError{Path + ": " + error.Message(), kCompareUsage};
    }
    if (saved.Implementations.empty())
        throw TUsageError{Path + ": not a saved bench --runs --json result: its \"implementations\" list is empty",
                          kCompareUsage};
    return saved;
}

}  // namespace

int RunCompare(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, kOutputFlags, kOutputValues, kCompareUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Compares two results saved with bench --runs N --json (OLD first), for each\n"
            "implementation present in both: the old and new median time, the change in per cent\n"
            "with its 95 %% interval from a bootstrap of the ratio of the medians (10000\n"
            "resamples; processes, then their runs, when the files keep processes apart), and\n"
            "the two-sided p-value of the Mann-Whitney U test (exact without ties up to 100 runs\n"
            "each, else the normal approximation with the tie correction). When both files hold\n"
            "two or more processes, also the change of the processes' medians (their geometric\n"
            "means) with Welch's 95 %% t interval on their logarithms: the processes are the\n"
            "independent repeats, and with three of them a side that interval is the honest one.\n"
            "The mark is \"faster\" or \"slower\" when the intervals leave out 0 %% on the same\n"
            "side and p is below 0.05, else \"no clear difference\".\n"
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
    const std::string& oldPath = parsed.Positional[0];
    const std::string& newPath = parsed.Positional[1];
    const TSavedTiming oldSaved = ReadSavedResult(oldPath);
    const TSavedTiming newSaved = ReadSavedResult(newPath);

    EmitResult(output, TCompareResult{{oldPath, oldSaved.Context},
                                      {newPath, newSaved.Context},
                                      CompareSavedTimings(oldSaved, oldPath, newSaved, newPath)});
    return kExitSuccess;
}
