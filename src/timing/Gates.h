#pragma once

// The gate of a CI job: did any implementation get slower by more than the job allows? Slower by
// more than PCT means that even the low end of the interval lies beyond 1 + PCT / 100, so that a
// gate fails only on what the measurement has shown, never on its noise. An implementation that
// could not be judged (one process or two, too few rounds, a failed run, no baseline) is neither
// passed nor failed: the job is told so, apart from both.

#include <string>
#include <vector>

#include "timing/Compare.h"
#include "timing/TimingAnalysis.h"

struct TGateFinding {
    std::string Name;
    std::string Why;  // the ratio or change with its interval, or the reason no mark was made
};

struct TGateOutcome {
    std::vector<TGateFinding> Exceeded;
    std::vector<TGateFinding> Unjudged;
};

// The exit statuses of a gate: exceeded wins over unjudged, which wins over passed.
inline constexpr int kGatePassed = 0;
inline constexpr int kGateExceeded = 1;
inline constexpr int kGateUnjudged = 3;
int GateExitStatus(const TGateOutcome& Outcome);

// Within one bench run: every implementation's ratio to the baseline. Two variants of one
// implementation differ by placement alone and are not gated.
TGateOutcome GateOnSlower(const TTimingSummary& Summary, double Percent);
// Between two saved results: every implementation's paired change.
TGateOutcome GateOnSlower(const TComparison& Comparison, double Percent);
