#pragma once

// The sizes and factors on which the implementations are compared with the reference: small and
// odd sides, 1-pixel strips included, a few sizes large enough that the big factors give interior
// boxes that stay inside, and the factors of the benchmark set and the validation series.

#include <numbers>
#include <vector>

#include "platform/Numerics.h"

inline constexpr int kSmallSides[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 23};

struct TGridSize {
    int Width;
    int Height;
};
inline constexpr TGridSize kLargerSizes[] = {{57, 40}, {64, 33}, {41, 70}, {111, 97}};

// As single-precision values: the benchmark set's and a few of their own, then the validation's
// sweep (multiply by 1.1 in double, round to float, while below 2.0).
inline std::vector<float> ConformanceFactors()
{
    std::vector<float> factors{1.0f, 2.0f, std::numbers::pi_v<float>, 3.0f, 4.0f, 5.11f, 11.0f, 2.7f};
    for (float f = numerics::ToSingle(1.0 * 1.1); f < 2.0f; f = numerics::ToSingle(double(f) * 1.1))
        factors.push_back(f);
    return factors;
}
