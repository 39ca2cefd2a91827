#pragma once

// Pieces of the validation series that tests reach directly. Not part of the interface the
// commands use.

#include <string>

#include "scaledown/ScaleDown.h"

namespace validation_detail {

// TestFactorSweep with the reference passed in, so that the path taken when the reference
// raises can be exercised. TestFactorSweep() is FactorSweep(ScaleDownJVXPas1).
bool FactorSweep(TScaleDownFunction Reference);

// "Help me ;-) Height: <h> Width: <w>", the text shown when the reference raises in the sweep.
std::string FactorSweepMessageText(int Height, int Width);

}  // namespace validation_detail
