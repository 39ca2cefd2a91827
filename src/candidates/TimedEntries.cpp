/*
 * Turns a name into something that can be timed and runs it on a workload, either as one timed
 * part or as a profiling loop. Both ways ask KernelCallOf for a call that writes into an existing
 * result, but only in kernel mode and when reused results are given; otherwise the implementation
 * makes its own result on each call.
 */
#include "candidates/TimedEntries.h"

#include <malloc.h>

#include <chrono>
#include <memory>
#include <vector>

#include "benchmark/Yardsticks.h"
#include "candidates/CandidateHost.h"
#include "platform/Exception.h"
#include "scaledown/ScaleDownContract.h"

// The first match wins, in the order implementations, yardsticks, null candidate; an unknown name
// gives an empty optional, not an exception.
std::optional<TScaleDownEntry> FindTimedEntry(std::string_view Name)
{
    if (std::optional<TScaleDownEntry> entry = FindScaleDownEntry(Name))
        return entry;
    if (std::optional<TScaleDownEntry> yardstick = FindYardstick(Name))
        return yardstick;
    if (Name == kCandidateFixedCostName)
        return TScaleDownEntry{kCandidateFixedCostName, &CallNullCandidate};
    return std::nullopt;
}

std::optional<TScaleInto> KernelCallOf(const TScaleDownEntry& Entry)
{
    if (Entry.Function == &CallNullCandidate)
        return TScaleInto(&CallNullCandidateInto);
    // The returned call keeps this pointer, so the candidate's record must stay in place for as
    // long as the call is used.
    const TCandidate* candidate = FindCandidate(Entry.Function);
    if (!candidate || !candidate->Scale)
        return std::nullopt;
    return TScaleInto([candidate](const TBitmap& Source, float ScaleFactor, TBitmap& Result) {
        CallCandidateInto(*candidate, Source, ScaleFactor, Result);
    });
}

double TimeEntryPart(const TScaleDownEntry& Entry, const TWorkload& Workload, int Part, TTimingMode Mode,
                     TReusedResults* Reused, std::atomic<std::uint32_t>* CallRecord)
{
    // TimeWorkload is not handed the entry, so the selection has to be made before it is called.
    SelectScaleDown(Entry);
    if (Mode == TTimingMode::Kernel && Reused)
        if (const std::optional<TScaleInto> into = KernelCallOf(Entry))
            return TimeWorkloadInto(Workload, Part, *into, *Reused, DefaultPerformanceCounter(), CallRecord);
    return CallRecord ? TimeWorkload(Workload, Part, DefaultPerformanceCounter(), *CallRecord)
                      : TimeWorkload(Workload, Part);
}

TProfileOutcome LoopOnWorkload(const TScaleDownEntry& Entry, const TWorkload& Workload, double Seconds,
                               TTimingMode Mode, TReusedResults* Reused)
{
    std::vector<std::shared_ptr<const TBitmap>> sources;
    // An item without a bitmap of its own gets a white one of its width and height. The shared
    // pointers keep the sources alive through the loop.
    for (const TWorkloadItem& item : Workload.Items)
        sources.push_back(item.Source ? item.Source : WhiteSource(item.Facts.Width, item.Facts.Height));
    const std::optional<TScaleInto> into =
        Mode == TTimingMode::Kernel && Reused ? KernelCallOf(Entry) : std::optional<TScaleInto>();
    // The loop is all this process does from now on. Freed results stay with it instead of going
    // back to the system, so that the next result of that size finds its pages already mapped:
    // a profiler then sees the implementation's code, not the kernel filling fresh pages.
    ::mallopt(M_MMAP_MAX, 0);
    ::mallopt(M_TRIM_THRESHOLD, -1);
    using TClock = std::chrono::steady_clock;
    const TClock::time_point start = TClock::now();
    const TClock::time_point end =
        start + std::chrono::duration_cast<TClock::duration>(std::chrono::duration<double>(Seconds));
    TProfileOutcome outcome;
    // The clock is read only after a whole pass, so there is at least one pass and the items are
    // called equally often. With 2 s asked for and passes of 0.8 s, the loop ends after 3 passes,
    // at about 2.4 s.
    do {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            const float factor = Workload.Items[i].Facts.ScaleFactor;
            if (into) {
                TBitmap* result = Reused->For(i);
                if (!result)
                    throw Exception(contract::kDestinationTooSmall);
                (*into)(*sources[i], factor, *result);
            } else {
                Entry.Function(*sources[i], factor);
            }
        }
        ++outcome.Passes;
    } while (TClock::now() < end);
    // The time really spent, including the overrun of the last pass, so that dividing it by Passes
    // gives the true mean.
    outcome.Seconds = std::chrono::duration<double>(TClock::now() - start).count();
    return outcome;
}
