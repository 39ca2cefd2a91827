#pragma once

// Pieces of the text format that the JSON shares: the head of every human result, the line of
// each implementation of the deep validation, the grade of the max-spread field, the advice for
// a noisy implementation.

#include <string>

#include "context/MachineContext.h"
#include "export/Results.h"
#include "report/Analysis.h"

// The advice for noisy runs, leaving out what the user already did: pinning, processes. More runs
// are no advice: they narrow the intervals, but the spread is the machine's.
std::string NoisyAdvice(const TMachineContext& Context, int Processes);

inline constexpr const char* kTwoSpeedsAdvice =
    "paired ratios stay valid as long as both implementations of a round share a speed";

// A percentage or a count of seconds with as few decimals as it needs, up to two: "95", "98.75",
// "2.5".
std::string FormatPercentFigure(double Value);

// "context: " and the context's line, each warning on a line of its own ("warning: ..."), a
// blank line.
std::string ContextHeader(const TMachineContext& Context);

// "none", "green", "yellow" or "red": the colour of the max-spread field.
const char* SpreadGradeOf(const TAnalysisFields& Fields);

// "deep validation: N cases of seed S (--seed S repeats them), J threads" and a line feed.
std::string DeepValidationHeader(const TDeepValidationResult& Result);
// The line of one implementation, without its line feed and before escaping: passed, where it
// failed with the minimal case and how to see it again, or what ended its run.
std::string DeepOutcomeLine(const TDeepValidationResult& Result, const TDeepOutcome& Outcome);

// What a bench --runs result timed and what its timer covers, as the head of the text says it
// and the JSON carries it: "benchmark set (7 white bitmaps, each called twice)", and "each
// interval holds the calls alone; their results are allocated and first touched inside it, as the
// score's definition wants" (or what --timing kernel changes).
std::string WorkloadText(const TBenchRunsResult& Result);
std::string TimerText(const TBenchRunsResult& Result);

// What "x limit" is, in two sentences, for the notes under a table that shows it.
inline constexpr const char* kXLimitNote =
    "x limit: the time as a multiple of the read limit, the time one thread takes in the same round to read every "
    "byte of the same sources once, which every exact box average must at least do. 1 would be as fast as this "
    "machine can read; net, the fixed cost of a run (result allocation and first touch) is taken off first";
