#pragma once

// What counts as a correct outcome where a box of the box average reaches outside the source.
//
// Each implementation's behaviour there is a fact of the implementation table
// (TEdgeBehaviour, scaledown/Implementations.h): the reference raises its own message at the
// first box pixel outside, the faster members meet a row in ScanLine first or make no test at
// all. These rules say, for each behaviour, which outcomes are correct, depending on how the
// first box that leaves the source (in the order result pixels are visited) leaves it. One
// table, so that a rule is read and reviewed in one place.

#include <string>
#include <string_view>

#include "scaledown/Implementations.h"

// How the first box that reaches outside the source does so. A box that passes the last column
// does it in its first row already (which always exists), so "both" is met as a column first.
enum class TBoxEscape { PastLastRow, PastLastColumn, PastBoth };

// Accepted outcomes, as a set of flags.
enum TEscapeOutcome : unsigned {
    kRaisesSrcRow = 1u << 0,    // "SrcRow out of range"
    kRaisesSrcCol = 1u << 1,    // "SrcCol out of range"
    kRaisesScanLine = 1u << 2,  // "Scan line index out of range"
    kRaisesAnyBoxMessage = kRaisesSrcRow | kRaisesSrcCol | kRaisesScanLine,
    // A result of the reference's size whose blue, green and red equal the reference's box
    // averages and border copies wherever the pixel's box stays inside the source.
    kReturnsResult = 1u << 3,
    // The same, but only where no box of the whole call passes the last row: such a member
    // fetches every box row through ScanLine, so a row past the last always ends the call.
    kReturnsResultIfNoRowPassed = 1u << 4,
};

struct TEdgeRule {
    TEdgeBehaviour Behaviour;
    unsigned PastLastRow;
    unsigned PastLastColumn;
    unsigned PastBoth;

    unsigned Accepted(TBoxEscape Escape) const
    {
        switch (Escape) {
            case TBoxEscape::PastLastRow:
                return PastLastRow;
            case TBoxEscape::PastLastColumn:
                return PastLastColumn;
            case TBoxEscape::PastBoth:
                return PastBoth;
        }
        return 0;
    }
};

const TEdgeRule& EdgeRuleOf(TEdgeBehaviour Behaviour);

// The behaviour of a member of this program by its name, alignment variants included
// ("ScaleDownJVXPas10a" behaves as "ScaleDownJVXPas10"), as the implementation table gives it.
// A name the table does not know (a candidate of the user's) must behave as the reference.
TEdgeBehaviour EdgeBehaviourOf(std::string_view Name);

// True when a raised message is among the accepted outcomes.
bool IsAcceptedMessage(unsigned Accepted, std::string_view Message);

// The accepted outcomes in words: "'Scan line index out of range'", "'SrcRow out of range',
// 'SrcCol out of range' or 'Scan line index out of range', or a result that ...".
std::string DescribeAccepted(unsigned Accepted);
