#pragma once

// The finished results of the commands, as data that knows nothing of how it will be shown: an
// exporter (Exporter.h) renders any of them as text for people, as JSON for scripts, or as a CSV
// or Markdown table where the result is one.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Workload.h"
#include "context/MachineContext.h"
#include "report/Analysis.h"
#include "report/Report.h"
#include "timing/Compare.h"
#include "timing/RunAnalysis.h"

// The layout of every saved JSON result. A file without "schema_version" is version 1; every
// change of a layout raises it, and what reads saved results reads every version.
// Version 2: bench --runs gives each ratio its detection floor, method and confidence
// (Bonferroni), the interquartile spread, threads, two speeds, placement ratios and what ended a
// --precision run, and the context the processors the process may use; compare pairs with a
// baseline.
// Version 3: bench --runs says what it timed ("workload": the benchmark set, sizes and pictures
// of the user's, a sweep; the timing mode) and carries the yardsticks (the fixed cost of a run
// and the read limit), each implementation's multiple of the read limit and its figures per
// bitmap ("bitmaps"), with a family of intervals of their own; a workload other than the
// benchmark set has no scores and no spread analysis. The runs keep their keys.
inline constexpr int kResultSchemaVersion = 3;

// `list`: index, name and alignment tag of each implementation, a candidate with its file; with
// Variants, the alignment variants with the offset of their code within its 64-byte block.
struct TListResult {
    struct TItem {
        int Index = 0;  // in the list, for a variant its implementation's
        std::string Name;
        char Tag = '0';
        std::string File;           // a candidate's library, empty for the eleven
        std::optional<int> Offset;  // for a variant
        std::string Sha256 = {};    // of a candidate's library as it was loaded: names its build
    };
    bool Variants = false;
    std::vector<TItem> Items;
};

// `scale`: one picture shrunk.
struct TScaleResult {
    std::string Input;
    int InputWidth = 0;
    int InputHeight = 0;
    std::string Output;
    int OutputWidth = 0;
    int OutputHeight = 0;
    std::string Implementation;
    float Factor = 1;
};

// `validate`: the report lines; with --explain one line per failure.
struct TValidationResult {
    TReportLines Report;
    std::optional<std::vector<std::string>> Explanations;
};

// `validate --deep`: per implementation whether it passed its random cases, and the minimal
// case of a failure with the command that reproduces it.
struct TDeepFailureFacts {
    int CaseIndex = 0;
    int Width = 0;  // of the case that failed first, before shrinking
    int Height = 0;
    std::string Factor;
    std::string MinimalCase;      // as DescribeMinimalCase gives it
    std::string FirstDifference;  // as DescribeMismatch gives it
    std::string Reproduce;        // a command line for a shell
    std::string KeptCase;         // where --keep wrote the minimal case; empty without --keep
    std::string CaseFile;         // the name the reproducing command reads the case from
};
struct TDeepOutcome {
    std::string Name;
    bool Passed = false;
    int CasesPassed = 0;
    std::optional<TDeepFailureFacts> Failure;
    std::string Error;  // what ended its run instead (a crash of a candidate, say)
};
struct TDeepValidationResult {
    int Cases = 0;
    std::uint64_t Seed = 0;
    int Jobs = 1;
    // The slice of the cases this run took (--shard I/K): the I-th of K, cases [FirstCase,
    // EndCase). One slice of all the cases without --shard.
    int ShardIndex = 1;
    int ShardCount = 1;
    std::uint64_t FirstCase = 0;
    std::uint64_t EndCase = 0;
    std::vector<TDeepOutcome> Outcomes;
    double ElapsedSeconds = 0;

    int FailedCount() const;
};

// `bench` without --runs: the report of Benchmark, Benchmark All, Bench Test or Spread Test and
// its analysis.
struct TBenchResult {
    TMachineContext Context;
    TReportLines Report;
    TAnalysisFields Fields;
    std::vector<TImplementationAlignment> AlignmentPerImplementation;
};

// What ended a run of `bench --precision PCT`: every interval reached PCT, or the time was spent.
struct TPrecisionOutcome {
    double TargetPercent = 0;
    double MaxSeconds = 0;
    bool Reached = false;
    double ElapsedSeconds = 0;
    std::optional<double> LargestFloorPercent;  // none while some interval cannot judge
};

// `bench --runs N`: the interleaved rounds of one or more processes and all that they say.
struct TBenchRunsResult {
    TMachineContext Context;
    int Runs = 1;  // rounds per process
    TRunsAnalysis Analysis;
    std::optional<TPrecisionOutcome> Precision;
    int ThreadsBeforeRuns = 0;  // of the measuring process, before its first run; 0 when not counted
    // What was timed and how: the workload and its items (the benchmark set's seven, the user's
    // sizes and pictures, a sweep's factors), the timing mode, whether times are shown net of
    // the fixed cost (--net), whether the text shows the per-bitmap table (--per-bitmap; the
    // other formats always carry it), and the CPUs of the threaded read limit (none without).
    TWorkloadKind Workload = TWorkloadKind::BenchmarkSet;
    std::vector<TWorkloadItemFacts> Items = {};
    TTimingMode Mode = TTimingMode::Score;
    bool Net = false;
    bool PerBitmap = false;
    std::vector<int> ReadCpus = {};

    // The report lines and their analysis belong to the score: the benchmark set, timed as its
    // definition says. Any other workload or mode writes none.
    bool HasReport() const { return Workload == TWorkloadKind::BenchmarkSet && Mode == TTimingMode::Score; }
};

// `profile NAME`: one implementation looped on a workload, for an outside profiler.
struct TProfileResult {
    std::string Implementation;
    int ProcessId = 0;  // of the process that ran the loop: a candidate's measuring process, else this one
    bool InMeasuringProcess = false;
    TWorkloadKind Workload = TWorkloadKind::BenchmarkSet;
    std::vector<TWorkloadItemFacts> Items;
    TTimingMode Mode = TTimingMode::Score;
    std::int64_t Passes = 0;  // over every bitmap of the workload, once each
    double Seconds = 0;
};

// `compare OLD NEW`.
struct TCompareSide {
    std::string File;
    std::optional<TSavedContext> Context;
};
struct TCompareResult {
    TCompareSide Old;
    TCompareSide New;
    TComparison Comparison;
};

using TResult = std::variant<TListResult, TScaleResult, TValidationResult, TDeepValidationResult, TBenchResult,
                             TBenchRunsResult, TCompareResult, TProfileResult>;

// The kind of a result, in the order of TResult, for asking before a run whether a format has it.
enum class TResultKind { List, Scale, Validation, DeepValidation, Bench, BenchRuns, Compare, Profile };
TResultKind KindOf(const TResult& Result);
