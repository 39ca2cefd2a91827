#pragma once

// The commands of scaledown-cli, one file each; main() only picks one. Each takes the words after
// the command's name, prints its results on stdout and returns the exit status. Bad arguments
// raise TUsageError (exit status 2); any other exception ends the command with status 1.

#include <optional>
#include <string>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Workload.h"
#include "cli/Output.h"

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// A gate (--fail-on-slower) could not judge: one or two processes, too few rounds, a failed run.
inline constexpr int kExitCannotJudge = 3;

// Every command also takes --format text|json (csv and markdown for bench and compare), --json
// and --export FILE (cli/Output.h).
inline constexpr const char* kListUsage = "usage: scaledown-cli list [--variants] [--format text|json] [--export FILE]";
inline constexpr const char* kValidateUsage =
    "usage: scaledown-cli validate [NAME ...|--all] [--variants] [--explain] [--report FILE] [--format text|json] "
    "[--export FILE]\n"
    "       scaledown-cli validate [NAME ...|--all] [--variants] --deep [--cases N] [--seed S] [--jobs J] "
    "[--shard I/K] [--keep DIR] [--format text|json] [--export FILE]";
inline constexpr const char* kBenchUsage =
    "usage: scaledown-cli bench [NAME ...|--all|--bench-test|--spread NAME] [--variants] [--runs N [--baseline NAME] "
    "[--processes K] [--precision PCT [--max-time SECONDS]] [--fail-on-slower PCT] [--plot FILE] [--per-bitmap] "
    "[--net] [--size WxH@F ...] [--picture FILE@F ...] [--sweep-factor A:B:STEP|LIST] [--timing score|kernel]] "
    "[--pin CPU|--cpus LIST] [--report FILE] [--no-validate] [--format text|json|csv|markdown] [--export FILE]";
inline constexpr const char* kCompareUsage =
    "usage: scaledown-cli compare OLD.json NEW.json [--baseline NAME] [--rename OLD=NEW] [--fail-on-slower PCT] "
    "[--format text|json|csv|markdown] [--export FILE]";
inline constexpr const char* kProfileUsage =
    "usage: scaledown-cli profile NAME [--seconds S] [--size WxH@F ...|--picture FILE@F ...] [--timing "
    "kernel|score] [--pin CPU|--cpus LIST] [--no-validate] [--format text|json] [--export FILE]";
inline constexpr const char* kScaleUsage =
    "usage: scaledown-cli scale NAME FACTOR INPUT OUTPUT [--no-validate] [--format text|json] [--export FILE]";

// The whole program: the command named in argv[1] with the words after it; the exit status.
int RunCli(int argc, char* argv[]);

// Loads the candidates of the command line and the candidates folder, the first time it is
// called, naming each refused library on stderr. Called by whatever needs candidates: a name
// that is none of the program's own, --all, --bench-test, list; never for --help, a usage error
// found before, or a command that needs none.
void LoadCandidatesIfNotYet();

int RunList(const std::vector<std::string>& Args);
int RunValidate(const std::vector<std::string>& Args);
// validate --deep, once RunValidate has parsed the arguments and resolved the names (none: all of
// the list, the candidates included).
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
    TOutputOptions Output;
    std::optional<double> PrecisionPercent;       // --precision: go on until every interval is that narrow
    double MaxSeconds = 120;                      // --max-time: or until this much time is spent
    std::optional<double> FailOnSlower;           // --fail-on-slower
    TWorkload Workload = BenchmarkSetWorkload();  // what is timed: the benchmark set, or --size, --picture, a sweep
    TTimingMode Mode = TTimingMode::Score;        // --timing
    bool Net = false;                             // --net
    bool PerBitmap = false;                       // --per-bitmap
    std::vector<int> ReadCpus;                    // --cpus LIST (or --pin CPU): where the read limit is also measured
    // The workload and CPU options as given, for the processes of --processes.
    std::vector<std::string> Forwarded;
};
int RunTimingRuns(const TArguments& Parsed, const std::vector<TScaleDownEntry>& Implementations,
                  const TTimingOptions& Options);
int RunScale(const std::vector<std::string>& Args);
int RunProfile(const std::vector<std::string>& Args);

// --pin CPU or --cpus LIST: the processors, the option as the messages name it ("--cpus 0-3"),
// its text, and whether it was a list.
struct TPinning {
    std::vector<int> Cpus;
    std::string Option;
    std::string Text;
    bool IsList = false;
};
// The pinning Parsed asks for, or none; TUsageError for both or a bad one.
std::optional<TPinning> ParsePinning(const TArguments& Parsed, const char* Usage);
// Keeps this process (and the threads and processes it starts) on the pinning's processors;
// TUsageError for one the process may not run on.
void KeepOnCpus(const TPinning& Pinning, const char* Usage);
int RunCompare(const std::vector<std::string>& Args);

// A number from Minimum to Maximum (a percentage, seconds), or TUsageError naming the option.
double ParsePercent(const std::string& Option, const std::string& Text, double Minimum, double Maximum,
                    const char* Usage);
// Names on stderr what a --fail-on-slower gate found, and returns its exit status.
struct TGateOutcome;
int ReportGate(const TGateOutcome& Outcome, double Percent);
