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
// least scatter within the groups, accepted (by default) when each group holds at least three
// runs and 15 % of them, their medians lie at least 10 % apart, the groups stand apart by at
// least five of their own standard deviations (pooled by size) and the empty stretch between
// them spans at least three. One unimodal spell of noise, however wide, or a few wild runs rarely
// pass all of these. Nothing for fewer than six times or
// times that are not all above 0.
//
// Criteria says how strict: the defaults are for naming two speeds to the user; kSplitSpeeds is
// for telling apart rounds whose ratios may differ between two states of the machine, where a
// split that is only likely (times that pass through states in between, a third speed) is
// better taken than missed.
struct TTwoSpeedsCriteria {
    double MinimumSeparation = 1.10;  // of the groups' medians
    double MinimumAshmanD = 5.0;      // separation over the groups' standard deviation, pooled by size
    double MinimumGap = 3.0;          // the empty stretch between the groups, in that deviation
    double MinimumShare = 0.15;       // of the times in each group (and at least three)
};
inline constexpr TTwoSpeedsCriteria kNameSpeeds{};
inline constexpr TTwoSpeedsCriteria kSplitSpeeds{1.15, 2.0, 0.0, 0.05};
std::optional<TTwoSpeeds> FindTwoSpeeds(const std::vector<double>& Times,
                                        const TTwoSpeedsCriteria& Criteria = kNameSpeeds);

}  // namespace statistics
