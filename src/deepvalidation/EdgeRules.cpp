#include "deepvalidation/EdgeRules.h"

#include <array>

#include "platform/Bitmap.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDownContract.h"

namespace {

constexpr unsigned kOpen = kRaisesAnyBoxMessage | kReturnsResult;

// Rows: behaviour; columns: how the first escaping box leaves the source.
//
// - As the reference: its own message.
// - Pas2-Pas4 test each box column before reading it, exactly where the reference does, but
//   fetch each box row through ScanLine, which meets a row past the last before any test.
// - Pas5-Pas7 fetch each box row through ScanLine too, but do not test columns: after a box
//   past the last column anything may follow (a message of their own choosing, or going on),
//   except reaching a result while some box passes the last row, since its ScanLine raises.
// - Pas8-Pas10 fetch only the first two rows of a box, which always exist, and test nothing:
//   any message, or a result that is right wherever the box stays inside.
constexpr std::array<TEdgeRule, 4> kEdgeRules{{
    {TEdgeBehaviour::AsReference, "the reference", kRaisesSrcRow, kRaisesSrcCol, kRaisesSrcCol},
    {TEdgeBehaviour::RowsByScanLine, "ScaleDownJVXPas2 to ScaleDownJVXPas4", kRaisesScanLine, kRaisesSrcCol,
     kRaisesSrcCol},
    {TEdgeBehaviour::ColumnsOpen, "ScaleDownJVXPas5 to ScaleDownJVXPas7", kRaisesScanLine,
     kRaisesAnyBoxMessage | kReturnsResultIfNoRowPassed, kRaisesAnyBoxMessage},
    {TEdgeBehaviour::RowsColumnsOpen, "ScaleDownJVXPas8 to ScaleDownJVXPas10", kOpen, kOpen, kOpen},
}};

struct TMemberBehaviour {
    std::string_view Name;
    TEdgeBehaviour Behaviour;
};

// The block average never reaches outside the source, so it has nothing of its own there.
constexpr std::array<TMemberBehaviour, 11> kMembers{{
    {"ScaleDownWQZPas1", TEdgeBehaviour::AsReference},
    {"ScaleDownJVXPas1", TEdgeBehaviour::AsReference},
    {"ScaleDownJVXPas2", TEdgeBehaviour::RowsByScanLine},
    {"ScaleDownJVXPas3", TEdgeBehaviour::RowsByScanLine},
    {"ScaleDownJVXPas4", TEdgeBehaviour::RowsByScanLine},
    {"ScaleDownJVXPas5", TEdgeBehaviour::ColumnsOpen},
    {"ScaleDownJVXPas6", TEdgeBehaviour::ColumnsOpen},
    {"ScaleDownJVXPas7", TEdgeBehaviour::ColumnsOpen},
    {"ScaleDownJVXPas8", TEdgeBehaviour::RowsColumnsOpen},
    {"ScaleDownJVXPas9", TEdgeBehaviour::RowsColumnsOpen},
    {"ScaleDownJVXPas10", TEdgeBehaviour::RowsColumnsOpen},
}};

const TMemberBehaviour* FindMember(std::string_view Name)
{
    for (const auto& member : kMembers)
        if (member.Name == Name)
            return &member;
    return nullptr;
}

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
    if (const auto* member = FindMember(Name))
        return member->Behaviour;
    // An alignment variant behaves as its implementation; any other name, one that merely looks
    // like a member's with letters added included, is held to the reference's rule.
    if (const std::optional<int> implementation = FindVariantImplementation(Name))
        if (const auto* member = FindMember(ScaleDownFunctions()[std::size_t(*implementation)].Name))
            return member->Behaviour;
    return TEdgeBehaviour::AsReference;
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
