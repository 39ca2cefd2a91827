#pragma once

// The run times of `bench --runs` as a box plot per implementation, with its verdict and its
// multiple of the read limit beside it; for a sweep, the cost curve of each size or picture.

#include <string>

#include "export/Results.h"

// Writes the plot of Result to Path (.svg or .png): the box plots of every implementation's run
// times above their paired ratios, or for a sweep a line plot of nanoseconds per source pixel
// against the factor per size or picture. Raises Exception naming the file when it cannot be
// written.
void SaveTimingPlot(const TBenchRunsResult& Result, const std::string& Path);
