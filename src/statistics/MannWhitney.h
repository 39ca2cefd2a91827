#pragma once

// The Mann-Whitney U test: do two independent samples come from distributions of which one
// tends to give larger values? It uses only the order of the values, so a few wild runs on a
// busy machine move it far less than they move a mean.

#include <vector>

namespace statistics {

struct TMannWhitney {
    double U = 0;        // U of the first sample: pairs (x, y) with x > y, ties counting one half
    double PValue = 1;   // two-sided
    bool Exact = false;  // from the exact distribution of U; else the normal approximation
};

// Exact p-value when there are no ties and neither sample holds more than kExactLimit values;
// otherwise the normal approximation with the variance corrected for ties and a continuity
// correction of one half. Raises std::invalid_argument when a sample is empty.
inline constexpr int kMannWhitneyExactLimit = 100;
TMannWhitney MannWhitneyU(const std::vector<double>& First, const std::vector<double>& Second);

}  // namespace statistics
