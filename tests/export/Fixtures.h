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
