// Compiled once per alignment variant, beside that variant's copy of the units: the unit headers
// then declare the copy's functions, in the variant's namespace.

#include "scaledown/AlignmentVariantTable.h"

#include "scaledown/Implementations.h"

#if !defined(SCALEDOWN_VARIANT_NAMESPACE)
#error "AlignmentVariantTable.cpp belongs to an alignment variant's build"
#endif

SCALEDOWN_UNIT_BEGIN

// Address constants only: the table is filled before any code runs, whatever the order in which
// the program's other globals are set up.
#define SCALEDOWN_VARIANT_FUNCTION(Function, Exactness, Edges) &Function,
const TUnitFunctions kUnitFunctions{SCALEDOWN_IMPLEMENTATIONS(SCALEDOWN_VARIANT_FUNCTION)};
#undef SCALEDOWN_VARIANT_FUNCTION

SCALEDOWN_UNIT_END
