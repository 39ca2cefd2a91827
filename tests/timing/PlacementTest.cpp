/*
 * Checks how an implementation's name is matched to its family of lettered variants, first for
 * names known without registering anything, then for candidates the test registers itself.
 */
#include <gtest/gtest.h>

#include "scaledown/Registry.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "timing/Placement.h"

namespace {

class PlacementFamily : public ::testing::Test {
protected:
    // Candidates outlive the test that adds them, so without this Minea to Mined would still be
    // registered for a later test in the same process.
    void TearDown() override { RemoveScaleDownCandidates(); }

    static void AddCandidate(std::string_view Name)
    {
        // One function serves every candidate, as these tests turn on the names alone.
        AddScaleDownCandidate({Name, &ScaleDownJVXPas10, 0, "variants.so"});
    }
};

TEST_F(PlacementFamily, TheElevensVariantsAreTheirs)
{
    EXPECT_EQ(VariantFamilyOf("ScaleDownJVXPas10c"), "ScaleDownJVXPas10");
    EXPECT_EQ(VariantFamilyOf("ScaleDownWQZPas1a"), "ScaleDownWQZPas1");
    EXPECT_FALSE(VariantFamilyOf("ScaleDownJVXPas10"));
    EXPECT_EQ(PlacementFamilyOf("ScaleDownJVXPas10"), "ScaleDownJVXPas10");
    EXPECT_EQ(PlacementFamilyOf("ScaleDownJVXPas10b"), "ScaleDownJVXPas10");
    EXPECT_FALSE(PlacementFamilyOf("Elsewhere"));
}

TEST_F(PlacementFamily, FourCandidatesNamedNameAToNameDAreTheVariantsOfName)
{
    for (const char* name : {"Minea", "Mineb", "Minec"}) AddCandidate(name);
    // Three of four are no family: a candidate that merely ends in a, b or c is no variant.
    EXPECT_FALSE(VariantFamilyOf("Minea"));
    EXPECT_FALSE(PlacementFamilyOf("Mine"));
    AddCandidate("Mined");
    EXPECT_EQ(VariantFamilyOf("Minea"), "Mine");
    EXPECT_EQ(VariantFamilyOf("Mined"), "Mine");
    // Mine itself is not registered; its four variants are enough to make it a family.
    EXPECT_EQ(PlacementFamilyOf("Mine"), "Mine");
    EXPECT_FALSE(VariantFamilyOf("Minee"));
    EXPECT_FALSE(VariantFamilyOf("Mine"));
}

}  // namespace
