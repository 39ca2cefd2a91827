/*
 * Defines the one function pointer through which the selected implementation is called.
 */
#include "scaledown/ScaleDown.h"

TScaleDownFunction SelectedScaleDown = nullptr;
