#pragma once

// SplitMix64, the one step of the seeded sources that must give the same numbers on every
// machine (the deep validation's cases, the photo-like pictures): fully specified, so a seed
// printed by one build means the same on another.

#include <cstdint>

// Advances State and returns the next 64 random bits.
inline std::uint64_t SplitMix64(std::uint64_t& State)
{
    std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
