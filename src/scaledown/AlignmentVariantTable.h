#pragma once

// The implementations of each alignment variant's copy of the units, in list order. Each table
// is defined in its variant's own build (AlignmentVariantTable.cpp); the registry names them.

#include <array>

#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"

using TUnitFunctions = std::array<TScaleDownFunction, kScaleDownFunctionCount>;

namespace align_a {
extern const TUnitFunctions kUnitFunctions;
}
namespace align_b {
extern const TUnitFunctions kUnitFunctions;
}
namespace align_c {
extern const TUnitFunctions kUnitFunctions;
}
namespace align_d {
extern const TUnitFunctions kUnitFunctions;
}
