#include "deepvalidation/EdgeRules.h"

#include <array>
#include <optional>

#include "platform/Bitmap.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDownContract.h"

namespace {

constexpr unsigned kOpen = kRaisesAnyBoxMessage | kReturnsResult;

// Rows: behaviour; columns: how the first escaping box leaves the source. Which members behave
// so is the implementation table's business; the examples below are those of this program.
//
// - As the reference: its own message.
// - By ScanLine (Pas2-Pas4): each box column is tested before it is read, exactly where the
//   reference tests it, but each box row is fetched through ScanLine, which meets a row past the
//   last before any test.
// - Columns open (Pas5-Pas7): box rows are fetched through ScanLine too, but columns are not
//   tested: after a box past the last column anything may follow (a message of their own
//   choosing, or going on), except reaching a result while some box passes the last row, since
//   its ScanLine raises.
// - Rows and columns open (Pas8-Pas10): only the first two rows of a box are fetched, which
//   always exist, and nothing is tested: any message, or a result that is right wherever the
//   box stays inside.
constexpr std::array<TEdgeRule, 4> kEdgeRules{{
    {TEdgeBehaviour::AsReference, kRaisesSrcRow, kRaisesSrcCol, kRaisesSrcCol},
    {TEdgeBehaviour::RowsByScanLine, kRaisesScanLine, kRaisesSrcCol, kRaisesSrcCol},
    {TEdgeBehaviour::ColumnsOpen, kRaisesScanLine, kRaisesAnyBoxMessage | kReturnsResultIfNoRowPassed,
     kRaisesAnyBoxMessage},
    {TEdgeBehaviour::RowsColumnsOpen, kOpen, kOpen, kOpen},
}};

}  // namespace

const TEdgeRule& EdgeRuleOf(TEdgeBehaviour Behaviour)
{
    for (const auto& rule : kEdgeRules)
        if (rule.Behaviour == Behaviour)
            return rule;
    return kEdgeRules[0];
}

TEdgeBehaviour EdgeBehaviourOf(std::string_view Name)
{
    // The list's members and their alignment variants carry the table's behaviour; any other
    // name, one that merely looks like a member's with letters added included, and a candidate,
    // is held to the reference's rule.
    const std::optional<TScaleDownEntry> entry = FindScaleDownEntry(Name);
    if (!entry || entry->IsCandidate())
        return TEdgeBehaviour::AsReference;
    return entry->Edges;
}

bool IsAcceptedMessage(unsigned Accepted, std::string_view Message)
{
    return ((Accepted & kRaisesSrcRow) && Message == contract::kSrcRowOutOfRange) ||
           ((Accepted & kRaisesSrcCol) && Message == contract::kSrcColOutOfRange) ||
           ((Accepted & kRaisesScanLine) && Message == kScanLineIndexOutOfRange);
}

std::string DescribeAccepted(unsigned Accepted)
{
    std::string messages;
    const std::pair<unsigned, const char*> known[] = {
        {kRaisesSrcRow, contract::kSrcRowOutOfRange},
        {kRaisesSrcCol, contract::kSrcColOutOfRange},
        {kRaisesScanLine, kScanLineIndexOutOfRange},
    };
    int count = 0, total = 0;
    for (const auto& [flag, message] : known) total += (Accepted & flag) ? 1 : 0;
    for (const auto& [flag, message] : known) {
        if (!(Accepted & flag))
            continue;
        ++count;
        if (count > 1)
            messages += count == total ? " or " : ", ";
        messages += "'" + std::string(message) + "'";
    }
    std::string text = messages.empty() ? "" : "raising " + messages;
    const char* result = (Accepted & kReturnsResult) ? "a result equal wherever no box leaves the source"
                         : (Accepted & kReturnsResultIfNoRowPassed)
                             ? "a result equal wherever no box leaves the source (no box passes the last row)"
                             : nullptr;
    if (result != nullptr)
        text += (text.empty() ? "" : ", or ") + std::string(result);
    return text;
}
