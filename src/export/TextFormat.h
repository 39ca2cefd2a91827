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
