#include "timing/Compare.h"

#include <algorithm>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "benchmark/Benchmark.h"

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

std::vector<std::vector<TTimingResult>> ToProcessResults(const TSavedTiming& Saved)
{
    std::size_t processCount = 0;
    for (const auto& implementation : Saved.Implementations)
        processCount = std::max(processCount, implementation.ProcessMs.size());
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

TComparison CompareSavedTimings(const TSavedTiming& Old, const std::string& OldFile, const TSavedTiming& New,
                                const std::string& NewFile)
{
    // Looked up by name once each, so that many implementations stay linear.
    std::unordered_map<std::string, const TSavedImplementation*> oldByName, newByName;
    for (const auto& implementation : Old.Implementations) oldByName.emplace(implementation.Name, &implementation);
    for (const auto& implementation : New.Implementations) newByName.emplace(implementation.Name, &implementation);

    TComparison comparison;
    for (const auto& oldImplementation : Old.Implementations) {
        const auto found = newByName.find(oldImplementation.Name);
        if (found == newByName.end()) {
            comparison.OnlyInOld.push_back(oldImplementation.Name);
            continue;
        }
        const TSavedImplementation& newImplementation = *found->second;
        // A run that failed leaves its rounds short; a verdict on what is left would mislead.
        if (!oldImplementation.Error.empty() || !newImplementation.Error.empty()) {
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
        try {
            comparison.Compared.push_back({oldImplementation.Name, oldImplementation.Tag, RunCount(oldImplementation),
                                           RunCount(newImplementation),
                                           statistics::CompareMeasurements(oldGroups, newGroups)});
        } catch (const std::invalid_argument&) {
            comparison.WithoutRuns.push_back(oldImplementation.Name);  // an old median of 0: no ratio to form
        }
    }
    for (const auto& newImplementation : New.Implementations)
        if (!oldByName.count(newImplementation.Name))
            comparison.OnlyInNew.push_back(newImplementation.Name);
    comparison.Warnings = CompareWarnings(Old, New);
    return comparison;
}
