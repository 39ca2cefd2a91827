// Compiled once per alignment variant, beside that variant's copy of the units: the unit headers
// then declare the copy's functions, in the variant's namespace.

#include "scaledown/AlignmentVariantTable.h"

#include "scaledown/ScaleDownJVXUnit.h"
#include "scaledown/ScaleDownWQZUnit.h"

#if !defined(SCALEDOWN_VARIANT_NAMESPACE)
#error "AlignmentVariantTable.cpp belongs to an alignment variant's build"
#endif

SCALEDOWN_UNIT_BEGIN

// Address constants only: the table is filled before any code runs, whatever the order in which
// the program's other globals are set up.
const TUnitFunctions kUnitFunctions{
    &ScaleDownWQZPas1, &ScaleDownJVXPas1, &ScaleDownJVXPas2, &ScaleDownJVXPas3, &ScaleDownJVXPas4,  &ScaleDownJVXPas5,
    &ScaleDownJVXPas6, &ScaleDownJVXPas7, &ScaleDownJVXPas8, &ScaleDownJVXPas9, &ScaleDownJVXPas10,
};

SCALEDOWN_UNIT_END
