#pragma once

// The run times of `bench --runs` as a box plot per implementation, with its verdict beside it.

#include <string>

#include "context/MachineContext.h"
#include "timing/TimingAnalysis.h"

// Writes the box plot of every implementation's run times, with its ratio beside it, to Path
// (.svg or .png). Raises Exception naming the file when it cannot be written.
void SaveTimingPlot(const TTimingSummary& Summary, int Runs, const TMachineContext& Context, const std::string& Path);
