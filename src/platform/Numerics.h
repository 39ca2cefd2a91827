#pragma once

// The numerics every implementation shares. Validation compares result bytes exactly, so each
// rounding decision lives here once, with its reason.

#include <cmath>
#include <cstdint>

namespace numerics {

// Nearest integer, exact halves to the even neighbour (Round(2.5) = 2, Round(3.5) = 4), on
// extended precision. The products Col x f and quotients H / f are formed in long double, where
// an integer times a single-precision factor is exact, and must not pass through float or a
// different tie rule on the way: the output size and every sample point depend on it.
// llrintl follows the current rounding mode, which the program never changes from
// round-to-nearest-even; with -fno-math-errno it is one fistp instruction.
inline std::int64_t Round(long double Value)
{
    return std::llrintl(Value);
}

// Integer part, cut toward zero (the block boundaries of the block average).
inline std::int64_t Trunc(long double Value)
{
    return static_cast<std::int64_t>(Value);
}

// The factor type of every implementation: the nearest single-precision value.
inline float ToSingle(long double Value)
{
    return static_cast<float>(Value);
}

}  // namespace numerics
