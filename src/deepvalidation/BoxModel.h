#pragma once

// The reference's box average worked through pixel by pixel on a case's bytes, without stopping
// at a box that reaches outside the source. Where the reference raises, this still tells which
// result pixels have a box inside the source and what their blue, green and red must be, so a
// member that may go on there can be checked everywhere it can be wrong. It follows the same
// steps and the same numerics as the reference; a test holds the two byte for byte together.

#include <cstdint>
#include <optional>
#include <vector>

#include "deepvalidation/DeepCase.h"
#include "deepvalidation/EdgeRules.h"
#include "scaledown/ColorHelpers.h"

struct TBoxModel {
    // False when the output size test fails (a side rounds to 0); nothing else is then set.
    bool HasResult = false;
    int Width = 0;  // of the result
    int Height = 0;
    // The first box in visiting order that reaches outside the source, if any.
    std::optional<TBoxEscape> FirstEscape;
    bool AnyBoxPastLastRow = false;
    // Per result pixel, row by row from the top: its box reaches outside the source.
    std::vector<std::uint8_t> Escapes;
    // Per result pixel: the reference's blue, green and red (only when asked for, and only
    // meaningful where the box stays inside).
    std::vector<TBGRTriple> Pixels;

    bool Escaping(int Column, int Row) const
    {
        return Escapes[std::size_t(Row) * std::size_t(Width) + std::size_t(Column)] != 0;
    }
};

// WithPixels: also work out the pixel values (as costly as one run of the reference).
TBoxModel ModelBoxAverage(const TDeepCase& Case, bool WithPixels);
