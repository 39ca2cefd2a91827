/*
 * Compares two saved timings by matching implementations by name, through the renames, and judging
 * each against a baseline measured beside it in both files. CompareSavedTimings first sorts out
 * what cannot be compared, then gives each remaining implementation but the baseline a paired
 * change. That change rests on logarithms of time ratios per round, grouped by process, so a
 * slowdown that hits both sides of a round cancels. When the baseline ran at two speeds, each
 * speed is compared with itself where possible, else the interval is widened. The comparisons are
 * counted before any paired interval is formed, because their number sets the confidence.
 */
#include "timing/Compare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "benchmark/Benchmark.h"
#include "statistics/Descriptive.h"
#include "statistics/ProcessIntervals.h"
#include "text/Format.h"

namespace {

// The runs of one process each, leaving out processes without any.
std::vector<std::vector<double>> RunGroups(const TSavedImplementation& Implementation)
{
    std::vector<std::vector<double>> groups;
    for (const auto& process : Implementation.ProcessMs)
        if (!process.empty())
            groups.push_back(process);
    return groups;
}

std::size_t RunCount(const TSavedImplementation& Implementation)
{
    std::size_t count = 0;
    for (const auto& process : Implementation.ProcessMs) count += process.size();
    return count;
}

std::vector<std::string> CompareWarnings(const TSavedTiming& Old, const TSavedTiming& New)
{
    std::vector<std::string> warnings;
    for (const auto& [side, saved] : {std::pair{"old", &Old}, std::pair{"new", &New}})
        if (saved->Context)
            for (const auto& warning : saved->Context->Warnings) warnings.push_back(std::string(side) + ": " + warning);
    // The warnings saved with either file are passed on even when the other has no context, but
    // facts need both sides. A fact that one file lacks gives no warning, as there is nothing to
    // set it against.
    if (!Old.Context || !New.Context)
        return warnings;
    for (const auto& [key, what] : {std::pair{"cpu_model", "processor"}, std::pair{"logical_cpus", "logical CPUs"},
                                    std::pair{"compiler", "compiler"}, std::pair{"build_type", "build type"}}) {
        const auto oldFact = Old.Context->Facts.find(key);
        const auto newFact = New.Context->Facts.find(key);
        if (oldFact == Old.Context->Facts.end() || newFact == New.Context->Facts.end() ||
            oldFact->second == newFact->second)
            continue;
        warnings.push_back("another " + std::string(what) + " (old " + oldFact->second + ", new " + newFact->second +
                           "): the change may come from it rather than from the code");
    }
    return warnings;
}

}  // namespace

// Turns the layout round, from processes per implementation to implementations per process. Each
// process lists every implementation at the same index, with no scores where it has no such
// process. Times in milliseconds become scores: 250 ms gives 0.25 * BenchScoreMultiplier.
std::vector<std::vector<TTimingResult>> ToProcessResults(const TSavedTiming& Saved)
{
    std::size_t processCount = 0;
    for (const auto& implementation : Saved.Implementations)
        processCount = std::max(processCount, implementation.ProcessMs.size());
    // At least one process is made, so that names, tags and errors survive when no implementation
    // has any runs.
    std::vector<std::vector<TTimingResult>> processes(std::max<std::size_t>(processCount, 1));
    for (std::size_t i = 0; i < Saved.Implementations.size(); ++i) {
        const auto& implementation = Saved.Implementations[i];
        for (std::size_t p = 0; p < processes.size(); ++p) {
            TTimingResult result;
            result.Index = int(i);
            result.Name = implementation.Name;
            result.Tag = implementation.Tag;
            result.Error = implementation.Error;
            if (p < implementation.ProcessMs.size())
                for (const double ms : implementation.ProcessMs[p])
                    result.Scores.push_back(ms / 1000.0 * BenchScoreMultiplier);
            processes[p].push_back(std::move(result));
        }
    }
    return processes;
}

namespace {

// Per process, the logarithms of Own's rounds over Base's rounds of the same round number.
std::vector<std::vector<double>> LogRatioGroups(const TSavedImplementation& Own, const TSavedImplementation& Base)
{
    // Processes are paired by index and rounds by position, up to the shorter side. Times of 20
    // and 22 ms over a baseline of 10 and 11 ms both give log 2: the 10% slowdown of the second
    // round is gone.
    std::vector<std::vector<double>> groups;
    for (std::size_t p = 0; p < Own.ProcessMs.size() && p < Base.ProcessMs.size(); ++p) {
        std::vector<double> logs;
        // A time of zero or less has no usable logarithm, so its round is skipped on both sides.
        for (std::size_t round = 0; round < std::min(Own.ProcessMs[p].size(), Base.ProcessMs[p].size()); ++round)
            if (Own.ProcessMs[p][round] > 0 && Base.ProcessMs[p][round] > 0)
                logs.push_back(std::log(Own.ProcessMs[p][round] / Base.ProcessMs[p][round]));
        // A process without a usable pair is left out, so the size of the result counts the
        // processes that carry evidence, and an index into it need not be the process number.
        if (!logs.empty())
            groups.push_back(std::move(logs));
    }
    return groups;
}

std::string TooFewProcessesReason(const std::string& File, std::size_t Processes)
{
    // PairedChange handles zero processes before it asks for this reason, so what arrives here is
    // 1 or 2.
    if (Processes == 1)
        return "one process in " + File +
               ": a single invocation cannot show what varies between invocations; save results of bench "
               "--processes 3 or more";
    return std::to_string(Processes) + " processes in " + File +
           ": too few to claim any confidence; save results of bench --processes 3 or more";
}

// A process counts at a speed with at least this many of its rounds there, and a file ran at
// both with as many at each.
constexpr std::size_t kRoundsAtASpeed = 3;

// The speeds the baseline ran at over both files, when its rounds fell into two and at least one
// file ran at both: a machine that flips between states, whose ratios may differ between them.
// A machine that was only slower (or faster) throughout one file is what pairing cancels out.
std::optional<statistics::TTwoSpeeds> BaselineSpeeds(const TSavedImplementation& Old, const TSavedImplementation& New)
{
    std::vector<double> times;
    for (const auto* side : {&Old, &New})
        for (const auto& process : side->ProcessMs) times.insert(times.end(), process.begin(), process.end());
    // The times of both files are searched together, so a split found here may lie merely between
    // the files; the counts per file below tell that apart from a machine that flips.
    const std::optional<statistics::TTwoSpeeds> speeds = statistics::FindTwoSpeeds(times, statistics::kSplitSpeeds);
    if (!speeds)
        return std::nullopt;
    // The geometric mean lies halfway between the speeds as a ratio: for 10 and 14.4 ms it is 12,
    // a factor of 1.2 from each.
    const double threshold = std::sqrt(speeds->Fast * speeds->Slow);
    for (const auto* side : {&Old, &New}) {
        // Ten fast rounds in the old file and ten slow ones in the new do not count as two speeds;
        // seven fast and three slow within one file do.
        std::size_t fast = 0, slow = 0;
        for (const auto& process : side->ProcessMs)
            for (const double time : process) (time >= threshold ? slow : fast) += 1;
        if (fast >= kRoundsAtASpeed && slow >= kRoundsAtASpeed)
            return speeds;
    }
    return std::nullopt;
}

// Per speed (0 fast, 1 slow), the log ratios of each process's rounds at that speed, for the
// processes with enough of them.
std::array<std::vector<std::vector<double>>, 2> LogRatiosBySpeed(const TSavedImplementation& Own,
                                                                 const TSavedImplementation& Base, double Threshold)
{
    std::array<std::vector<std::vector<double>>, 2> bySpeed;
    for (std::size_t p = 0; p < Own.ProcessMs.size() && p < Base.ProcessMs.size(); ++p) {
        std::array<std::vector<double>, 2> logs;
        for (std::size_t round = 0; round < std::min(Own.ProcessMs[p].size(), Base.ProcessMs[p].size()); ++round) {
            const double own = Own.ProcessMs[p][round], base = Base.ProcessMs[p][round];
            // The baseline's time alone decides the speed of a round. The other implementation's
            // time may have moved because its code changed, and sorting by it would bias the
            // ratios.
            if (own > 0 && base > 0)
                logs[base >= Threshold ? 1 : 0].push_back(std::log(own / base));
        }
        // Each speed is filtered by itself: a process with 5 fast rounds and 2 slow ones adds a
        // group to the fast side only.
        for (std::size_t speed = 0; speed < 2; ++speed)
            if (logs[speed].size() >= kRoundsAtASpeed)
                bySpeed[speed].push_back(std::move(logs[speed]));
    }
    return bySpeed;
}

// The largest difference, in logarithms, between the median ratio of a process's rounds at the
// slow speed and at the fast one, over the processes of both files (pairs of Own and Base) that
// ran enough rounds at each; none when no process did.
std::optional<double> LargestSpeedEffect(const std::array<const TSavedImplementation*, 4>& Sides, double Threshold)
{
    std::optional<double> largest;
    // Sides holds own, base, own, base, hence the step of two. A caller must keep that order, or
    // ratios would be formed across files.
    for (std::size_t side = 0; side < Sides.size(); side += 2) {
        const TSavedImplementation& own = *Sides[side];
        const TSavedImplementation& base = *Sides[side + 1];
        for (std::size_t p = 0; p < own.ProcessMs.size() && p < base.ProcessMs.size(); ++p) {
            std::array<std::vector<double>, 2> logs;
            for (std::size_t round = 0; round < std::min(own.ProcessMs[p].size(), base.ProcessMs[p].size()); ++round)
                if (own.ProcessMs[p][round] > 0 && base.ProcessMs[p][round] > 0)
                    logs[base.ProcessMs[p][round] >= Threshold ? 1 : 0].push_back(
                        std::log(own.ProcessMs[p][round] / base.ProcessMs[p][round]));
            if (logs[0].size() < kRoundsAtASpeed || logs[1].size() < kRoundsAtASpeed)
                continue;
            // Both medians come from the same process, so differences between processes stay out
            // of the effect. The absolute value is taken because the ratio may shift either way.
            const double effect = std::fabs(statistics::Median(logs[1]) - statistics::Median(logs[0]));
            // An effect of exactly 0 is still stored as a value: it means that the speeds were
            // compared and agreed, whereas none means that no process could show it.
            largest = std::max(largest.value_or(0.0), effect);
        }
    }
    return largest;
}

// The verdict starts as too few processes, and each early return keeps it and gives a reason. The
// change is computed before the process counts are checked, so that a caller still gets an
// estimate when the evidence is too thin for a verdict.
TPairedChange PairedChange(const TSavedImplementation& OldOwn, const TSavedImplementation& OldBase,
                           const std::string& OldFile, const TSavedImplementation& NewOwn,
                           const TSavedImplementation& NewBase, const std::string& NewFile, double Confidence,
                           const std::optional<statistics::TTwoSpeeds>& Speeds)
{
    const auto oldGroups = LogRatioGroups(OldOwn, OldBase);
    const auto newGroups = LogRatioGroups(NewOwn, NewBase);
    TPairedChange paired;
    // These count processes with at least one usable pair of rounds, not those saved: of three
    // processes, one without a pair leaves 2, which is too few below.
    paired.OldProcesses = int(oldGroups.size());
    paired.NewProcesses = int(newGroups.size());
    paired.Verdict = statistics::TVerdict::TooFewProcesses;
    if (oldGroups.empty() || newGroups.empty()) {
        paired.Reason = "no round that both it and the baseline completed";
        return paired;
    }
    paired.Change = statistics::ChangeOfProcessMeans(statistics::MeanOfProcessMedians(oldGroups),
                                                     statistics::MeanOfProcessMedians(newGroups), Confidence);
    if (oldGroups.size() < 3) {
        paired.Reason = TooFewProcessesReason(OldFile, oldGroups.size());
        return paired;
    }
    if (newGroups.size() < 3) {
        paired.Reason = TooFewProcessesReason(NewFile, newGroups.size());
        return paired;
    }
    if (Speeds) {
        // The ratio of two implementations can differ between the machine's speeds: each speed is
        // compared with itself, where both files have three processes at it.
        const double threshold = std::sqrt(Speeds->Fast * Speeds->Slow);
        const auto oldBySpeed = LogRatiosBySpeed(OldOwn, OldBase, threshold);
        const auto newBySpeed = LogRatiosBySpeed(NewOwn, NewBase, threshold);
        std::vector<statistics::TStratumChange> strata;
        // A speed needs three processes in both files. With 4 old and 3 new at the fast speed but
        // 5 old and 2 new at the slow one, only the fast speed becomes a stratum.
        for (std::size_t speed = 0; speed < 2; ++speed)
            if (oldBySpeed[speed].size() >= 3 && newBySpeed[speed].size() >= 3)
                strata.push_back(statistics::WelchStratum(statistics::MeanOfProcessMedians(oldBySpeed[speed]),
                                                          statistics::MeanOfProcessMedians(newBySpeed[speed])));
        if (!strata.empty()) {
            // This replaces the change over all rounds, so rounds at a speed that did not qualify
            // no longer count.
            paired.Change = statistics::CombineStrata(strata, Confidence);
            paired.BySpeed = true;
        } else {
            // No speed to compare with itself: the change of all rounds, widened by as much as the
            // speeds can have moved it, the largest difference between a process's ratios at the
            // two speeds (whole: a median moves all the way once most rounds change speed).
            const std::optional<double> effect = LargestSpeedEffect({&OldOwn, &OldBase, &NewOwn, &NewBase}, threshold);
            // Without an effect there is no measure of how far to widen, so the verdict is
            // withheld. The change over all rounds stays in place, not widened.
            if (!effect) {
                paired.Reason = "the baseline ran at two speeds (" + FormatFixed(Speeds->Fast, 1) + " and " +
                                FormatFixed(Speeds->Slow, 1) +
                                " ms) and the ratio may differ between them, but no speed has 3 processes in both "
                                "files and no process ran at both; measure again, or with more processes";
                return paired;
            }
            // The interval is one of ratios, so a shift in logarithms divides the low end and
            // multiplies the high end. A shift of 0.05 is a factor of about 1.051: 0.98 to 1.02
            // becomes about 0.932 to 1.072, and the allowance is about 5.1 percent.
            const double shift = *effect;
            paired.Change.Interval.Low /= std::exp(shift);
            paired.Change.Interval.High *= std::exp(shift);
            paired.SpeedAllowancePercent = (std::exp(shift) - 1.0) * 100.0;
        }
    }
    // Classified last, so that the verdict reflects the interval after any combining or widening.
    paired.Verdict = statistics::ClassifyRatio(paired.Change.Interval);
    return paired;
}

}  // namespace

TComparison CompareSavedTimings(const TSavedTiming& Old, const std::string& OldFile, const TSavedTiming& New,
                                const std::string& NewFile, const TCompareOptions& Options)
{
    std::unordered_map<std::string, std::string> renamed;
    // When an old name is renamed twice, the last rename wins.
    for (const auto& [from, to] : Options.Renames) renamed[from] = to;
    const auto newNameOf = [&](const std::string& OldName) {
        const auto found = renamed.find(OldName);
        return found == renamed.end() ? OldName : found->second;
    };
    // Looked up by name once each, so that many implementations stay linear.
    std::unordered_map<std::string, const TSavedImplementation*> oldByName, newByName;
    // The maps point into Old and New rather than copying, and emplace keeps the first of any
    // implementations that share a name.
    for (const auto& implementation : Old.Implementations) oldByName.emplace(implementation.Name, &implementation);
    for (const auto& implementation : New.Implementations) newByName.emplace(implementation.Name, &implementation);
    const auto newOf = [&](const std::string& OldName) -> const TSavedImplementation* {
        const auto found = newByName.find(newNameOf(OldName));
        return found == newByName.end() ? nullptr : found->second;
    };

    TComparison comparison;
    std::vector<std::string> common;
    for (const auto& implementation : Old.Implementations)
        if (newOf(implementation.Name))
            common.push_back(implementation.Name);
    // The baseline is given by its old name, the option going before the one saved in the old
    // file. Its new counterpart is found through the renames, like that of the others.
    const std::string wanted = Options.Baseline.value_or(Old.Baseline);
    if (!wanted.empty() && oldByName.count(wanted) && newOf(wanted)) {
        comparison.Baseline = wanted;
    } else {
        comparison.BaselineChoices = common;
        if (Options.Baseline)
            comparison.NoBaselineReason = "--baseline " + wanted + " is not in both files";
        else if (Old.Baseline.empty())
            comparison.NoBaselineReason = OldFile + " names no baseline";
        else
            comparison.NoBaselineReason = "the baseline of " + OldFile + ", " + Old.Baseline + ", is not in " + NewFile;
    }
    // A baseline is set only when both files have it, so newBase is not null whenever oldBase is
    // not; the next line relies on that.
    const TSavedImplementation* oldBase = comparison.Baseline.empty() ? nullptr : oldByName[comparison.Baseline];
    const TSavedImplementation* newBase = comparison.Baseline.empty() ? nullptr : newOf(comparison.Baseline);
    const bool baseFailed = oldBase && (!oldBase->Error.empty() || !newBase->Error.empty());
    // A failed baseline has its rounds cut short, so no speeds are sought in them.
    if (oldBase && !baseFailed)
        comparison.BaselineSpeeds = BaselineSpeeds(*oldBase, *newBase);

    for (const auto& oldImplementation : Old.Implementations) {
        const TSavedImplementation* found = newOf(oldImplementation.Name);
        if (!found) {
            comparison.OnlyInOld.push_back(oldImplementation.Name);
            continue;
        }
        const TSavedImplementation& newImplementation = *found;
        // A run that failed leaves its rounds short; a verdict on what is left would mislead.
        if (!oldImplementation.Error.empty() || !newImplementation.Error.empty()) {
            // When both runs failed, the old file's error is the one shown.
            comparison.Failed.push_back(oldImplementation.Name + " (" +
                                        (oldImplementation.Error.empty() ? NewFile + ": " + newImplementation.Error
                                                                         : OldFile + ": " + oldImplementation.Error) +
                                        ")");
            continue;
        }
        const auto oldGroups = RunGroups(oldImplementation);
        const auto newGroups = RunGroups(newImplementation);
        if (oldGroups.empty() || newGroups.empty()) {
            comparison.WithoutRuns.push_back(oldImplementation.Name);
            continue;
        }
        TComparedImplementation compared;
        // The old name identifies the result, and the new one is kept beside it because the paired
        // step below looks up each side by its own name.
        compared.Name = oldImplementation.Name;
        compared.NewName = newImplementation.Name;
        compared.Tag = oldImplementation.Tag;
        compared.OldRuns = RunCount(oldImplementation);
        compared.NewRuns = RunCount(newImplementation);
        // The baseline gets the plain comparison of its times as well, but no paired change, since
        // its ratio to itself would say nothing.
        compared.IsBaseline = oldImplementation.Name == comparison.Baseline;
        try {
            compared.Change = statistics::CompareMeasurements(oldGroups, newGroups);
        } catch (const std::invalid_argument&) {
            comparison.WithoutRuns.push_back(oldImplementation.Name);  // an old median of 0: no ratio to form
            continue;
        }
        comparison.Compared.push_back(std::move(compared));
    }
    // Matching goes through the renames: with "a" renamed to "b", a "b" in the new file is
    // matched, while an "a" there is listed as only in new.
    std::unordered_set<std::string> matched;
    for (const auto& implementation : Old.Implementations) matched.insert(newNameOf(implementation.Name));
    for (const auto& newImplementation : New.Implementations)
        if (!matched.count(newImplementation.Name))
            comparison.OnlyInNew.push_back(newImplementation.Name);

    // Every paired interval holds with its share of the confidence, so that all hold together.
    if (oldBase) {
        // The whole count must be known before the first interval is formed. Bonferroni divides
        // the allowed error among the comparisons: 5 percent over five of them would leave 1
        // percent each.
        for (const auto& compared : comparison.Compared) comparison.Comparisons += compared.IsBaseline ? 0 : 1;
        comparison.Confidence =
            statistics::BonferroniConfidence(statistics::kDefaultConfidence, comparison.Comparisons);
        for (auto& compared : comparison.Compared) {
            if (compared.IsBaseline)
                continue;
            // A failed baseline still gives each compared implementation a paired entry, so that
            // the reason appears beside it instead of a silent gap.
            if (baseFailed) {
                TPairedChange paired;
                paired.Verdict = statistics::TVerdict::TooFewProcesses;
                paired.Reason = "the baseline's run failed";
                compared.Paired = paired;
                continue;
            }
            compared.Paired = PairedChange(*oldByName[compared.Name], *oldBase, OldFile, *newByName[compared.NewName],
                                           *newBase, NewFile, comparison.Confidence, comparison.BaselineSpeeds);
        }
    }
    comparison.Warnings = CompareWarnings(Old, New);
    return comparison;
}
