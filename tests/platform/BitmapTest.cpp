/*
 * Pins down the bitmap's memory layout and its behaviour when resized, converted, copied or
 * misused. Pixels are reached by two routes, raw row memory from ScanLine and colour values from
 * Canvas, and many tests write through one and read through the other. Row memory holds blue,
 * green, red in that order, while a canvas colour has red in its lowest byte. Pixels nobody has
 * written are expected to be white, which is how the tests notice stray writes and newly added
 * areas.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/Bitmap.h"
#include "platform/Exception.h"

namespace {

// Works for 24-bit and 32-bit bitmaps because the step comes from BytesPerPixel; in 32-bit a
// pixel's fourth byte is left as it was. Column x is not checked here, so callers must keep it
// inside the row.
void WriteBGR(TBitmap& bitmap, int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r)
{
    std::uint8_t* pixel = bitmap.ScanLine(y) + x * bitmap.BytesPerPixel();
    pixel[0] = b;
    pixel[1] = g;
    pixel[2] = r;
}

// Returns the caller's own bitmap, not a copy. Height is set before width, so the bitmap passes
// through a state with rows but no columns.
TBitmap& Make32(TBitmap& bitmap, int width, int height)
{
    bitmap.SetPixelFormat(pf32bit);
    bitmap.SetHeight(height);
    bitmap.SetWidth(width);
    return bitmap;
}

}  // namespace

TEST(Bitmap, NewBitmapIsEmptyAndNotPf32bit)
{
    TBitmap bitmap;
    EXPECT_EQ(bitmap.Width(), 0);
    EXPECT_EQ(bitmap.Height(), 0);
    EXPECT_NE(bitmap.PixelFormat(), pf32bit);
    bitmap.SetPixelFormat(pf32bit);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
    EXPECT_EQ(bitmap.Width(), 0);
}

TEST(Bitmap, RowsAreBottomUpInOneBlock)
{
    TBitmap bitmap;
    Make32(bitmap, 3, 2);
    // Three pixels of 4 bytes make a 12-byte row, and the positive difference means row 0 lies
    // after row 1 in memory.
    EXPECT_EQ(bitmap.ScanLine(0) - bitmap.ScanLine(1), 12);
    // The block begins at the last row: writing through it shows up as row 1 at the top-left.
    std::memset(bitmap.ScanLine(1), 0, 4);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 1), 0u);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 0), 0x00FFFFFFu);
}

TEST(Bitmap, ScanLineOutsideRaisesInvalidGraphicOperation)
{
    TBitmap bitmap;
    Make32(bitmap, 3, 2);
    // Covers just before the first row, just past the last one (2 rows, so index 2) and far
    // outside.
    for (int row : {-1, 2, 1000}) {
        SCOPED_TRACE(row);
        try {
            bitmap.ScanLine(row);
            FAIL() << "no exception";
        } catch (const EInvalidGraphicOperation& e) {
            EXPECT_EQ(e.Message(), "Scan line index out of range");
        }
    }
}

TEST(Bitmap, CanvasAndRowMemorySeeTheSamePixel)
{
    TBitmap bitmap;
    Make32(bitmap, 2, 2);
    bitmap.Canvas.SetPixels(1, 0, 0x00010203);  // TColor: red 3, green 2, blue 1
    // Column 1 starts 4 bytes into the row.
    const std::uint8_t* pixel = bitmap.ScanLine(0) + 4;
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(pixel[1], 2);
    EXPECT_EQ(pixel[2], 3);
    EXPECT_EQ(bitmap.Canvas.Pixels(1, 0), 0x00010203u);

    bitmap.ScanLine(1)[3] = 0x7F;  // the fourth byte never shows through the canvas
    // Bytes 10, 20, 30 are 0A, 14, 1E in hex; red is lowest in the colour, so it reads back as
    // 000A141E.
    WriteBGR(bitmap, 0, 1, 10, 20, 30);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 1), 0x000A141Eu);
}

TEST(Bitmap, CanvasOutsideReadsAndWritesNothing)
{
    TBitmap bitmap;
    Make32(bitmap, 2, 2);
    EXPECT_EQ(bitmap.Canvas.Pixels(2, 0), TCanvas::kInvalidColor);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, -1), TCanvas::kInvalidColor);
    // Black is written on purpose: had either write landed on a pixel, the white check below would
    // fail.
    bitmap.Canvas.SetPixels(-1, 0, 0);
    bitmap.Canvas.SetPixels(0, 2, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(bitmap.Canvas.Pixels(x, y), 0x00FFFFFFu);
}

TEST(Bitmap, ResizeKeepsTopLeftOverlapAndWhitensNewPixels)
{
    TBitmap bitmap;
    Make32(bitmap, 2, 2);
    // Each pixel gets its own grey, so one that moves to the wrong place is recognised, and byte
    // order plays no part.
    WriteBGR(bitmap, 0, 0, 1, 1, 1);
    WriteBGR(bitmap, 1, 0, 2, 2, 2);
    WriteBGR(bitmap, 0, 1, 3, 3, 3);
    WriteBGR(bitmap, 1, 1, 4, 4, 4);

    // The row grows from 8 to 12 bytes, so the old pixels must be moved row by row; keeping the
    // block's bytes in sequence would shear the picture.
    bitmap.SetWidth(3);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 0), 0x00010101u);
    EXPECT_EQ(bitmap.Canvas.Pixels(1, 0), 0x00020202u);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 1), 0x00030303u);
    EXPECT_EQ(bitmap.Canvas.Pixels(1, 1), 0x00040404u);
    EXPECT_EQ(bitmap.Canvas.Pixels(2, 0), 0x00FFFFFFu);
    EXPECT_EQ(bitmap.Canvas.Pixels(2, 1), 0x00FFFFFFu);

    // Rows are stored bottom-up, so the new bottom row comes first in the block and the existing
    // rows have to shift behind it.
    bitmap.SetHeight(3);
    EXPECT_EQ(bitmap.Canvas.Pixels(1, 1), 0x00040404u);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 2), 0x00FFFFFFu);

    bitmap.SetSize(2, 2);
    EXPECT_EQ(bitmap.Width(), 2);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 0), 0x00010101u);
    EXPECT_EQ(bitmap.Canvas.Pixels(1, 1), 0x00040404u);
    EXPECT_EQ(bitmap.PixelFormat(), pf32bit);
}

TEST(Bitmap, AssigningTheCurrentSizeChangesNothing)
{
    TBitmap bitmap;
    Make32(bitmap, 2, 2);
    WriteBGR(bitmap, 1, 1, 9, 9, 9);
    const std::uint8_t* before = bitmap.ScanLine(0);
    bitmap.SetWidth(2);
    bitmap.SetHeight(2);
    bitmap.SetPixelFormat(pf32bit);
    // An unchanged row address shows that the pixel block was not moved, so row pointers held by a
    // caller stay usable.
    EXPECT_EQ(bitmap.ScanLine(0), before);
    EXPECT_EQ(bitmap.Canvas.Pixels(1, 1), 0x00090909u);
}

TEST(Bitmap, ConvertingTo32BitKeepsColoursAndLayout)
{
    TBitmap bitmap;
    bitmap.SetSize(3, 2);
    ASSERT_EQ(bitmap.PixelFormat(), pf24bit);
    // Three pixels of 3 bytes give 9, so 24-bit rows are packed without padding to a multiple of
    // four.
    EXPECT_EQ(bitmap.ScanLine(0) - bitmap.ScanLine(1), 9);
    WriteBGR(bitmap, 2, 0, 1, 2, 3);
    WriteBGR(bitmap, 0, 1, 4, 5, 6);

    bitmap.SetPixelFormat(pf32bit);
    EXPECT_EQ(bitmap.ScanLine(0) - bitmap.ScanLine(1), 12);
    // Column 2 was at byte 6 in the 24-bit row and is at byte 8 now.
    const std::uint8_t* pixel = bitmap.ScanLine(0) + 8;
    EXPECT_EQ(pixel[0], 1);
    EXPECT_EQ(pixel[1], 2);
    EXPECT_EQ(pixel[2], 3);
    EXPECT_EQ(bitmap.Canvas.Pixels(0, 1), RGBToColor(6, 5, 4));
    EXPECT_EQ(bitmap.Canvas.Pixels(1, 1), 0x00FFFFFFu);
}

TEST(Bitmap, AssignCopiesSizeFormatAndPixels)
{
    TBitmap copy;
    {
        // The source is destroyed before the checks, so the copy must hold pixels of its own.
        TBitmap source;
        Make32(source, 2, 3);
        WriteBGR(source, 1, 2, 7, 8, 9);
        copy.Assign(source);
    }
    EXPECT_EQ(copy.Width(), 2);
    EXPECT_EQ(copy.Height(), 3);
    EXPECT_EQ(copy.PixelFormat(), pf32bit);
    EXPECT_EQ(copy.Canvas.Pixels(1, 2), RGBToColor(9, 8, 7));
}

TEST(Bitmap, ImpossibleSizeRaisesAndLeavesTheBitmapAsItWas)
{
    TBitmap bitmap;
    Make32(bitmap, 4, 4);
    // 4 x 100000 is accepted at about 1.6 MB; widening it to 100000 would take 40 GB, and that
    // step must raise while the height already set stays.
    bitmap.SetHeight(100000);
    try {
        bitmap.SetWidth(100000);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(e.Message().find("100000 x 100000"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(bitmap.Width(), 4);
    EXPECT_EQ(bitmap.Height(), 100000);
}

TEST(Bitmap, NegativeSizeRaises)
{
    TBitmap bitmap;
    EXPECT_THROW(bitmap.SetWidth(-1), Exception);
    EXPECT_EQ(bitmap.Width(), 0);
}
