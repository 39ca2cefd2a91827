#pragma once

// The implementations this program is built with, in list order, and their facts: the one table
// that the registry, the alignment variants, the deep validation and the tests read. Adding an
// implementation is its code and declaration in its unit and one row here (for a new unit, also
// its sources in CMakeLists.txt and its header below); everything else follows from the table.
//
// Each row is X(Function, Exactness, Edges):
//   Function   the implementation; its name is also its item in the function list and the name
//              every report line gives it
//   Exactness  TExactness: whether its blue, green and red are the reference's
//   Edges      TEdgeBehaviour: what it may do where a box reaches outside the source
//
// The order is the function list's: the index of a row is the item index that selects it.

#include "scaledown/ScaleDownJVXUnit.h"
#include "scaledown/ScaleDownWQZUnit.h"

// clang-format off
#define SCALEDOWN_IMPLEMENTATIONS(X)                \
    X(ScaleDownWQZPas1,  Inexact, AsReference)      \
    X(ScaleDownJVXPas1,  Exact,   AsReference)      \
    X(ScaleDownJVXPas2,  Exact,   RowsByScanLine)   \
    X(ScaleDownJVXPas3,  Exact,   RowsByScanLine)   \
    X(ScaleDownJVXPas4,  Exact,   RowsByScanLine)   \
    X(ScaleDownJVXPas5,  Exact,   ColumnsOpen)      \
    X(ScaleDownJVXPas6,  Exact,   ColumnsOpen)      \
    X(ScaleDownJVXPas7,  Exact,   ColumnsOpen)      \
    X(ScaleDownJVXPas8,  Exact,   RowsColumnsOpen)  \
    X(ScaleDownJVXPas9,  Exact,   RowsColumnsOpen)  \
    X(ScaleDownJVXPas10, Exact,   RowsColumnsOpen)
// clang-format on

enum class TExactness {
    // For every input on which no box leaves the source, a result of the reference's size with
    // the reference's blue, green and red in every pixel; validation passes it.
    Exact,
    // Arithmetic of its own (the block average's blocks and fixed-point reciprocal): the size is
    // the reference's, the colours agree only by coincidence, and validation finds it differing.
    // That is its design, not a fault.
    Inexact,
};

// Where a box of the box average reaches outside the source (factors above 5, an interior sample
// point near the last row or column), the reference raises "SrcRow out of range" or "SrcCol out
// of range" at the first box pixel outside it. The faster members differ there by design: some
// meet a row past the last first in ScanLine, which raises "Scan line index out of range", and
// some make no test at all, so what they do is theirs to choose, provided they read nothing
// outside the source. The deep validation's edge rules turn each behaviour into the outcomes it
// accepts. An implementation that never reaches outside (the block average) and every candidate
// are held to the reference's.
enum class TEdgeBehaviour {
    AsReference,      // raises what the reference raises, message for message
    RowsByScanLine,   // a row past the last raises in ScanLine; a column past the last as the reference
    ColumnsOpen,      // a row past the last raises in ScanLine; a column past the last is left open
    RowsColumnsOpen,  // neither a row nor a column past the last is tested: left open
};

// The rows of the table: the implementations this program is built with, the first items of the
// function list (candidates may follow them there).
#define SCALEDOWN_COUNT_IMPLEMENTATION(Function, Exactness, Edges) +1
inline constexpr int kScaleDownFunctionCount = 0 SCALEDOWN_IMPLEMENTATIONS(SCALEDOWN_COUNT_IMPLEMENTATION);
#undef SCALEDOWN_COUNT_IMPLEMENTATION
