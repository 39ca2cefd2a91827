#pragma once

// The one random source of the tests: the bootstrap's SplitMix64, whose sequence is fixed by its
// own arithmetic, so a seed gives the same bytes with every compiler and library.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "statistics/Random.h"

using TTestRandom = statistics::TRandom;

inline std::uint8_t RandomByte(TTestRandom& Random)
{
    return std::uint8_t(Random.Next() >> 56);
}

inline std::vector<std::uint8_t> RandomBytes(std::size_t Count, std::uint64_t Seed)
{
    TTestRandom random(Seed);
    std::vector<std::uint8_t> bytes(Count);
    for (std::uint8_t& byte : bytes) byte = RandomByte(random);
    return bytes;
}
