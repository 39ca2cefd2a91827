/*
 * Checks how two bitmaps are compared pixel by pixel and how the outcome is drawn and put into
 * words. The ComparePictures tests build small pictures, change known bytes, then check the two
 * counts and the drawn picture, where a differing pixel is magenta and other pixels are dimmed.
 * The DifferenceFromReference tests go one level up: there the reference result is computed from a
 * source and a factor, and the summary text is checked too.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Bitmap.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "support/Bitmaps.h"
#include "validation/PictureDifference.h"

namespace {

// The caller owns the copy. Tests change it and go on using the original as the expected picture,
// so the two must not share pixels.
std::unique_ptr<TBitmap> Copy(const TBitmap& Bitmap)
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(Bitmap);
    return copy;
}

::testing::AssertionResult IsMagenta(const TBitmap& Picture, int X, int Y)
{
    // PixelIs is given only the three colours, so the fourth byte is checked here first.
    if (PixelAt(Picture, X, Y)[3] != 255)
        return ::testing::AssertionFailure() << "fourth byte " << int(PixelAt(Picture, X, Y)[3]);
    return PixelIs(Picture, X, Y, kDifferenceColor[0], kDifferenceColor[1], kDifferenceColor[2]);
}

// The dimmed copy of Source's pixel: each colour byte divided by 3, fourth byte 255.
::testing::AssertionResult IsDimmed(const TBitmap& Picture, int X, int Y, const TBitmap& Source)
{
    const std::uint8_t* source = PixelAt(Source, X, Y);
    if (PixelAt(Picture, X, Y)[3] != 255)
        return ::testing::AssertionFailure() << "fourth byte " << int(PixelAt(Picture, X, Y)[3]);
    // Whole-number division drops the remainder: 255 gives 85 and 7 gives 2. The bytes are in
    // stored order: blue, green, red.
    return PixelIs(Picture, X, Y, std::uint8_t(source[0] / 3), std::uint8_t(source[1] / 3),
                   std::uint8_t(source[2] / 3));
}

}  // namespace

TEST(ComparePictures, ComparesBlueGreenRedOverTheCommonTopLeftRegion)
{
    // Result 3 x 2, reference 2 x 3, both white: the common region is 2 x 2.
    const auto result = MakeSource(3, 2);
    const auto reference = MakeSource(2, 3);
    PixelAt(*result, 0, 0)[3] = 0;  // only the fourth byte differs
    PixelAt(*result, 1, 1)[1] = 7;  // green differs
    PixelAt(*result, 2, 0)[2] = 7;  // outside the common region
    const TPictureDifference difference = ComparePictures(*result, *reference);
    EXPECT_EQ(difference.ComparedPixels, 4);
    // Three pixels were changed but only (1, 1) counts: (0, 0) differs in the fourth byte alone,
    // and (2, 0) has no partner in the two-column reference.
    EXPECT_EQ(difference.DifferingPixels, 1);
    ASSERT_NE(difference.Picture, nullptr);
    ASSERT_EQ(difference.Picture->PixelFormat(), pf32bit);
    ASSERT_EQ(difference.Picture->Width(), 3);
    ASSERT_EQ(difference.Picture->Height(), 2);
    EXPECT_TRUE(IsMagenta(*difference.Picture, 1, 1));
    EXPECT_TRUE(PixelIs(*difference.Picture, 0, 0, 85, 85, 85));  // dimmed white
    EXPECT_TRUE(PixelIs(*difference.Picture, 2, 0, 85, 85, 2));   // only dimmed
    EXPECT_TRUE(IsDimmed(*difference.Picture, 2, 1, *result));
}

TEST(ComparePictures, ReadsAResultOfThreeBytesAPixelAsItIsStored)
{
    const auto reference = MakeRandomSource(4, 3);
    auto result = Copy(*reference);
    SetPixel(*result, 3, 2, 1, 2, 3);
    // Converting last keeps the colours equal and changes only the storage. Stepping four bytes at
    // a time through this three-byte result would pair the wrong bytes.
    result->SetPixelFormat(pf24bit);
    const TPictureDifference difference = ComparePictures(*result, *reference);
    EXPECT_EQ(difference.DifferingPixels, 1);
    EXPECT_TRUE(IsMagenta(*difference.Picture, 3, 2));
    EXPECT_TRUE(IsDimmed(*difference.Picture, 1, 1, *reference));
}

TEST(ComparePictures, AnEmptyResultGivesAnEmptyPictureAndNothingCompared)
{
    TBitmap empty;
    empty.SetPixelFormat(pf32bit);
    const auto reference = MakeRandomSource(5, 4);
    const TPictureDifference difference = ComparePictures(empty, *reference);
    EXPECT_EQ(difference.ComparedPixels, 0);
    EXPECT_EQ(difference.DifferingPixels, 0);
    // An empty result still yields a bitmap, of 0 x 0; Picture is null when the reference raised.
    ASSERT_NE(difference.Picture, nullptr);
    EXPECT_EQ(difference.Picture->Width(), 0);
    EXPECT_EQ(difference.Picture->Height(), 0);

    // Against an empty reference the result is only dimmed.
    const TPictureDifference alone = ComparePictures(*reference, empty);
    EXPECT_EQ(alone.ComparedPixels, 0);
    EXPECT_EQ(alone.DifferingPixels, 0);
    ASSERT_EQ(alone.Picture->Width(), 5);
    EXPECT_TRUE(IsDimmed(*alone.Picture, 4, 3, *reference));
}

TEST(DifferenceFromReference, SaysHowManyPixelsDifferAndWhenTheSizesDiffer)
{
    // 20 x 16 at 2.0: the reference gives 10 x 8, 80 pixels.
    const auto source = MakeRandomSource(20, 16);
    const auto expected = ScaleDownJVXPas1(*source, 2.0f);
    ASSERT_EQ(expected->Width(), 10);

    const auto everyBlueOff = Copy(*expected);
    // The bounds are those of the reference result. XOR with 1 changes a byte whatever its value,
    // so all 80 pixels are sure to differ.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 10; ++x) PixelAt(*everyBlueOff, x, y)[0] ^= 1;
    auto oneColumnMore = Copy(*expected);
    oneColumnMore->SetWidth(11);
    // Column 4, row 7 lies inside the common 10 x 8 region and is counted; the added column 10 is
    // not, so the total stays 80.
    PixelAt(*oneColumnMore, 4, 7)[2] ^= 0x80;

    const struct {
        const char* Name;
        const TBitmap& Result;
        const char* Summary;
    } cases[] = {
        {"the reference's own result", *expected, "0 of 80 pixels differ"},
        {"every blue byte off by one", *everyBlueOff, "80 of 80 pixels differ"},
        {"a column more and one pixel off", *oneColumnMore,
         "1 of 80 pixels differ (sizes differ: 11 x 8 against 10 x 8 from ScaleDownJVXPas1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TReferenceDifference difference = DifferenceFromReference(*source, 2.0f, c.Result);
        EXPECT_EQ(difference.Summary, c.Summary);
        ASSERT_NE(difference.Picture, nullptr);
        EXPECT_EQ(difference.Picture->Width(), c.Result.Width());
        EXPECT_EQ(difference.Picture->Height(), c.Result.Height());
    }
}

TEST(DifferenceFromReference, AReferenceThatRaisesIsTheSummaryAndNoPicture)
{
    // 9 rows at 6.0: the reference's box passes the last row.
    const auto source = MakeRandomSource(60, 9);
    // The empty result plays no part in the outcome, because the reference raises before there is
    // anything to compare.
    TBitmap result;
    result.SetPixelFormat(pf32bit);
    const TReferenceDifference difference = DifferenceFromReference(*source, 6.0f, result);
    EXPECT_EQ(difference.Summary,
              "No difference to show: the reference ScaleDownJVXPas1 failed on this picture and factor: "
              "SrcRow out of range");
    EXPECT_EQ(difference.Picture, nullptr);
}

TEST(DifferenceFromReference, TheReferenceRunsInsideTheGivenRunnerWhoseOwnFailurePassesOut)
{
    const auto source = MakeRandomSource(6, 4);
    const auto expected = ScaleDownJVXPas1(*source, 2.0f);
    int runs = 0;
    const TReferenceDifference difference =
        DifferenceFromReference(*source, 2.0f, *expected, [&](const std::function<void()>& Run) {
            // The reference is computed inside Run, so a runner has to call it. Here 6 x 4 at 2.0
            // gives 3 x 2, the 6 pixels of the summary.
            ++runs;
            Run();
        });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(difference.Summary, "0 of 6 pixels differ");

    // This runner throws without calling Run. Its exception reaches the caller, whereas one raised
    // by the reference itself becomes the summary, as in the test above.
    EXPECT_THROW(DifferenceFromReference(*source, 2.0f, *expected,
                                         [](const std::function<void()>&) { throw std::runtime_error("no thread"); }),
                 std::runtime_error);
}
