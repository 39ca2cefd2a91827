#pragma once

// The commands of scaledown-cli, one file each; main() only picks one. Each takes the words after
// the command's name, prints its results on stdout and returns the exit status. Bad arguments
// raise TUsageError (exit status 2); any other exception ends the command with status 1.

#include <optional>
#include <string>
#include <vector>

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

inline constexpr const char* kListUsage = "usage: scaledown-cli list [--variants]";
inline constexpr const char* kValidateUsage =
    "usage: scaledown-cli validate [NAME ...|--all] [--variants] [--explain] [--json] [--report FILE]\n"
    "       scaledown-cli validate [NAME ...|--all] [--variants] --deep [--cases N] [--seed S] [--jobs J] "
    "[--keep DIR]";
inline constexpr const char* kBenchUsage =
    "usage: scaledown-cli bench [NAME ...|--all|--bench-test|--spread NAME] [--variants] [--runs N [--baseline NAME] "
    "[--processes K] [--plot FILE]] [--json] [--pin CPU] [--report FILE] [--no-validate]";
inline constexpr const char* kCompareUsage = "usage: scaledown-cli compare OLD.json NEW.json [--json]";
inline constexpr const char* kScaleUsage = "usage: scaledown-cli scale NAME FACTOR INPUT OUTPUT [--no-validate]";

// The whole program: the command named in argv[1] with the words after it; the exit status.
int RunCli(int argc, char* argv[]);

int RunList(const std::vector<std::string>& Args);
int RunValidate(const std::vector<std::string>& Args);
// validate --deep, once RunValidate has parsed the arguments and resolved the names.
struct TArguments;
struct TScaleDownEntry;
int RunDeepValidate(const TArguments& Parsed, const std::vector<TScaleDownEntry>& Entries);
int RunBench(const std::vector<std::string>& Args);
// bench --runs N, once RunBench has parsed the arguments and resolved the names: the paired
// rounds in this process or in --processes K fresh ones, their analysis and its outputs.
// More processes than this would take hours at the default rounds and tell little more than
// ten or twenty.
inline constexpr int kMaxBenchProcesses = 100;
// `--child-process I/K`: this process is process I of K started by `--processes K`.
struct TChildRole {
    int Number = 1;
    int Count = 1;
};
// TUsageError for a text that is no I/K.
TChildRole ParseChildRole(const std::string& Text);
struct TTimingOptions {
    int Runs = 1;
    int Processes = 1;
    std::optional<int> Baseline;  // index into the implementations timed
    std::optional<std::string> PlotPath;
    std::optional<TChildRole> Child;
    bool Json = false;
};
int RunTimingRuns(const TArguments& Parsed, const std::vector<TScaleDownEntry>& Implementations,
                  const TTimingOptions& Options);
int RunScale(const std::vector<std::string>& Args);
int RunCompare(const std::vector<std::string>& Args);
