#pragma once

// Two saved results of `bench --runs` side by side: which implementations both hold, the change
// of each one's ratio to a baseline timed in the same rounds (paired: a machine that is slower
// for the second file slows both and cancels out) with its interval, floor and mark, the change
// of its absolute times as context, and what likely skews the comparison. The saved files are
// read elsewhere (the CLI reads their JSON); this works on what they hold.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/MachineContext.h"
#include "statistics/TwoSpeeds.h"
#include "statistics/Verdicts.h"
#include "timing/TimingRuns.h"

// The machine context a result was saved with.
struct TSavedContext {
    TMachineContext Context;            // fields the file lacks keep their defaults
    std::vector<std::string> Warnings;  // as they were saved, not as this program would judge them now
    // What the compared facts were, by their JSON name ("cpu_model", "logical_cpus", "compiler",
    // "build_type"), for those the file holds.
    std::map<std::string, std::string> Facts;
};

// One implementation of a saved `bench --runs` result.
struct TSavedImplementation {
    std::string Name;
    char Tag = '0';
    std::vector<std::vector<double>> ProcessMs;  // each run's time, one list per process
    std::string Error;
    int Threads = 0;  // 0 when the file does not say
};

struct TSavedTiming {
    int SchemaVersion = 1;
    std::optional<TSavedContext> Context;  // none when the file has none
    std::vector<TSavedImplementation> Implementations;
    std::string Baseline;  // the baseline it was measured against; empty when it names none
    // What its runs timed: "benchmark set" (every file before version 3), or the kind and the
    // bitmaps of a workload of the user's ("custom: 4000x3000@2"). Times of two workloads do
    // not compare.
    std::string Workload = "benchmark set";
};

// Back to results as RunInterleaved returns them, one list per process, for SummarizeTimings.
std::vector<std::vector<TTimingResult>> ToProcessResults(const TSavedTiming& Saved);

// The change of an implementation's paired ratio to the baseline from the old file to the new:
// per process the median of the logarithms of its rounds' ratios, Welch's t interval on the two
// sides' processes. When the baseline's rounds fell into two speeds and one file ran at both (a
// machine that flips between states), the ratio of two implementations may differ between the
// states: each speed that has three processes in both files (each with three rounds or more at
// it) is compared with itself, and the speeds are combined; where no speed has that, the change
// of all rounds is widened on either side by as much as the speeds can have moved it, the
// largest difference a process showed between its ratios at the two speeds. Without a mark (one or two processes on a
// side, nothing to tell what the speeds do, a failed baseline) Reason says why and what to run.
struct TPairedChange {
    statistics::TEstimate Change;  // the new ratio over the old one
    statistics::TVerdict Verdict = statistics::TVerdict::NoClearDifference;
    std::string Reason;
    int OldProcesses = 0;
    int NewProcesses = 0;
    bool BySpeed = false;  // compared within each of the baseline's two speeds
    // When no speed could be compared with itself: how far the interval was widened on either
    // side for what the speeds can have moved the change (0 otherwise).
    double SpeedAllowancePercent = 0;
    double FloorPercent() const { return statistics::DetectionFloorPercent(Change); }
    double ChangePercent() const { return (Change.Value - 1.0) * 100.0; }
};

struct TComparedImplementation {
    std::string Name;     // as the old file names it
    std::string NewName;  // as the new file does (another with --rename)
    char Tag = '0';
    std::size_t OldRuns = 0;
    std::size_t NewRuns = 0;
    statistics::TChange Change;  // of the absolute times, as context
    bool IsBaseline = false;
    std::optional<TPairedChange> Paired;  // none for the baseline and without a baseline
    // What the line's mark is: the paired verdict, or TooFewProcesses when there is none.
    statistics::TVerdict Verdict() const { return Paired ? Paired->Verdict : statistics::TVerdict::TooFewProcesses; }
};

struct TCompareOptions {
    std::optional<std::string> Baseline;                       // by its old name; else the old file's when both hold it
    std::vector<std::pair<std::string, std::string>> Renames;  // old name, new name
};

struct TComparison {
    std::string Baseline;  // empty when none could be used
    // Without a baseline: why, and the names both files hold that --baseline could take.
    std::string NoBaselineReason;
    std::vector<std::string> BaselineChoices;
    // The two speeds the baseline ran at over both files, when it did: ratios are then compared
    // within each speed.
    std::optional<statistics::TTwoSpeeds> BaselineSpeeds;
    int Comparisons = 0;                                 // paired changes judged, for Bonferroni
    double Confidence = statistics::kDefaultConfidence;  // of each paired interval
    std::vector<TComparedImplementation> Compared;       // in the old file's order
    std::vector<std::string> OnlyInOld;
    std::vector<std::string> OnlyInNew;
    std::vector<std::string> WithoutRuns;
    // "NAME (FILE: message)" for an implementation whose run failed on either side.
    std::vector<std::string> Failed;
    // Each side's saved warnings ("old: ...", "new: ..."), then what the two were measured with
    // that differs: another processor, compiler or kind of build moves the times by more than
    // most changes to the code.
    std::vector<std::string> Warnings;
};

// OldFile and NewFile name the sides in the messages.
TComparison CompareSavedTimings(const TSavedTiming& Old, const std::string& OldFile, const TSavedTiming& New,
                                const std::string& NewFile, const TCompareOptions& Options = {});
