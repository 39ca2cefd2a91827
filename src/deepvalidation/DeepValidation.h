#pragma once

// Deep validation: random differential testing of implementations against the reference
// ScaleDownJVXPas1. Where the four fixed validation series look at a few sizes and factors, this
// draws many cases from a seed (every size up to 16 x 16, tiny and long sides, the benchmark's
// sizes and large pictures, factors on or next to rounding ties), runs each through the
// reference and every implementation under test, and shrinks the first case each implementation
// fails to a minimal one.
//
// The implementations are called directly, never through SelectedScaleDown, which belongs to
// the windows' selection. Each one is called with its cases in case order and never from two
// threads at once, so that the case it fails first is the same in every run of a seed, whatever
// the threads do, even for one that keeps state between calls or is not safe to call from
// several threads; the concurrency cases then also call it from several threads at once.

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

// One call of an implementation that runs in a process of its own (a candidate, in its host):
// it may take at most TimeLimit; with Fresh, it is made in a process started for it alone, so
// that nothing an earlier call did there (state it kept, a crash that ended the process) can
// change it. What the call raised, or the fault it was, is in the outcome; it throws only to end
// the run (a stop by the user), which RunDeepValidation then raises.
using TDeepCall =
    std::function<TOutcome(const TBitmap& Source, float ScaleFactor, std::chrono::milliseconds TimeLimit, bool Fresh)>;

// An implementation under test and what it may do where a box leaves the source.
struct TDeepSubject {
    TScaleDownEntry Entry;
    TEdgeBehaviour Edges = TEdgeBehaviour::AsReference;
    // How it is called, where not directly through Entry.Function in this process.
    TDeepCall Call;
};

// How long a subject's call on a case may take, from the time the reference took on it: a
// generous multiple, and at least a second, so that a hang costs little and a slow but correct
// implementation is never cut short.
std::chrono::milliseconds DeepCallLimit(std::chrono::nanoseconds ReferenceTime);

// How long the shrink of a case that failed by a fault may go on: each attempt that hangs waits
// out its limit. Past it, the smallest case found so far is the minimal case.
inline constexpr std::chrono::seconds kFaultShrinkTime{30};

// The subject for an implementation of this program, its edge behaviour found by its name.
TDeepSubject DeepSubjectOf(const TScaleDownEntry& Entry);

// One of Count disjoint slices of a run's cases (Index from 1 to Count), so that several
// machines can split one run: together the slices are exactly the run's cases.
struct TDeepShard {
    int Index = 1;
    int Count = 1;
};

struct TDeepOptions {
    int Cases = kDefaultDeepCases;
    std::uint64_t Seed = 0;
    int Jobs = 1;  // worker threads, at least 1
    TDeepShard Shard;
};

// The case numbers [First, End) of a shard: consecutive slices whose lengths differ by at most
// one, the longer ones first.
struct TCaseRange {
    std::uint64_t First = 0;
    std::uint64_t End = 0;
    std::uint64_t Size() const { return End - First; }
};
TCaseRange ShardCases(int Cases, const TDeepShard& Shard);

// How many threads call a concurrency case at once: all on the case, then each on a picture of
// its own (the case and its siblings, SiblingCase).
inline constexpr int kConcurrentCallers = 4;

// Whether a failure repeats when its case is run again.
enum class TDeepVariation {
    None,  // run again alone, twice, it failed the same way each time
    // Run again alone, twice, on one thread, it passed or did something else: the result
    // depends on earlier calls (state kept between calls) or on calls running beside it.
    BetweenCalls,
    // Alone it passed; called from kConcurrentCallers threads at once, a call went wrong.
    UnderConcurrentCalls,
};

struct TDeepFailure {
    std::uint64_t CaseIndex = 0;  // the first case (lowest number) it fails
    TDeepCase Original;           // that case as drawn
    TDeepMismatch OriginalMismatch;
    // With a variation the case is not shrunk (no smaller case can be told to fail): Minimal is
    // the original case with its mismatch.
    TDeepVariation Variation = TDeepVariation::None;
    TShrunkCase Minimal;
};

struct TDeepResult {
    TDeepSubject Subject;
    // Cases of the shard passed before the first failure: all of them for an implementation that
    // passed. Cases after the first failure are not run for it.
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

// Runs the cases of Options.Shard among Options.Cases cases of Options.Seed through the
// reference and every subject on Options.Jobs threads, then shrinks each subject's first
// failing case. A failing case is first run again alone, twice, on one thread; a failure that
// does not repeat is reported with its variation and not shrunk. A failure that was a fault (a
// crash, a hang, an exit, a write past a buffer) is run again, and shrunk, each call in a fresh
// process with a limit of its case's own (DeepCallLimit), for kFaultShrinkTime at most. The
// outcome (first failing case, minimal case) depends only on the seed, the case count, the shard
// and the subjects, not on the number of threads (a fault's minimal case also on that time). Raises what a worker met
// outside an implementation (out of memory).
TDeepReport RunDeepValidation(std::span<const TDeepSubject> Subjects, const TDeepOptions& Options,
                              const TDeepProgressObserver& Progress = {});

// One case through the reference and Subject: nothing when Subject's outcome is correct. With
// Fresh, a subject with a Call of its own is called in a process started for the call.
std::optional<TDeepMismatch> CheckDeepCase(const TDeepCase& Case, const TDeepSubject& Subject, bool Fresh = false);

// A seed for a run that was given none (from the system's random source).
std::uint64_t FreshDeepSeed();

// The minimal case in words: "1x1, factor 2, pixels as blue,green,red row by row: 0,0,0", with a
// note when the failure needs fourth bytes other than 255, which a PPM picture cannot carry; for
// a failure with a variation, the case that failed and why it is not shrunk.
std::string DescribeMinimalCase(const TDeepFailure& Failure);
std::string DescribeMinimalCase(const TShrunkCase& Minimal);

// The command that runs the deep validation of Entry alone with Options' seed, case count and
// shard: "scaledown-cli [--candidate FILE] validate NAME --deep --seed S --cases N [--shard I/K]".
// Its cases reach Entry in the same order every time, so it reproduces even a failure that does
// not repeat when its case is run alone.
std::string DeepReproduceCommand(const TScaleDownEntry& Entry, const TDeepOptions& Options);

// A failed result for a person to read and copy, one fact a line: the case it failed first, the
// minimal case, the first difference and the command that reproduces it:
//   ScaleDownX: deep validation failed on case 12 of seed 7 (37x120, factor 2.5)
//   minimal case: 1x1, factor 2, pixels as blue,green,red row by row: 0,0,0
//   first difference at column 0, row 0: ScaleDownJVXPas1 blue 0 ..., ScaleDownX blue 1 ...
//   reproduce: scaledown-cli validate ScaleDownX --deep --seed 7 --cases 2000
std::string DescribeDeepFailure(const TDeepResult& Result, const TDeepOptions& Options);

// Why a failure that did not repeat is one: "results vary between calls of the same case (...)".
// Empty for TDeepVariation::None.
std::string DescribeVariation(TDeepVariation Variation);
