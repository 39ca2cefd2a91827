/*
 * Checks the conversions between a packed colour value, which holds blue in bits 16-23 and red in
 * the lowest byte, and a pixel's bytes in memory, which run blue, green, red. The last test sends
 * a converted colour through a bitmap's canvas and reads the raw bytes.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/Bitmap.h"
#include "scaledown/ColorHelpers.h"

TEST(SwapRedBlue, ExchangesTheOuterColourBytesAndClearsTheTopByte)
{
    struct TCase {
        const char* Name;
        std::uint32_t Input;
        std::uint32_t Expected;
    };
    const TCase cases[] = {
        {"three distinct bytes", 0x00010203u, 0x00030201u},
        {"top byte is dropped", 0xFF112233u, 0x00332211u},
        {"green stays in place", 0x0000FF00u, 0x0000FF00u},
        {"only the top byte set", 0xFF000000u, 0x00000000u},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SwapRedBlue(c.Input), c.Expected);
    }
}

TEST(SwapRedBlue, AppliedTwiceGivesTheColourBack)
{
    // The top byte is zero here because swapping clears it; with any other top byte two swaps
    // would not give the input back.
    EXPECT_EQ(SwapRedBlue(SwapRedBlue(0x00ABCDEFu)), 0x00ABCDEFu);
}

TEST(ColorToBGR, SplitsAColourIntoMemoryOrder)
{
    TBGRTriple triple{};
    ColorToBGR(0x00070B0Du, triple);
    EXPECT_EQ(triple[0], 7);   // blue
    EXPECT_EQ(triple[1], 11);  // green
    EXPECT_EQ(triple[2], 13);  // red

    ColorToBGR(0xFF070B0Du, triple);
    EXPECT_EQ(triple, (TBGRTriple{7, 11, 13})) << "bits 24-31 are ignored";
}

TEST(TripleToColor, PacksThroughThePixelOrderValue)
{
    const TBGRTriple triple{1, 2, 3};
    // The same triple packs in two mirrored ways: pixel order puts the first byte lowest, while a
    // TColor puts it in bits 16-23.
    EXPECT_EQ(PackPixelOrder(triple[0], triple[1], triple[2]), 0x00030201u);
    EXPECT_EQ(TripleToColor(triple), TColor(0x00010203u));

    TBGRTriple back{};
    ColorToBGR(TripleToColor(triple), back);
    EXPECT_EQ(back, triple);
}

TEST(TripleToColor, CanvasWriteLeavesTheTripleInPixelMemory)
{
    TBitmap bitmap;
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetHeight(1);
    bitmap.SetWidth(1);

    bitmap.Canvas.SetPixels(0, 0, TripleToColor(TBGRTriple{1, 2, 3}));

    // Only the three colour bytes are compared; the fourth is left open.
    const std::uint8_t* pixel = bitmap.ScanLine(0);
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(pixel[1], 2);
    EXPECT_EQ(pixel[2], 3);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 0), TColor(0x00010203u));
}
