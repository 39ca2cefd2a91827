#pragma once

// What counts as a correct outcome where a box of the box average reaches outside the source.
//
// For factors above 5 an interior sample point near the last row or column has a box that
// passes it. The reference then raises "SrcRow out of range" or "SrcCol out of range" at the
// first box pixel outside the source. The faster members differ there by design: some meet a
// row past the last first in ScanLine, which raises "Scan line index out of range", and some
// make no test at all, so what they do is theirs to choose, provided they read nothing outside
// the source. These rules say, for each kind of member, which outcomes are correct, depending on
// how the first box that leaves the source (in the order result pixels are visited) leaves it.
// One table, so that a rule is read and reviewed in one place.

#include <string>
#include <string_view>

enum class TEdgeBehaviour {
    AsReference,      // raises what the reference raises, message for message
    RowsByScanLine,   // a row past the last raises in ScanLine; a column past the last as the reference
    ColumnsOpen,      // a row past the last raises in ScanLine; a column past the last is left open
    RowsColumnsOpen,  // neither a row nor a column past the last is tested: left open
};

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
    const char* Members;  // which members behave so, for messages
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

// The behaviour of a member of this program by its name, alignment variants included (the
// name with a trailing lower-case suffix, "ScaleDownJVXPas10a", behaves as "ScaleDownJVXPas10").
// A name the table does not know (a candidate of the user's) must behave as the reference.
TEdgeBehaviour EdgeBehaviourOf(std::string_view Name);

// True when a raised message is among the accepted outcomes.
bool IsAcceptedMessage(unsigned Accepted, std::string_view Message);

// The accepted outcomes in words: "'Scan line index out of range'", "'SrcRow out of range',
// 'SrcCol out of range' or 'Scan line index out of range', or a result that ...".
std::string DescribeAccepted(unsigned Accepted);
