/*
 * Checks which outcomes the deep validation accepts from a scaler when an averaging box reaches
 * past the source picture, and that it compares exactly when no box does. The judging tests build
 * a case, run ScaleDownJVXPas1 on it as the reference, and hand both outcomes to JudgeOutcome with
 * a rule from EdgeRuleOf; an empty optional means accepted. Candidates are hand-made raises, runs
 * of the clipping fixture, or a member's result with a byte or its width altered. The last tests
 * cover how a name or a registry entry is mapped to its behaviour.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "Fixtures.h"
#include "TestCases.h"
#include "deepvalidation/DeepValidation.h"
#include "deepvalidation/EdgeRules.h"
#include "deepvalidation/Judge.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDownContract.h"
#include "scaledown/ScaleDownJVXUnit.h"

namespace {

// The three ways a box leaves the source, as the members' own examples have them: at 6.0 the
// box of result pixel (1, 1) samples (6, 6) and reaches rows or columns 3 to 9.
enum class TExample { RowPast60x9, ColumnPast9x60, BothPast9x9 };

// PatternCase takes the width first. With a side of 9 at factor 6, result index 1 samples 6, which
// is still averaged because 6 < 9 - 2, and the half width of 3 takes the box to 9 while the last
// index is 8. A side of 60 stays clear: its last sample is 9 * 6 = 54, whose box ends at 57.
TDeepCase ExampleCase(TExample Example)
{
    switch (Example) {
        case TExample::RowPast60x9:
            return PatternCase(60, 9, 6.0f);
        case TExample::ColumnPast9x60:
            return PatternCase(9, 60, 6.0f);
        // Leaves the switch for the final return, so there is a value on every path. An enumerator
        // added without its own case would get the 9x9 picture too.
        case TExample::BothPast9x9:
            break;
    }
    // Both edges are passed, but not at the same moment: a walk row by row meets column 9 in row
    // 3, long before it gets to row 9. Hence the table expects the column message here from
    // members that test in that order.
    return PatternCase(9, 9, 6.0f);
}

TOutcome RunOn(TScaleDownFunction Function, const TDeepCase& Case)
{
    const auto source = MakeSourceBitmap(Case);
    return RunScaleDown(Function, *source, Case.ScaleFactor);
}

// On the example cases the reference itself raises, so a candidate that returns a bitmap can pass
// only where the rule for Behaviour allows a result.
bool Accepted(const TDeepCase& Case, const TOutcome& Candidate, TEdgeBehaviour Behaviour)
{
    const TOutcome reference = RunOn(&ScaleDownJVXPas1, Case);
    return !JudgeOutcome(Case, reference, Candidate, EdgeRuleOf(Behaviour)).has_value();
}

// Stands in for a candidate that threw, without running one. Result stays unset, so such an
// outcome has no pixels to read.
TOutcome Raises(const char* Message)
{
    TOutcome outcome;
    outcome.Raised = true;
    outcome.Message = Message;
    return outcome;
}

// ---------------------------------------------------------------------------------------------
// What each rule accepts, row by row of the table

struct TRuleRow {
    // Serves as the trace text and, with its punctuation replaced, as the test's name, so two rows
    // must still differ after that replacement.
    const char* Sentence;
    TEdgeBehaviour Behaviour;
    TExample Example;
    const char* Raised;  // nullptr: the candidate returns the clipped box average
    bool Accepted;
};

class EdgeRuleAccepts : public ::testing::TestWithParam<TRuleRow> {};

TEST_P(EdgeRuleAccepts, AsTheTableSays)
{
    const TRuleRow& row = GetParam();
    SCOPED_TRACE(row.Sentence);
    const TDeepCase deepCase = ExampleCase(row.Example);
    // For pixel (1, 1) of the 60x9 case the fixture averages rows 3 to 8 and columns 3 to 9, 6 * 7
    // = 42 pixels instead of 49, and so returns where the reference raises.
    const TOutcome candidate =
        row.Raised ? Raises(row.Raised) : RunOn(&fixtures::BoxAverage<fixtures::kClipBoxes>, deepCase);
    // If the fixture gave no bitmap, rows that expect a refusal could pass for the wrong reason.
    ASSERT_TRUE(row.Raised || candidate.Result);
    EXPECT_EQ(Accepted(deepCase, candidate, row.Behaviour), row.Accepted);
}

constexpr const char* kSrcRow = contract::kSrcRowOutOfRange;
constexpr const char* kSrcCol = contract::kSrcColOutOfRange;
constexpr const char* kScanLine = kScanLineIndexOutOfRange;
using B = TEdgeBehaviour;
using E = TExample;

// The behaviours loosen step by step: the reference's own message only; then ScanLine's message
// for a row; then an open outcome for a column, though a row past the last must still raise; then
// a result or a box message for either edge. Even the loosest refuses unrelated messages.
INSTANTIATE_TEST_SUITE_P(
    Table, EdgeRuleAccepts,
    ::testing::Values(
        TRuleRow{"the reference's rule wants its own SrcRow", B::AsReference, E::RowPast60x9, kSrcRow, true},
        TRuleRow{"the reference's rule refuses ScanLine's message", B::AsReference, E::RowPast60x9, kScanLine, false},
        TRuleRow{"the reference's rule wants SrcCol where both pass", B::AsReference, E::BothPast9x9, kSrcCol, true},
        TRuleRow{"the reference's rule refuses SrcRow where both pass", B::AsReference, E::BothPast9x9, kSrcRow, false},
        TRuleRow{"the reference's rule refuses a result", B::AsReference, E::ColumnPast9x60, nullptr, false},
        TRuleRow{"Pas2-4 meet a row past the last in ScanLine", B::RowsByScanLine, E::RowPast60x9, kScanLine, true},
        TRuleRow{"Pas2-4 never raise SrcRow", B::RowsByScanLine, E::RowPast60x9, kSrcRow, false},
        TRuleRow{"Pas2-4 test columns as the reference", B::RowsByScanLine, E::ColumnPast9x60, kSrcCol, true},
        TRuleRow{"Pas2-4 meet a column first where both pass", B::RowsByScanLine, E::BothPast9x9, kSrcCol, true},
        TRuleRow{"Pas2-4 refuse ScanLine where both pass", B::RowsByScanLine, E::BothPast9x9, kScanLine, false},
        TRuleRow{"Pas2-4 refuse a result", B::RowsByScanLine, E::ColumnPast9x60, nullptr, false},
        TRuleRow{"Pas5-7 meet a row past the last in ScanLine", B::ColumnsOpen, E::RowPast60x9, kScanLine, true},
        TRuleRow{"Pas5-7 refuse SrcRow for a row past the last", B::ColumnsOpen, E::RowPast60x9, kSrcRow, false},
        TRuleRow{"Pas5-7 may raise any box message for a column", B::ColumnsOpen, E::ColumnPast9x60, kSrcRow, true},
        TRuleRow{"Pas5-7 may go on past a column when no row passes", B::ColumnsOpen, E::ColumnPast9x60, nullptr, true},
        TRuleRow{"Pas5-7 cannot finish when a row passes", B::ColumnsOpen, E::BothPast9x9, nullptr, false},
        TRuleRow{"Pas5-7 may raise ScanLine where both pass", B::ColumnsOpen, E::BothPast9x9, kScanLine, true},
        TRuleRow{"Pas8-10 may finish past a row", B::RowsColumnsOpen, E::RowPast60x9, nullptr, true},
        TRuleRow{"Pas8-10 may finish past a column", B::RowsColumnsOpen, E::ColumnPast9x60, nullptr, true},
        TRuleRow{"Pas8-10 may finish past both", B::RowsColumnsOpen, E::BothPast9x9, nullptr, true},
        TRuleRow{"Pas8-10 may raise ScanLine's message", B::RowsColumnsOpen, E::RowPast60x9, kScanLine, true},
        TRuleRow{"Pas8-10 may raise SrcRow", B::RowsColumnsOpen, E::BothPast9x9, kSrcRow, true},
        TRuleRow{"no rule accepts a message of another kind", B::RowsColumnsOpen, E::RowPast60x9,
                 contract::kDestinationTooSmall, false},
        TRuleRow{"no rule accepts a message of its own", B::ColumnsOpen, E::ColumnPast9x60, "Box out of range", false}),
    [](const auto& Info) {
        std::string name = Info.param.Sentence;
        // GoogleTest does not take spaces or punctuation in parameter names, so "Pas5-7" becomes
        // "Pas5_7". The cast matters because isalnum is undefined for negative char values.
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// ---------------------------------------------------------------------------------------------
// A result where a box leaves the source must be right wherever the box stays inside

TEST(EdgeRules, AResultIsComparedWhereverTheBoxStaysInsideAndOnlyThere)
{
    const TDeepCase deepCase = ExampleCase(TExample::RowPast60x9);
    const TOutcome reference = RunOn(&ScaleDownJVXPas1, deepCase);
    const TEdgeRule& open = EdgeRuleOf(TEdgeBehaviour::RowsColumnsOpen);

    // Pixel (1, 1) has the box past the last row: what it holds there is the member's choice.
    TOutcome escaping = RunOn(&fixtures::BoxAverage<fixtures::kClipBoxes>, deepCase);
    // Pixels take four bytes, so byte 4 of row 1 is the blue of pixel (1, 1). Flipping all its
    // bits makes sure it differs from the clipped average.
    escaping.Result->ScanLine(1)[4] ^= 0xFF;
    EXPECT_FALSE(JudgeOutcome(deepCase, reference, escaping, open).has_value());

    // Row 0 samples border points only: pixel (2, 0) is a border copy and must be right.
    TOutcome wrong = RunOn(&fixtures::BoxAverage<fixtures::kClipBoxes>, deepCase);
    // Byte 2 * 4 + 1 = 9 is the green of pixel 2. A change of a single bit must be enough, so the
    // comparison has no tolerance.
    wrong.Result->ScanLine(0)[2 * 4 + 1] ^= 0x01;
    const auto mismatch = JudgeOutcome(deepCase, reference, wrong, open);
    ASSERT_TRUE(mismatch.has_value());
    EXPECT_TRUE(mismatch->HasPixel);
    EXPECT_EQ(mismatch->Column, 2);
    EXPECT_EQ(mismatch->Row, 0);
    EXPECT_NE(mismatch->ReferencePixel, mismatch->CandidatePixel);

    // And it must have the reference's size.
    TOutcome smaller = RunOn(&fixtures::BoxAverage<fixtures::kClipBoxes>, deepCase);
    smaller.Result->SetWidth(smaller.Result->Width() - 1);
    EXPECT_TRUE(JudgeOutcome(deepCase, reference, smaller, open).has_value());
}

// ---------------------------------------------------------------------------------------------
// Where no box leaves the source, everything is compared exactly

TEST(EdgeRules, WithoutAnEscapingBoxTheSizeAndEveryColourByteMustMatchButNotTheFourthByte)
{
    // The size is 7 / 2 = 3.5, rounded to even as 4, by 6 / 2 = 3. The averaged samples are
    // columns 2 and 4 in row 2 with half width 1, so the boxes stay within columns 1 to 5 and rows
    // 1 to 3.
    const TDeepCase deepCase = PatternCase(7, 6, 2.0f);
    const TOutcome reference = RunOn(&ScaleDownJVXPas1, deepCase);
    const TEdgeRule& open = EdgeRuleOf(TEdgeBehaviour::RowsColumnsOpen);

    TOutcome fourthByte = RunOn(&ScaleDownJVXPas10, deepCase);
    fourthByte.Result->ScanLine(0)[3] ^= 0xFF;
    EXPECT_FALSE(JudgeOutcome(deepCase, reference, fourthByte, open).has_value());

    // A larger result that agrees over the reference's size passes the fixed series, not this.
    TOutcome larger = RunOn(&ScaleDownJVXPas10, deepCase);
    larger.Result->SetWidth(larger.Result->Width() + 1);
    const auto sizeMismatch = JudgeOutcome(deepCase, reference, larger, open);
    ASSERT_TRUE(sizeMismatch.has_value());
    EXPECT_EQ(sizeMismatch->Reference, "returns a 4x3 bitmap");
    EXPECT_EQ(sizeMismatch->Candidate, "returns a 5x3 bitmap");

    // The open rule excuses a raise only where a box really escapes.
    EXPECT_TRUE(JudgeOutcome(deepCase, reference, Raises(kSrcCol), open).has_value());

    // A width of 1 / 2 = 0.5 rounds to even as 0, so the reference raises that the destination is
    // too small, and the candidate must raise the same.
    const TDeepCase tooSmall = PatternCase(1, 5, 2.0f);
    EXPECT_FALSE(
        JudgeOutcome(tooSmall, RunOn(&ScaleDownJVXPas1, tooSmall), Raises(contract::kDestinationTooSmall), open));
    EXPECT_TRUE(JudgeOutcome(tooSmall, RunOn(&ScaleDownJVXPas1, tooSmall), Raises(kScanLine), open));
}

TEST(EdgeRules, AMismatchSaysWhatWouldHaveBeenCorrect)
{
    const TDeepCase deepCase = ExampleCase(TExample::RowPast60x9);
    const TOutcome reference = RunOn(&ScaleDownJVXPas1, deepCase);
    // Both sides raise the same message and it is still a mismatch, because this rule wants
    // ScanLine's message for a row. The description therefore has to name the correct outcome as
    // well.
    const auto mismatch =
        JudgeOutcome(deepCase, reference, Raises(kSrcRow), EdgeRuleOf(TEdgeBehaviour::RowsByScanLine));
    ASSERT_TRUE(mismatch.has_value());
    EXPECT_EQ(DescribeMismatch(*mismatch, "ScaleDownJVXPas1", "X"),
              "ScaleDownJVXPas1 raises 'SrcRow out of range', X raises 'SrcRow out of range' (correct here: raising "
              "'Scan line index out of range')");
}

// ---------------------------------------------------------------------------------------------
// Names

struct TNameRow {
    const char* Name;
    TEdgeBehaviour Behaviour;
};

TEST(EdgeRules, EachNameHasTheBehaviourOfItsMemberAlignmentVariantsIncluded)
{
    // The number is read whole, so 10a is not taken for 1, and one lowercase letter from a to d
    // may follow it. Anything else, such as 5B, 5ab or 10e, falls back to the strictest behaviour.
    const TNameRow rows[] = {
        {"ScaleDownWQZPas1", B::AsReference},
        {"ScaleDownJVXPas1", B::AsReference},
        {"ScaleDownJVXPas2", B::RowsByScanLine},
        {"ScaleDownJVXPas4", B::RowsByScanLine},
        {"ScaleDownJVXPas5", B::ColumnsOpen},
        {"ScaleDownJVXPas7", B::ColumnsOpen},
        {"ScaleDownJVXPas8", B::RowsColumnsOpen},
        {"ScaleDownJVXPas10", B::RowsColumnsOpen},
        {"ScaleDownJVXPas10a", B::RowsColumnsOpen},
        {"ScaleDownJVXPas1d", B::AsReference},
        {"ScaleDownJVXPas5b", B::ColumnsOpen},
        {"ScaleDownJVXPas3c", B::RowsByScanLine},
        {"ScaleDownJVXPas5B", B::AsReference},
        {"ScaleDownJVXPas8x", B::AsReference},
        {"ScaleDownJVXPas5ab", B::AsReference},
        {"ScaleDownJVXPas10e", B::AsReference},
        {"ScaleDownJVXPas", B::AsReference},
        {"MyCandidate", B::AsReference},
        {"", B::AsReference},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(EdgeBehaviourOf(row.Name), row.Behaviour);
    }
}

// A candidate is held to the reference's rule, whatever its name looks like.
TEST(EdgeRules, ACandidateIsJudgedAsTheReference)
{
    const TScaleDownEntry member = ScaleDownFunctions()[9];  // ScaleDownJVXPas9, open past both edges
    // Shows that the unchanged entry is open, so the stricter answer below can come only from
    // File, the one field that differs in the copy.
    ASSERT_EQ(DeepSubjectOf(member).Edges, B::RowsColumnsOpen);
    TScaleDownEntry lookalike = member;
    lookalike.File = "/tmp/lookalike.so";
    EXPECT_EQ(DeepSubjectOf(lookalike).Edges, B::AsReference);
}

}  // namespace
