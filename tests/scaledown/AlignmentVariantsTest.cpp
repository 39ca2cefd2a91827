/*
 * Checks the extra copies of each scaling function that differ in where their code starts within a
 * 64-byte block. The parameterised tests run once for each function of the list and compare its
 * four copies with it, first by name, address and lookup, then by the outcome of real calls. The
 * remaining tests look at the set as a whole: that no two functions share an address, which names
 * are accepted, and which indexes are refused.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "support/Bitmaps.h"
#include "support/ScaleDownCalls.h"

namespace {

// Where the build put each letter's entry points within their 64-byte blocks.
constexpr int kExpectedBlockOffsets[kAlignmentVariantCount] = {0, 20, 40, 60};

// The parameter is an index into the function list, and the same index selects the variants of
// that function.
class AlignmentVariant : public ::testing::TestWithParam<int> {
protected:
    const TScaleDownEntry& Implementation() const { return ScaleDownFunctions()[std::size_t(GetParam())]; }
};

TEST_P(AlignmentVariant, FourNamedCopiesWithFourDifferentTags)
{
    const auto variants = AlignmentVariants(GetParam());
    // Asserted and not merely expected, because the loop indexes up to this count.
    ASSERT_EQ(variants.size(), std::size_t(kAlignmentVariantCount));
    std::set<char> tags;
    for (int letter = 0; letter < kAlignmentVariantCount; ++letter) {
        const TScaleDownEntry& variant = variants[std::size_t(letter)];
        SCOPED_TRACE(std::string(variant.Name));
        EXPECT_EQ(variant.Name, std::string(Implementation().Name) + kAlignmentVariantLetters[std::size_t(letter)]);
        // The addresses this build really produced, not the offsets it was asked for.
        EXPECT_EQ(CodeBlockOffset(variant.Function), kExpectedBlockOffsets[letter]);
        // In hexadecimal the offsets 0, 20, 40 and 60 are 00, 14, 28 and 3C; their last digits are
        // the four tags expected after the loop.
        tags.insert(AlignmentTag(variant.Function));
        EXPECT_NE(variant.Function, Implementation().Function);
        EXPECT_EQ(FindVariantImplementation(variant.Name), GetParam());
        const auto found = FindScaleDownEntry(variant.Name);
        ASSERT_TRUE(found);
        EXPECT_EQ(found->Function, variant.Function);
        // The two lookups differ on purpose: FindScaleDownEntry knows the variants too,
        // FindScaleDown only the functions of the list.
        EXPECT_FALSE(FindScaleDown(variant.Name)) << "a variant is not an item of the function list";
    }
    EXPECT_EQ(tags, (std::set<char>{'0', '4', '8', 'C'}));
}

TEST_P(AlignmentVariant, GivesTheOriginalsBytesOrItsMessage)
{
    struct TCase {
        const char* Name;
        int Width, Height;
        float Factor;
    };
    // The last two cases are meant to raise: 0.5 is below the smallest factor, and 3 / 9 rounds to
    // a side of 0.
    const TCase cases[] = {
        {"factor 1 copies", 9, 7, 1.0f},
        {"factor 2 on odd sides", 33, 21, 2.0f},
        {"a factor that is no whole number", 101, 67, 3.14159265f},
        {"a large factor", 120, 90, 11.0f},
        {"one pixel wide", 1, 40, 1.5f},
        {"a factor below 1 raises", 8, 8, 0.5f},
        {"a result too small raises", 3, 3, 9.0f},
    };
    const TScaleDownEntry& original = Implementation();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto source = MakeRandomSource(c.Width, c.Height);
        // The original is called once for each case, and its record, be it pixels or an error, is
        // the measure for all four variants on the same source.
        const TCallRecord expected = RecordCall(original.Function, *source, c.Factor);
        for (const TScaleDownEntry& variant : AlignmentVariants(GetParam())) {
            SCOPED_TRACE(std::string(variant.Name));
            EXPECT_EQ(RecordCall(variant.Function, *source, c.Factor), expected);
        }
    }
}

// GoogleTest takes only letters, digits and underscores in this part of a test name and wants it
// unique; the function names meet both.
std::string ParamName(const ::testing::TestParamInfo<int>& Info)
{
    return std::string(ScaleDownFunctions()[std::size_t(Info.param)].Name);
}

// The end of the range is exclusive, so the indexes run from 0 to the count less one.
INSTANTIATE_TEST_SUITE_P(Registry, AlignmentVariant, ::testing::Range(0, kScaleDownFunctionCount), ParamName);

TEST(AlignmentVariants, AreFortyFourSeparateFunctionsOutsideTheList)
{
    ASSERT_EQ(ScaleDownFunctions().size(), std::size_t(kScaleDownFunctionCount));
    // A set keeps equal addresses once, so two functions merged into one would leave it short of
    // 11 + 44 = 55 entries.
    std::set<TScaleDownFunction> functions;
    for (const TScaleDownEntry& entry : ScaleDownFunctions()) functions.insert(entry.Function);
    const auto all = AllAlignmentVariants();
    ASSERT_EQ(all.size(), std::size_t(kScaleDownFunctionCount * kAlignmentVariantCount));
    for (std::size_t slot = 0; slot < all.size(); ++slot) {
        SCOPED_TRACE(std::string(all[slot].Name));
        // The variants lie grouped by function: slot 6 belongs to function 6 / 4 = 1 and is its
        // variant 6 % 4 = 2, counting from zero.
        EXPECT_EQ(all[slot].Name,
                  AlignmentVariants(int(slot / kAlignmentVariantCount))[slot % kAlignmentVariantCount].Name);
        functions.insert(all[slot].Function);
    }
    EXPECT_EQ(functions.size(), std::size_t(kScaleDownFunctionCount * (kAlignmentVariantCount + 1)));
}

TEST(AlignmentVariants, OnlyTheFourLettersNameOne)
{
    EXPECT_TRUE(FindScaleDownEntry("ScaleDownWQZPas1d"));
    EXPECT_TRUE(FindScaleDownEntry("ScaleDownJVXPas10a"));
    // In turn: a letter past the fourth, a capital, a number not in the list, two letters, a space
    // before the letter, and a letter without a function name.
    for (const char* name : {"ScaleDownJVXPas10e", "ScaleDownJVXPas10A", "ScaleDownJVXPas0a", "ScaleDownJVXPas1ab",
                             "ScaleDownJVXPas1 a", "a"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(FindScaleDownEntry(name));
        EXPECT_FALSE(FindVariantImplementation(name));
    }
    EXPECT_FALSE(FindVariantImplementation("ScaleDownJVXPas10")) << "an implementation of the list is no variant";
}

TEST(AlignmentVariants, AnIndexOutsideTheListRaises)
{
    // The nearest indexes outside the list on either side; the count itself is already one too
    // far.
    for (int index : {-1, kScaleDownFunctionCount}) {
        SCOPED_TRACE(index);
        try {
            AlignmentVariants(index);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Invalid Function Number");
        }
    }
}

}  // namespace
