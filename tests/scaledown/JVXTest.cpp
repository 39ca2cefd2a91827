// What the reference and each of its nine variants do beyond the contract that every
// implementation keeps (ContractTest.cpp): the reference's own small cases, and each member's
// choices where the rules leave them open (what it raises where a box leaves the source, what it
// leaves in the fourth byte), which hold for its alignment variants too.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ConformanceGrid.h"
#include "platform/Bitmap.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "support/Bitmaps.h"
#include "support/ScaleDownCalls.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The reference's own edge cases

TEST(ScaleDownJVXPas1, OnePixelAtFactorOneIsACopy)
{
    auto source = MakeSource(1, 1);
    SetPixel(*source, 0, 0, 1, 2, 3);
    const auto result = ScaleDownJVXPas1(*source, 1.0f);
    ASSERT_EQ(result->Width(), 1);
    ASSERT_EQ(result->Height(), 1);
    EXPECT_TRUE(PixelIs(*result, 0, 0, 1, 2, 3));
}

TEST(ScaleDownJVXPas1, SmallSourcesAtTwoAreBorderCopies)
{
    // 3 x 3 (Round(1.5) = 2) and 4 x 4 both sample source pixels (0,0), (2,0), (0,2), (2,2).
    for (int side : {3, 4}) {
        SCOPED_TRACE(testing::Message() << side << " x " << side);
        auto source = MakeSource(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                SetPixel(*source, x, y, std::uint8_t(x), std::uint8_t(y), std::uint8_t(10 * y + x));
        const auto result = ScaleDownJVXPas1(*source, 2.0f);
        ASSERT_EQ(result->Width(), 2);
        ASSERT_EQ(result->Height(), 2);
        EXPECT_TRUE(PixelIs(*result, 0, 0, 0, 0, 0));
        EXPECT_TRUE(PixelIs(*result, 1, 0, 2, 0, 2));
        EXPECT_TRUE(PixelIs(*result, 0, 1, 0, 2, 20));
        EXPECT_TRUE(PixelIs(*result, 1, 1, 2, 2, 22));
    }
}

TEST(ScaleDownJVXPas1, FiveByFiveAtTwoAveragesTheCentreBox)
{
    // Blue 10y + x, green x * y, red 200 - x - y: over columns and rows 1-3 the sums are 198, 36
    // and 1764, so the averages are 22, 4 and 196.
    auto source = MakeSource(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            SetPixel(*source, x, y, std::uint8_t(10 * y + x), std::uint8_t(x * y), std::uint8_t(200 - x - y));
    const auto result = ScaleDownJVXPas1(*source, 2.0f);
    ASSERT_EQ(result->Width(), 2);
    ASSERT_EQ(result->Height(), 2);
    EXPECT_TRUE(PixelIs(*result, 0, 0, 0, 0, 200));
    EXPECT_TRUE(PixelIs(*result, 1, 0, 2, 0, 198));
    EXPECT_TRUE(PixelIs(*result, 0, 1, 20, 0, 198));
    EXPECT_TRUE(PixelIs(*result, 1, 1, 22, 4, 196));
}

TEST(ScaleDownJVXPas1, AveragesDropTheRemainder)
{
    // Nine blue bytes summing to 17 give 1; green 8 gives 0; red 26 gives 2.
    auto source = MakeUniformSource(5, 5, 0, 0, 0, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) SetPixel(*source, x, y, 2, 1, 3);
    SetPixel(*source, 2, 2, 1, 0, 2);
    const auto result = ScaleDownJVXPas1(*source, 2.0f);
    EXPECT_TRUE(PixelIs(*result, 1, 1, 1, 0, 2));
}

// ---------------------------------------------------------------------------------------------
// Each member's own choices, the same in its alignment variants

// How a member reports a box past the source, compared with the reference's message.
enum class TOutOfRange {
    AsReference,    // the same message as the reference
    RowByScanLine,  // a row past the last is met by ScanLine first; columns as the reference
    RowsGathered,   // all box rows are fetched before anything else: ScanLine's error wins
};

struct TMemberCase {
    const char* Name;
    TOutOfRange OutOfRange;
    // The fourth byte of the 6 x 6 source's result at 2.0 (source fourth bytes 7F): the eight
    // border pixels and the one interior pixel. A new bitmap holds FF there.
    std::uint8_t BorderFourthByte;
    std::uint8_t InteriorFourthByte;
    // At 6.0: 60 wide x 9 high, 9 wide x 60 high, 9 x 9.
    TError Wide;
    TError Tall;
    TError Square;

    // The member and its alignment variants, which are copies of its code; empty when the list
    // has no member of this name.
    std::vector<TScaleDownEntry> Copies() const
    {
        const std::optional<int> index = FindScaleDown(Name);
        if (!index)
            return {};
        std::vector<TScaleDownEntry> copies{ScaleDownFunctions()[std::size_t(*index)]};
        for (const TScaleDownEntry& variant : AlignmentVariants(*index)) copies.push_back(variant);
        return copies;
    }
};

// Failure messages name the member, not its bytes.
void PrintTo(const TMemberCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

const TMemberCase kMembers[] = {
    {"ScaleDownJVXPas1", TOutOfRange::AsReference, 0xFF, 0xFF, kSrcRowOutOfRange, kSrcColOutOfRange, kSrcColOutOfRange},
    {"ScaleDownJVXPas2", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas3", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas4", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas5", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas6", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas7", TOutOfRange::RowsGathered, 0x00, 0x00, kScanLineOutOfRange, kSrcColOutOfRange,
     kScanLineOutOfRange},
    {"ScaleDownJVXPas8", TOutOfRange::AsReference, 0x7F, 0xFF, kSrcRowOutOfRange, kSrcColOutOfRange, kSrcColOutOfRange},
    {"ScaleDownJVXPas9", TOutOfRange::AsReference, 0x7F, 0xFF, kSrcRowOutOfRange, kSrcColOutOfRange, kSrcColOutOfRange},
    {"ScaleDownJVXPas10", TOutOfRange::AsReference, 0x7F, 0x00, kSrcRowOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
};

// Whether Actual is what the member may raise where the reference raised ReferenceError.
::testing::AssertionResult RaisesLikeTheReference(TOutOfRange Rule, const TError& ReferenceError,
                                                  const std::optional<TError>& Actual)
{
    std::vector<TError> allowed{ReferenceError};
    if (ReferenceError == kSrcRowOutOfRange && Rule != TOutOfRange::AsReference)
        allowed = {kScanLineOutOfRange};
    // A box past the last column may pass the last row too; which one this is the error table
    // pins down on fixed examples.
    if (ReferenceError == kSrcColOutOfRange && Rule == TOutOfRange::RowsGathered)
        allowed.push_back(kScanLineOutOfRange);
    for (const TError& error : allowed)
        if (Actual == error)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised " << Actual << " where the reference raised " << ReferenceError;
}

class JVXMember : public ::testing::TestWithParam<TMemberCase> {
protected:
    std::vector<TScaleDownEntry> Copies() const { return GetParam().Copies(); }
};

TEST_P(JVXMember, IsInTheRegistryWithItsVariants)
{
    EXPECT_EQ(Copies().size(), std::size_t(1 + kAlignmentVariantCount));
}

TEST_P(JVXMember, RaisesItsOwnMessageWhereverTheReferenceRaises)
{
    // Boxes leave the source only above 5.0; the contract suite holds every member to its edge
    // rule there, this to the message it has chosen within that rule.
    const auto copies = Copies();
    ASSERT_FALSE(copies.empty());
    int raised = 0;
    auto check = [&](int width, int height, float factor) {
        const auto source = MakeRandomSource(width, height, std::uint64_t(width * 1000 + height));
        const std::optional<TError> referenceError = CallCatching(&ScaleDownJVXPas1, *source, factor);
        if (!referenceError)
            return;
        ++raised;
        for (const TScaleDownEntry& copy : copies) {
            SCOPED_TRACE(testing::Message() << copy.Name << " on " << width << " x " << height << " at " << factor);
            EXPECT_TRUE(RaisesLikeTheReference(GetParam().OutOfRange, *referenceError,
                                               CallCatching(copy.Function, *source, factor)));
        }
    };
    for (float factor : {5.11f, 6.0f, 7.0f, 11.0f}) {
        for (int height : kSmallSides)
            for (int width : kSmallSides) check(width, height, factor);
        for (auto size : kLargerSizes) check(size.Width, size.Height, factor);
    }
    EXPECT_GT(raised, 100) << "the sizes must give the reference boxes outside the source";
}

TEST_P(JVXMember, FourthByteOfTheResult)
{
    auto source = MakeRandomSource(6, 6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) PixelAt(*source, x, y)[3] = 0x7F;

    const auto expected = ScaleDownJVXPas1(*source, 2.0f);
    const auto copies = Copies();
    ASSERT_FALSE(copies.empty());
    for (const TScaleDownEntry& copy : copies) {
        SCOPED_TRACE(std::string(copy.Name));
        const auto result = copy.Function(*source, 2.0f);
        ASSERT_EQ(result->Width(), 3);
        ASSERT_EQ(result->Height(), 3);
        EXPECT_TRUE(SameColours(*expected, *result));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x) {
                SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
                const bool interior = x == 1 && y == 1;
                EXPECT_EQ(int(PixelAt(*result, x, y)[3]),
                          int(interior ? GetParam().InteriorFourthByte : GetParam().BorderFourthByte));
            }
    }
}

TEST_P(JVXMember, BoxPastTheSourceRaises)
{
    // At 6.0 (h = 3) the box of result pixel (1, 1) samples (6, 6) and covers rows and columns
    // 3 to 9: past the last row, the last column, or both.
    const struct {
        const char* Name;
        int Width;
        int Height;
        TError TMemberCase::*Expected;
    } cases[] = {
        {"60 wide x 9 high: past the last row", 60, 9, &TMemberCase::Wide},
        {"9 wide x 60 high: past the last column", 9, 60, &TMemberCase::Tall},
        {"9 x 9: past both", 9, 9, &TMemberCase::Square},
    };
    const auto copies = Copies();
    ASSERT_FALSE(copies.empty());
    TTestRandom random(9);
    for (const auto& c : cases) {
        const auto source = MakeRandomSource(c.Width, c.Height, random);
        for (const TScaleDownEntry& copy : copies) {
            SCOPED_TRACE(std::string(copy.Name) + ", " + c.Name);
            EXPECT_EQ(CallCatching(copy.Function, *source, 6.0f), GetParam().*c.Expected);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, JVXMember, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<TMemberCase>& Info) {
                             return std::string(Info.param.Name);
                         });

}  // namespace
