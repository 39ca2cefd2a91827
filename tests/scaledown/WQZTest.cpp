// The block average's own arithmetic: its blocks, its fixed-point reciprocal and what they give,
// beyond the contract every implementation keeps (ContractTest.cpp).

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "scaledown/ScaleDownWQZBlocks.h"
#include "scaledown/ScaleDownWQZUnit.h"
#include "support/Bitmaps.h"

namespace {

using TBytes = std::array<std::uint8_t, 4>;  // blue, green, red, fourth

void SetBytes(TBitmap& bitmap, int x, int y, const TBytes& bytes)
{
    std::uint8_t* pixel = bitmap.ScanLine(y) + x * 4;
    for (int i = 0; i < 4; ++i) pixel[i] = bytes[std::size_t(i)];
}

TBytes GetBytes(const TBitmap& bitmap, int x, int y)
{
    const std::uint8_t* pixel = bitmap.ScanLine(y) + x * 4;
    return {pixel[0], pixel[1], pixel[2], pixel[3]};
}

}  // namespace

TEST(ScaleDownWQZPas1, UnitFactorGivesEveryByteOneLessAndKeepsZero)
{
    struct TCase {
        const char* name;
        TBytes source;
        TBytes expected;
    };
    const TCase cases[] = {
        {"blue 1 green 2 red 3 fourth 4", {1, 2, 3, 4}, {0, 1, 2, 3}},
        {"zeros stay zero", {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"255 becomes 254", {255, 255, 255, 255}, {254, 254, 254, 254}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = MakeSource(1, 1);
        SetBytes(*source, 0, 0, c.source);
        const auto result = ScaleDownWQZPas1(*source, 1.0f);
        ASSERT_EQ(result->PixelFormat(), pf32bit);
        ASSERT_EQ(result->Width(), 1);
        ASSERT_EQ(result->Height(), 1);
        EXPECT_EQ(GetBytes(*result, 0, 0), c.expected);
        EXPECT_EQ(GetBytes(*source, 0, 0), c.source);  // the source is only read
    }
}

TEST(ScaleDownWQZPas1, TwoByTwoBlockUsesTheFixedPointReciprocal)
{
    // n = 4, q = 16383: blue 100 x 16383 >> 16 = 24 (a true average would give 25), and four
    // 255s give 254.
    auto source = MakeSource(2, 2);
    SetBytes(*source, 0, 0, {10, 255, 0, 1});
    SetBytes(*source, 1, 0, {20, 255, 0, 1});
    SetBytes(*source, 0, 1, {30, 255, 0, 1});
    SetBytes(*source, 1, 1, {40, 255, 0, 1});
    const auto result = ScaleDownWQZPas1(*source, 2.0f);
    ASSERT_EQ(result->Width(), 1);
    ASSERT_EQ(result->Height(), 1);
    EXPECT_EQ(GetBytes(*result, 0, 0), (TBytes{24, 254, 0, 0}));
}

TEST(ScaleDownWQZPas1, BlockTablesFollowTruncatedBoundaries)
{
    struct TCase {
        const char* name;
        int srcCount;
        int dstCount;
        float ratio;
        std::vector<std::int32_t> blocks;
    };
    const TCase cases[] = {
        {"10 at 2.7: ratio 2.5 exactly", 10, 4, 2.5f, {2, 3, 2, 3}},
        {"10 at 3.0: ratio below 10/3 leaves column 9 out", 10, 3, 3.3333333f, {3, 3, 3}},
        {"5 at 2.0: DW rounds 2.5 to 2", 5, 2, 2.5f, {2, 3}},
        {"1000 at 300", 1000, 3, 333.33334f, {333, 333, 334}},
        {"unit factor", 7, 7, 1.0f, {1, 1, 1, 1, 1, 1, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const float ratio = wqz::ScaleRatio(c.dstCount, c.srcCount);
        EXPECT_EQ(ratio, c.ratio);
        EXPECT_EQ(wqz::BlockTable(c.dstCount, c.srcCount, ratio), c.blocks);
    }
}

TEST(ScaleDownWQZPas1, BoundariesNeverPassTheSourceEvenForHugeSides)
{
    // From 2^24 lines on, the single-precision ratio can round up far enough for Trunc(DW x rx)
    // to pass the source; the blocks must still end inside it.
    const int srcCount = 16777217;  // 2^24 + 1, not representable in single precision
    const int dstCount = 1;
    const float ratio = 16777218.0f;  // the nearest single above the exact ratio
    const std::vector<std::int32_t> blocks = wqz::BlockTable(dstCount, srcCount, ratio);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0], srcCount);

    // A ratio too large for the source (boundaries 6, 12, 18, 24 in 20 lines) shows the same
    // guard on more than one block: only the last block shrinks, none becomes empty.
    EXPECT_EQ(wqz::BlockTable(4, 20, 6.0f), (std::vector<std::int32_t>{6, 6, 6, 2}));
}

TEST(ScaleDownWQZPas1, BlocksTileTheSourceFromTheTopLeft)
{
    // 10 x 10 at 2.7: blocks 2, 3, 2, 3 both ways. Each block is uniform (blue by block column,
    // green by block row), so a boundary one pixel off would mix two values.
    const int blockOf[10] = {0, 0, 1, 1, 1, 2, 2, 3, 3, 3};
    auto source = MakeSource(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            SetBytes(*source, x, y, {std::uint8_t(10 * (blockOf[x] + 1)), std::uint8_t(10 * (blockOf[y] + 1)), 0, 0});
    const auto result = ScaleDownWQZPas1(*source, 2.7f);
    ASSERT_EQ(result->Width(), 4);
    ASSERT_EQ(result->Height(), 4);
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            SCOPED_TRACE("result (" + std::to_string(col) + ", " + std::to_string(row) + ")");
            EXPECT_EQ(GetBytes(*result, col, row),
                      (TBytes{std::uint8_t(10 * (col + 1) - 1), std::uint8_t(10 * (row + 1) - 1), 0, 0}));
        }
}

TEST(ScaleDownWQZPas1, LastColumnAndRowOutsideEveryBlockAreIgnored)
{
    // 10 x 10 at 3.0: boundaries 0, 3, 6, 9, so column 9 and row 9 belong to no block.
    auto source = MakeSource(10, 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x)
            SetBytes(*source, x, y, (x == 9 || y == 9) ? TBytes{255, 255, 255, 255} : TBytes{0, 0, 0, 0});
    const auto result = ScaleDownWQZPas1(*source, 3.0f);
    ASSERT_EQ(result->Width(), 3);
    ASSERT_EQ(result->Height(), 3);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(GetBytes(*result, col, row), (TBytes{0, 0, 0, 0})) << "result (" << col << ", " << row << ")";
}

TEST(ScaleDownWQZPas1, BlocksOverSixtyFiveThousandPixelsGiveZero)
{
    auto source = MakeSource(1000, 1000);  // new pixels are white, every byte 255
    const auto result = ScaleDownWQZPas1(*source, 300.0f);
    ASSERT_EQ(result->Width(), 3);
    ASSERT_EQ(result->Height(), 3);
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            EXPECT_EQ(GetBytes(*result, col, row), (TBytes{0, 0, 0, 0})) << "result (" << col << ", " << row << ")";
}
