#pragma once

// What a timed run names and how one part of it is timed, wherever it runs: in the program for
// the eleven, in a measuring process when a candidate takes part. The yardsticks are found by
// name like the implementations, so that they are timed in the same process and the same rounds.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string_view>

#include "benchmark/Benchmark.h"
#include "benchmark/Workload.h"
#include "scaledown/Registry.h"

// The entry of that name: an implementation of the list or an alignment variant, a candidate
// registered here, or a yardstick (benchmark/Yardsticks.h, and the candidates' null).
std::optional<TScaleDownEntry> FindTimedEntry(std::string_view Name);

// Under --timing kernel, the call that writes into a result made beforehand, for the entries
// that have one: a candidate loaded in this process and the candidates' null. None for the
// eleven, which create their results by contract, and for the read kernels, which make none.
std::optional<TScaleInto> KernelCallOf(const TScaleDownEntry& Entry);

// Part of Workload timed on Entry (selected for it): in Mode Kernel into Reused where Entry has a
// kernel call, else as TimeWorkload times it. CallRecord, when given, receives each call's item.
// Raises what the harness raises.
double TimeEntryPart(const TScaleDownEntry& Entry, const TWorkload& Workload, int Part, TTimingMode Mode,
                     TReusedResults* Reused, std::atomic<std::uint32_t>* CallRecord = nullptr);

// `profile`: Entry called on every item of Workload in turn, pass after pass, with nothing else
// in the loop, until Seconds have passed; every result is released as soon as it is made (in
// Mode Kernel a candidate writes into Reused instead). The sources are made once, before the
// loop. Raises what a call raises.
struct TProfileOutcome {
    std::int64_t Passes = 0;
    double Seconds = 0;
};
TProfileOutcome LoopOnWorkload(const TScaleDownEntry& Entry, const TWorkload& Workload, double Seconds,
                               TTimingMode Mode, TReusedResults* Reused);
