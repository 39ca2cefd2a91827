#pragma once

// Deep validation: random differential testing of implementations against the reference
// ScaleDownJVXPas1. Where the four fixed validation series look at a few sizes and factors, this
// draws many cases from a seed (tiny and long sides, factors on or next to rounding ties), runs
// each through the reference and every implementation under test, and shrinks the first case
// each implementation fails to a minimal one.
//
// The implementations are called directly, in parallel, never through SelectedScaleDown: they
// keep no state, and the global belongs to the windows' selection.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "deepvalidation/DeepCase.h"
#include "deepvalidation/EdgeRules.h"
#include "deepvalidation/Judge.h"
#include "deepvalidation/Shrink.h"
#include "scaledown/Registry.h"

inline constexpr int kDefaultDeepCases = 2000;

// An implementation under test and what it may do where a box leaves the source.
struct TDeepSubject {
    TScaleDownEntry Entry;
    TEdgeBehaviour Edges = TEdgeBehaviour::AsReference;
};

// The subject for an implementation of this program, its edge behaviour found by its name.
TDeepSubject DeepSubjectOf(const TScaleDownEntry& Entry);

struct TDeepOptions {
    int Cases = kDefaultDeepCases;
    std::uint64_t Seed = 0;
    int Jobs = 1;  // worker threads, at least 1
};

struct TDeepFailure {
    std::uint64_t CaseIndex = 0;  // the first case (lowest number) it fails
    TDeepCase Original;           // that case as drawn
    TDeepMismatch OriginalMismatch;
    TShrunkCase Minimal;
};

struct TDeepResult {
    TDeepSubject Subject;
    // Cases passed before the first failure: all of them for an implementation that passed.
    // Cases after the first failure are not run for it.
    int CasesPassed = 0;
    std::optional<TDeepFailure> Failure;
};

struct TDeepReport {
    TDeepOptions Options;
    std::vector<TDeepResult> Results;  // in the order of the subjects
    std::chrono::duration<double> Elapsed{};
};

struct TDeepProgress {
    enum class TPhase { Cases, Shrinking };
    TPhase Phase = TPhase::Cases;
    int Done = 0;
    int Total = 0;
};
// Called on the thread that runs RunDeepValidation, a few times a second.
using TDeepProgressObserver = std::function<void(const TDeepProgress&)>;

// The reference every subject is judged against.
TScaleDownEntry DeepReference();

// Runs Options.Cases cases of Options.Seed through the reference and every subject on
// Options.Jobs threads, then shrinks each subject's first failing case. The outcome (first
// failing case, minimal case) depends only on the seed, the case count and the subjects, not on
// the number of threads. Raises what a worker met outside an implementation (out of memory).
TDeepReport RunDeepValidation(std::span<const TDeepSubject> Subjects, const TDeepOptions& Options,
                              const TDeepProgressObserver& Progress = {});

// One case through the reference and Subject: nothing when Subject's outcome is correct.
std::optional<TDeepMismatch> CheckDeepCase(const TDeepCase& Case, const TDeepSubject& Subject);

// A seed for a run that was given none (from the system's random source).
std::uint64_t FreshDeepSeed();

// The minimal case in words: "1x1, factor 2, pixels as blue,green,red row by row: 0,0,0", with a
// note when the failure needs fourth bytes other than 255, which a PPM picture cannot carry.
std::string DescribeMinimalCase(const TShrunkCase& Minimal);
