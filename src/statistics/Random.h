#pragma once

// The bootstrap's random source. Written out here rather than taken from <random>: the standard
// fixes the engines but not the distributions, so std::uniform_int_distribution could draw other
// indices with another library, and a seeded interval would no longer read the same everywhere.

#include <cstddef>
#include <cstdint>

namespace statistics {

// SplitMix64: one 64-bit state, passes the usual test batteries, and is more than enough for
// drawing resample indices.
class TRandom {
public:
    explicit TRandom(std::uint64_t Seed) : State(Seed) {}

    std::uint64_t Next()
    {
        std::uint64_t z = (State += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    // A uniform index in [0, Count); Count must be above 0. Multiply-shift with rejection of the
    // few values that would make some indices one draw likelier than others.
    std::size_t Index(std::size_t Count)
    {
        const std::uint64_t range = Count;
        const std::uint64_t threshold = (0 - range) % range;
        for (;;) {
            const unsigned __int128 product = static_cast<unsigned __int128>(Next()) * range;
            if (static_cast<std::uint64_t>(product) >= threshold)
                return static_cast<std::size_t>(product >> 64);
        }
    }

private:
    std::uint64_t State;
};

}  // namespace statistics
