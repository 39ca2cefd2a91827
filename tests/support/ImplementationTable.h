#pragma once

// The implementations of the table as the tests pick them: by what the table says of them, never
// by name or index.

#include <vector>

#include "scaledown/Registry.h"

// The implementations this program is built with (no candidates, no alignment variants) whose
// exactness is Exactness, in list order.
inline std::vector<TScaleDownEntry> ListedImplementations(TExactness Exactness)
{
    std::vector<TScaleDownEntry> entries;
    for (const TScaleDownEntry& entry : ScaleDownFunctions().first(kScaleDownFunctionCount))
        if (entry.Exactness == Exactness)
            entries.push_back(entry);
    return entries;
}

// Where the function list puts the first candidate: right after the implementations of the table.
inline constexpr int kFirstCandidate = kScaleDownFunctionCount;
