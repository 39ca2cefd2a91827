#pragma once

// Two saved results of `bench --runs` side by side: which implementations both hold, the change
// of each one's median with its interval, test and verdict, and what likely skews the
// comparison. The saved files are read elsewhere (the CLI reads their JSON); this works on what
// they hold.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "context/MachineContext.h"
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
};

struct TSavedTiming {
    int SchemaVersion = 1;
    std::optional<TSavedContext> Context;  // none when the file has none
    std::vector<TSavedImplementation> Implementations;
};

// Back to results as RunInterleaved returns them, one list per process, for SummarizeTimings.
std::vector<std::vector<TTimingResult>> ToProcessResults(const TSavedTiming& Saved);

struct TComparedImplementation {
    std::string Name;
    char Tag = '0';
    std::size_t OldRuns = 0;
    std::size_t NewRuns = 0;
    statistics::TChange Change;
};

struct TComparison {
    std::vector<TComparedImplementation> Compared;  // in the old file's order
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
                                const std::string& NewFile);
