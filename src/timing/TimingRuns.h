#pragma once

// Repeated timed runs per implementation and their statistics, for judging how far one
// benchmark score can be trusted on this machine.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Yardsticks.h"
#include "report/Report.h"
#include "scaledown/Registry.h"

struct TRunStatistics {
    double MinMs = 0;
    double MedianMs = 0;
    double MaxMs = 0;
    double SpreadPercent = 0;    // (max - min) / median x 100; 0 when the median is 0
    double IqrPercent = 0;       // interquartile range / median x 100, which does not grow with the runs
    std::uint32_t MinScore = 0;  // the fastest run's score, rounded as the report rounds it
};

// Milliseconds of the timed interval behind a score (score = seconds x 300).
double ScoreToMilliseconds(double Score);

// Statistics of the scores of one implementation's runs, the median statistics::Median's;
// Scores must not be empty.
TRunStatistics ComputeRunStatistics(const std::vector<double>& Scores);

// What a timed entry is: one of the implementations, or a yardstick timed beside them in the same
// rounds (benchmark/Yardsticks.h), which the analyses keep apart: no report line, verdict or
// count of comparisons holds a yardstick.
enum class TTimedRole {
    Implementation,
    FixedCost,           // the null implementation of the eleven's path
    CandidateFixedCost,  // the null implementation of the candidates' path (the host's allocation)
    ReadLimit,           // the read kernel, one thread
    ThreadedReadLimit,   // the read kernel on the CPUs of --cpus
};

// The role of the entry of that name (benchmark/Yardsticks.h names the yardsticks), else an
// implementation.
TTimedRole RoleOfEntry(std::string_view Name);
// "implementation", "fixed cost", "candidate fixed cost", "read limit", "threaded read limit":
// the role as the process protocol and the JSON write it; and back (none for another word).
const char* RoleWord(TTimedRole Role);
std::optional<TTimedRole> RoleOfWord(std::string_view Word);

struct TTimingResult {
    int Index = 0;  // in the list of implementations that was timed
    std::string Name;
    char Tag = '0';
    std::vector<double> Scores;  // in run order
    std::string Error;           // the message of the run that failed; later runs are skipped
    int Threads = 0;             // the most threads counted after one of its runs; 0 when not counted
    TTimedRole Role = TTimedRole::Implementation;
    bool Candidate = false;  // timed on the candidates' path, whose fixed cost is its own
    // Each item of the workload in rounds of its own: per item, the interval of its calls in each
    // round (in the scores' units), and the message of the call that raised, which ends that
    // item's rounds. Empty when the items were not timed apart.
    std::vector<std::vector<double>> ItemScores = {};
    std::vector<std::string> ItemErrors = {};
};

// One run of the benchmark set with Entry selected, as Benchmark times it: the benchmark
// function that the CLI and the windows pass to RunInterleaved (a test passes its own).
double BenchmarkEntry(const TScaleDownEntry& Entry);

// Runs Benchmark(Index) Runs times for each entry of Implementations (Index is its position), in
// rounds: each round times every implementation once, so that a slow spell of the machine
// spreads over all of them instead of landing on one, and the order turns by one from round to
// round (A B C, B C A, C A B, ...), so that none always runs first after the previous round's
// last. Scores[r] is then round r, and two implementations' scores of one round form a pair.
// Progress(run, total, index) is called before each run. A run that raises ends that
// implementation's runs and records the message.
std::vector<TTimingResult> RunInterleaved(const std::vector<TScaleDownEntry>& Implementations, int Runs,
                                          const std::function<double(int Index)>& Benchmark,
                                          const std::function<void(int Run, int Total, int Index)>& Progress);
// Rounds more of results RunInterleaved returned, rounds FirstRound to FirstRound + Rounds - 1,
// each turned as that round of RunInterleaved would be, so that more rounds can follow as long as
// the intervals need them (bench --precision).
void ContinueInterleaved(std::vector<TTimingResult>& Results, int FirstRound, int Rounds,
                         const std::function<double(int Index)>& Benchmark,
                         const std::function<void(int Run, int Total, int Index)>& Progress);

// The parts of a round: the whole run (kWholeRun, when WholeRun), then item 0 to Items - 1 of
// the workload, each in a turn of its own over every entry, so that each item's times pair by
// round as the whole run's do, and no item's interval holds another's calls.
struct TRoundParts {
    bool WholeRun = true;
    int Items = 0;
    int Count() const { return int(WholeRun) + Items; }
};
using TPartBenchmark = std::function<double(int Index, int Part)>;
using TPartProgress = std::function<void(int Run, int Total, int Index, int Part)>;

// RunInterleaved over the parts of each round: Benchmark(Index, Part) times one part of entry
// Index (Part kWholeRun or an item), Progress(run, total, index, part) comes before each. Each
// entry's role is RoleOfEntry's; Candidate says whether it is a candidate. A whole run that
// raises ends that entry's whole runs, an item that raises ends its rounds of that item.
std::vector<TTimingResult> RunInterleaved(const std::vector<TScaleDownEntry>& Entries, int Runs,
                                          const TRoundParts& Parts, const TPartBenchmark& Benchmark,
                                          const TPartProgress& Progress);
void ContinueInterleaved(std::vector<TTimingResult>& Results, int FirstRound, int Rounds, const TRoundParts& Parts,
                         const TPartBenchmark& Benchmark, const TPartProgress& Progress);

// The runs as report lines, in the order they ran (round by round), each as Benchmark records
// one: name, tag, the rounded score; an implementation whose run failed gets the failure line
// there. Complete is false when the report could not take every line; it then holds the first.
struct TRunReport {
    TReportLines Lines;
    bool Complete = true;
};
TRunReport ReportOfRuns(const std::vector<TTimingResult>& Results);

// How far the medians of one implementation's alignment variants lie apart: the fastest and
// the slowest median, and their spread as the analyses compute spreads (difference over mean,
// in per cent).
struct TAlignmentSummary {
    std::string Implementation;
    std::string FastestName;
    double FastestMedianMs = 0;
    std::string SlowestName;
    double SlowestMedianMs = 0;
    double SpreadPercent = 0;
};

// One summary per implementation of which Results hold at least two variants that completed
// their runs, in the order of their first variant; results of other names are passed over.
std::vector<TAlignmentSummary> SummarizeAlignment(const std::vector<TTimingResult>& Results);
