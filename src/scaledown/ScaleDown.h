#pragma once

#include <memory>

#include "platform/Bitmap.h"

// One way of shrinking a pf32bit bitmap by a factor of at least 1. The source is only read; the
// returned bitmap is new, pf32bit, and belongs to the caller. Raises Exception with a fixed
// message on bad input (see ScaleDownContract.h) and passes on platform errors.
using TScaleDownFunction = std::unique_ptr<TBitmap> (*)(const TBitmap& Source, float ScaleFactor);

// The implementation under test: validation and timing reach it only through this global. Empty
// until the main window's start-up selects the first entry; assigned only by SelectScaleDown.
extern TScaleDownFunction SelectedScaleDown;
