/*
 * Checks the list of scale-down functions and the global selection made from it. Entries are
 * looked up by index, name or function pointer, and SelectScaleDown turns an index into the value
 * of SelectedScaleDown. Tests that select use a fixture that restores that global. The last test
 * also lengthens the list and shortens it again, since the other tests count on its usual length.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "scaledown/ScaleDownWQZUnit.h"

namespace {

// SelectedScaleDown is the one global of the system; every test that selects puts it back.
class SelectionTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = SelectedScaleDown; }
    // Runs even when a fatal assertion ends the test body early, so a failed test does not pass
    // its selection on.
    void TearDown() override { SelectedScaleDown = saved_; }

private:
    TScaleDownFunction saved_ = nullptr;
};

}  // namespace

// The eleven keep their order and names, wherever implementations are added after them.
TEST(Registry, ListsTheElevenImplementationsInOrder)
{
    const struct {
        const char* Name;
        TScaleDownFunction Function;
    } expected[] = {
        {"ScaleDownWQZPas1", &ScaleDownWQZPas1},   {"ScaleDownJVXPas1", &ScaleDownJVXPas1},
        {"ScaleDownJVXPas2", &ScaleDownJVXPas2},   {"ScaleDownJVXPas3", &ScaleDownJVXPas3},
        {"ScaleDownJVXPas4", &ScaleDownJVXPas4},   {"ScaleDownJVXPas5", &ScaleDownJVXPas5},
        {"ScaleDownJVXPas6", &ScaleDownJVXPas6},   {"ScaleDownJVXPas7", &ScaleDownJVXPas7},
        {"ScaleDownJVXPas8", &ScaleDownJVXPas8},   {"ScaleDownJVXPas9", &ScaleDownJVXPas9},
        {"ScaleDownJVXPas10", &ScaleDownJVXPas10},
    };
    const auto entries = ScaleDownFunctions();
    ASSERT_EQ(int(entries.size()), kScaleDownFunctionCount);
    // Guards the indexing below. It asks for at least the expected entries, not exactly that many,
    // so implementations added at the end do not break the test.
    ASSERT_GE(entries.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].Name);
        EXPECT_EQ(entries[i].Name, expected[i].Name);
        EXPECT_EQ(entries[i].Function, expected[i].Function);
    }
}

TEST(Registry, FindScaleDownGivesTheListIndex)
{
    EXPECT_EQ(FindScaleDown("ScaleDownWQZPas1"), 0);
    EXPECT_EQ(FindScaleDown("ScaleDownJVXPas1"), 1);
    EXPECT_EQ(FindScaleDown("ScaleDownJVXPas7"), 7);
    EXPECT_EQ(FindScaleDown("ScaleDownJVXPas10"), 10);
}

TEST(Registry, FindScaleDownRejectsUnknownNames)
{
    EXPECT_FALSE(FindScaleDown(""));
    EXPECT_FALSE(FindScaleDown("ScaleDownJVXPas0"));
    EXPECT_FALSE(FindScaleDown("scaledownjvxpas1")) << "names are case-sensitive";
    // The trailing space must make the lookup fail: names are matched whole, without trimming.
    EXPECT_FALSE(FindScaleDown("ScaleDownJVXPas1 "));
}

TEST_F(SelectionTest, SelectingAnIndexAssignsThatEntry)
{
    for (int index : {0, 1, 10}) {
        SCOPED_TRACE(index);
        SelectScaleDown(index);
        EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[std::size_t(index)].Function);
    }
    // Compared with functions named here, so a list in the wrong order cannot agree with itself.
    SelectScaleDown(0);
    EXPECT_EQ(SelectedScaleDown, &ScaleDownWQZPas1);
    SelectScaleDown(10);
    EXPECT_EQ(SelectedScaleDown, &ScaleDownJVXPas10);
}

TEST_F(SelectionTest, AnIndexOutsideTheListRaisesAndKeepsTheSelection)
{
    // Index 4 is ScaleDownJVXPas4 because ScaleDownWQZPas1 takes index 0. Selecting it first gives
    // the failed calls a known value to preserve.
    SelectScaleDown(4);
    // The nearest invalid index on either side of the list.
    for (int index : {-1, kScaleDownFunctionCount}) {
        SCOPED_TRACE(index);
        try {
            SelectScaleDown(index);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid Function Number");
        }
        EXPECT_EQ(SelectedScaleDown, &ScaleDownJVXPas4);
    }
}

TEST(AlignmentTag, IsTheLastHexDigitOfTheCodeAddress)
{
    for (const TScaleDownEntry& entry : ScaleDownFunctions()) {
        SCOPED_TRACE(std::string(entry.Name));
        const auto address = reinterpret_cast<std::uintptr_t>(entry.Function);
        // An address ending in hex 4A leaves remainder 10, which picks 'A'.
        EXPECT_EQ(AlignmentTag(entry.Function), "0123456789ABCDEF"[address % 16]);
    }
}

namespace {

// A separate function with its own address, so a lookup by pointer can tell the candidate from the
// built-in entry it forwards to.
std::unique_ptr<TBitmap> StandIn(const TBitmap& Source, float ScaleFactor)
{
    return ScaleDownJVXPas1(Source, ScaleFactor);
}

}  // namespace

TEST_F(SelectionTest, CandidatesFollowTheElevenAndLeaveThemAlone)
{
    // A code address ending in C, so the tag cannot come from the stand-in by chance.
    const std::uintptr_t code = (reinterpret_cast<std::uintptr_t>(&StandIn) & ~std::uintptr_t(15)) + 0xC;
    AddScaleDownCandidate({"Mine", &StandIn, code, "mine.so"});
    ASSERT_EQ(ScaleDownFunctions().size(), std::size_t(kScaleDownFunctionCount + 1));
    EXPECT_EQ(ScaleDownFunctions()[kScaleDownFunctionCount].Name, "Mine");
    EXPECT_EQ(FindScaleDown("Mine"), kScaleDownFunctionCount);
    EXPECT_EQ(FindScaleDownEntry("Mine")->File, "mine.so");
    EXPECT_EQ(FindScaleDownEntry(&StandIn)->Name, "Mine");
    EXPECT_EQ(FindScaleDownEntry(&ScaleDownJVXPas3)->Name, "ScaleDownJVXPas3");
    SelectScaleDown(kScaleDownFunctionCount);
    EXPECT_EQ(SelectedScaleDown, &StandIn);
    // Given only the pointer, the tag still comes from the code address recorded with the
    // candidate.
    EXPECT_EQ(AlignmentTag(&StandIn), 'C');
    EXPECT_EQ(AlignmentTag(ScaleDownFunctions()[kScaleDownFunctionCount]), 'C');
    // The upper bound moves with the list: one candidate makes one more index valid, not two.
    EXPECT_THROW(SelectScaleDown(kScaleDownFunctionCount + 1), Exception);

    RemoveScaleDownCandidates();
    EXPECT_EQ(ScaleDownFunctions().size(), std::size_t(kScaleDownFunctionCount));
    EXPECT_FALSE(FindScaleDown("Mine"));
    // The index that selected the candidate above is invalid again once the candidate is gone.
    EXPECT_THROW(SelectScaleDown(kScaleDownFunctionCount), Exception);
}
