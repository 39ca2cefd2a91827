#include "ScaleDown.h"

TScaleDownFunction SelectedScaleDown = nullptr;
