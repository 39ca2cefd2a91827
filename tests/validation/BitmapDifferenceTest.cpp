/*
 * Checks how two bitmaps are compared over the region they share: BitmapDifference sums the
 * absolute blue, green and red differences, and BitmapsEqual answers whether those colours match.
 * MakeBitmap builds a uniformly filled bitmap and SetPixel then changes single pixels, so the
 * expected sums can be worked out by hand. Most tests ask both functions about the same pair,
 * because a 32-bit sum can wrap to 0 while the pixels still differ.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "validation/Validation.h"

namespace {

// Members stand in the order of the bytes in memory, so {255, 1, 0, 0} is blue 255, green 1, red
// 0.
struct TPixel {
    std::uint8_t Blue, Green, Red, Fourth;
};

// Steps by BytesPerPixel, so one loop fills both pf32bit and pf24bit rows; a width or height of 0
// writes no pixel at all.
std::unique_ptr<TBitmap> MakeBitmap(int width, int height, TPixel fill = {0, 0, 0, 0}, TPixelFormat format = pf32bit)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(format);
    bitmap->SetHeight(height);
    bitmap->SetWidth(width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t* pixel = bitmap->ScanLine(y) + x * bitmap->BytesPerPixel();
            pixel[0] = fill.Blue;
            pixel[1] = fill.Green;
            pixel[2] = fill.Red;
            // A pf24bit pixel has three bytes: a fourth write would land on the blue of the pixel
            // to its right.
            if (format == pf32bit)
                pixel[3] = fill.Fourth;
        }
    return bitmap;
}

// Steps by a fixed 4 bytes, so the bitmap must be pf32bit, and x and y must lie inside it: nothing
// here checks them.
void SetPixel(TBitmap& bitmap, int x, int y, TPixel value)
{
    std::uint8_t* pixel = bitmap.ScanLine(y) + x * 4;
    pixel[0] = value.Blue;
    pixel[1] = value.Green;
    pixel[2] = value.Red;
    pixel[3] = value.Fourth;
}

}  // namespace

TEST(BitmapDifference, SumsAbsoluteColourDifferencesOfOnePixel)
{
    struct TCase {
        const char* name;
        TPixel a;
        TPixel b;
        std::uint32_t difference;
    };
    // The first two cases swap the operands: |10 - 13| + |20 - 22| is 5 either way round. In the
    // last, green differs in the opposite direction to blue and red, so a signed sum would cancel
    // to 255 instead of 3 x 255 = 765.
    const TCase cases[] = {
        {"blue 3 and red 2 apart, B larger", {10, 50, 20, 0}, {13, 50, 22, 0}, 5},
        {"blue 3 and red 2 apart, A larger", {13, 50, 22, 0}, {10, 50, 20, 0}, 5},
        {"only the fourth byte differs", {1, 2, 3, 0}, {1, 2, 3, 200}, 0},
        {"every channel at its extreme", {0, 255, 0, 9}, {255, 0, 255, 9}, 765},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto a = MakeBitmap(1, 1, c.a);
        const auto b = MakeBitmap(1, 1, c.b);
        EXPECT_EQ(BitmapDifference(*a, *b), c.difference);
        EXPECT_EQ(BitmapsEqual(*a, *b), c.difference == 0);
    }
}

TEST(BitmapDifference, ComparesTheCommonTopLeftRegionOnly)
{
    // 3 wide x 2 high against 2 wide x 3 high: only columns 0-1 of rows 0-1 count.
    auto wide = MakeBitmap(3, 2);
    auto tall = MakeBitmap(2, 3);
    // These four white pixels lie outside the overlap; counting even one would add 765.
    SetPixel(*wide, 2, 0, {255, 255, 255, 0});
    SetPixel(*wide, 2, 1, {255, 255, 255, 0});
    SetPixel(*tall, 0, 2, {255, 255, 255, 0});
    SetPixel(*tall, 1, 2, {255, 255, 255, 0});
    EXPECT_EQ(BitmapDifference(*wide, *tall), 0u);
    EXPECT_TRUE(BitmapsEqual(*wide, *tall));

    // Every pixel of the overlap counts, including the one at its bottom-right corner, and
    // rows are found by their top-down index.
    SetPixel(*tall, 0, 0, {1, 0, 0, 0});
    SetPixel(*tall, 1, 1, {0, 0, 4, 0});
    EXPECT_EQ(BitmapDifference(*wide, *tall), 5u);
    EXPECT_FALSE(BitmapsEqual(*wide, *tall));
}

TEST(BitmapDifference, EmptyOverlapIsZeroWhateverTheFormats)
{
    const auto empty = MakeBitmap(0, 0);
    const auto other = MakeBitmap(2, 2, {9, 9, 9, 9}, pf24bit);
    // Against the 2 x 2 bitmap the overlap is 2 wide but 0 high, so one zero side is enough to
    // make it empty, and the pf24bit format then raises nothing.
    const auto zeroHigh = MakeBitmap(5, 0, {}, pf24bit);
    EXPECT_EQ(BitmapDifference(*empty, *other), 0u);
    EXPECT_EQ(BitmapDifference(*other, *empty), 0u);
    EXPECT_EQ(BitmapDifference(*zeroHigh, *other), 0u);
    EXPECT_TRUE(BitmapsEqual(*other, *zeroHigh));
}

TEST(BitmapDifference, RejectsANonPf32bitBitmapWithAnOverlap)
{
    const auto pf32 = MakeBitmap(2, 2);
    const auto pf24 = MakeBitmap(2, 2, {}, pf24bit);
    // Both orders are tried, so checking the format of just one argument would fail here.
    for (bool pf24First : {true, false}) {
        SCOPED_TRACE(pf24First ? "not pf32bit first" : "not pf32bit second");
        const TBitmap& a = pf24First ? *pf24 : *pf32;
        const TBitmap& b = pf24First ? *pf32 : *pf24;
        try {
            BitmapDifference(a, b);
            ADD_FAILURE() << "BitmapDifference raised nothing";
        } catch (const Exception& error) {
            EXPECT_EQ(error.Message(), "Both bitmaps must be pf32bit");
        }
        EXPECT_THROW(BitmapsEqual(a, b), Exception);
    }
}

TEST(BitmapDifference, SumWrapsModulo2To32ButEqualityStillSeesTheDifference)
{
    // 5,614,336 pixels of difference 765 and one of 256 sum to exactly 2^32, which wraps to 0.
    constexpr int kWidth = 5614337;
    const auto black = MakeBitmap(kWidth, 1, {0, 0, 0, 0});
    auto white = MakeBitmap(kWidth, 1, {255, 255, 255, 0});
    // The last pixel differs by 255 + 1 + 0 = 256, and 5,614,336 x 765 = 4,294,967,040 is exactly
    // 256 short of 2^32.
    SetPixel(*white, kWidth - 1, 0, {255, 1, 0, 0});
    EXPECT_EQ(BitmapDifference(*black, *white), 0u);
    EXPECT_FALSE(BitmapsEqual(*black, *white));

    // One more step of green makes the total 2^32 + 1, which wraps to 1.
    SetPixel(*white, kWidth - 1, 0, {255, 2, 0, 0});
    EXPECT_EQ(BitmapDifference(*black, *white), 1u);
}
