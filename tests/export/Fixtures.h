#pragma once

// Results made by hand for the exporters' tests: a machine without warnings, rounds of known
// scores (a score of 3 is 10 ms).

#include <string>
#include <vector>

#include "context/MachineContext.h"
#include "export/Results.h"
#include "platform/Convert.h"

inline TMachineContext QuietMachine()
{
    TMachineContext context;
    context.CpuModel = "Test CPU";
    context.LogicalCpus = 4;
    context.PinnedCpu = 1;
    context.Governor = "performance";
    context.Kernel = "Linux 6.1";
    context.Compiler = "GCC 12.2.0";
    context.BuildType = "Release";
    context.LoadAverage = 0.5;
    context.DateTime = "2026-01-02T03:04:05+00:00";
    return context;
}

inline constexpr const char* kQuietContextLine =
    "context: Test CPU (4 logical CPUs), pinned to CPU 1, governor performance, Linux 6.1, GCC 12.2.0, Release "
    "build, load 0.50, 2026-01-02T03:04:05+00:00\n\n";

inline TTimingResult Runs(std::string Name, char Tag, std::vector<double> Scores, std::string Error = {})
{
    return {0, std::move(Name), Tag, std::move(Scores), std::move(Error)};
}

inline TBenchRunsResult RunsResult(const std::vector<std::vector<TTimingResult>>& Processes, int Runs,
                                   std::optional<int> Baseline = std::nullopt)
{
    convert::SetDecimalSeparator('.');
    return {QuietMachine(), Runs, AnalyseRuns(Processes, Baseline), std::nullopt, 0};
}

// An entry's rounds with its items' own rounds (and the message of an item that refused).
inline TTimingResult ItemRuns(std::string Name, char Tag, std::vector<double> Scores,
                              std::vector<std::vector<double>> ItemScores, std::vector<std::string> ItemErrors = {})
{
    TTimingResult result = Runs(std::move(Name), Tag, std::move(Scores));
    result.Role = RoleOfEntry(result.Name);
    result.ItemErrors = ItemErrors.empty() ? std::vector<std::string>(ItemScores.size()) : std::move(ItemErrors);
    result.ItemScores = std::move(ItemScores);
    return result;
}

// Two bitmaps of the user's, 100 x 100 at 2 and 200 x 100 at 4, seven rounds, figures to check on
// paper (a score of 0.003 is an interval of 0.01 ms, a call of 0.005 ms): Fast reads its sources
// at half the read limit's speed (x limit 2), Slow at a quarter and refuses the second bitmap; the
// null takes a tenth of the read limit's time per bitmap and half of it per run.
inline TBenchRunsResult YardstickResult(TWorkloadKind Workload = TWorkloadKind::Custom)
{
    const auto seven = [](double Score) { return std::vector<double>(7, Score); };
    const std::vector<std::vector<TTimingResult>> processes{{
        ItemRuns("Fast", '0', seven(0.6), {seven(0.003), seven(0.006)}),
        ItemRuns("Slow", '4', seven(1.2), {seven(0.006), {}}, {"", "SrcRow out of range"}),
        ItemRuns("(fixed cost)", '8', seven(0.15), {seven(0.0003), seven(0.0006)}),
        ItemRuns("(read limit)", 'C', seven(0.3), {seven(0.0015), seven(0.003)}),
    }};
    TBenchRunsResult result = RunsResult(processes, 7);
    result.Workload = Workload;
    result.Items = {{100, 100, 2.0f, {}, 0}, {200, 100, 4.0f, {}, 0}};
    return result;
}
