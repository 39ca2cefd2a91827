#pragma once

// Run times that fall into two groups: a machine whose clock (or whose neighbour's load) flips
// between two states gives each run one of two speeds, often within one process. The spread of
// such runs is no noise that more runs average away, and a median between the two says little;
// a paired ratio stays valid as long as both runs of a round meet the same speed.

#include <optional>
#include <vector>

namespace statistics {

struct TTwoSpeeds {
    double Fast = 0;  // the median of the faster group
    double Slow = 0;  // the median of the slower group
    int FastCount = 0;
    int SlowCount = 0;
};

// The two groups of Times, when there are two: the split of the sorted logarithms that leaves the
// least scatter within the groups, accepted when each group holds at least three runs and 15 %
// of them, their medians lie at least 10 % apart, the groups stand apart by at least five of
// their own standard deviations (pooled by size) and the empty stretch between them spans at
// least three. One unimodal spell of noise, however wide, or a few wild runs rarely
// pass all of these. Nothing for fewer than six times or
// times that are not all above 0.
std::optional<TTwoSpeeds> FindTwoSpeeds(const std::vector<double>& Times);

}  // namespace statistics
