#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Bitmap.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "validation/PictureDifference.h"

namespace {

using TPixel = std::array<std::uint8_t, 4>;  // blue, green, red, fourth byte

TPixel PixelAt(const TBitmap& Bitmap, int Col, int Row)
{
    const std::uint8_t* pixel = Bitmap.ScanLine(Row) + std::size_t(Col) * Bitmap.BytesPerPixel();
    return {pixel[0], pixel[1], pixel[2], Bitmap.BytesPerPixel() == 4 ? pixel[3] : std::uint8_t(0)};
}

void SetPixelAt(TBitmap& Bitmap, int Col, int Row, TPixel Value)
{
    std::uint8_t* pixel = Bitmap.ScanLine(Row) + std::size_t(Col) * Bitmap.BytesPerPixel();
    for (int byte = 0; byte < Bitmap.BytesPerPixel(); ++byte) pixel[byte] = Value[std::size_t(byte)];
}

// Every pixel differs from its neighbours, so a wrong row, column or channel shows.
std::unique_ptr<TBitmap> Pattern(int Width, int Height)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetSize(Width, Height);
    for (int row = 0; row < Height; ++row)
        for (int col = 0; col < Width; ++col)
            SetPixelAt(*bitmap, col, row,
                       {std::uint8_t((col * 7 + row) % 256), std::uint8_t(row * 13 % 256),
                        std::uint8_t((col + row) * 3 % 256), 0});
    return bitmap;
}

std::unique_ptr<TBitmap> Copy(const TBitmap& Bitmap)
{
    auto copy = std::make_unique<TBitmap>();
    copy->Assign(Bitmap);
    return copy;
}

constexpr TPixel kMagenta = {255, 0, 255, 255};

}  // namespace

TEST(ComparePictures, ComparesBlueGreenRedOverTheCommonTopLeftRegion)
{
    // Result 3 x 2, reference 2 x 3, both white: the common region is 2 x 2.
    TBitmap result, reference;
    for (TBitmap* b : {&result, &reference}) b->SetPixelFormat(pf32bit);
    result.SetSize(3, 2);
    reference.SetSize(2, 3);
    result.ScanLine(0)[3] = 0;      // (0, 0): only the fourth byte differs
    result.ScanLine(1)[4 + 1] = 7;  // (1, 1): green differs
    result.ScanLine(0)[8 + 2] = 7;  // (2, 0): outside the common region
    const TPictureDifference difference = ComparePictures(result, reference);
    EXPECT_EQ(difference.ComparedPixels, 4);
    EXPECT_EQ(difference.DifferingPixels, 1);
    ASSERT_NE(difference.Picture, nullptr);
    ASSERT_EQ(difference.Picture->PixelFormat(), pf32bit);
    ASSERT_EQ(difference.Picture->Width(), 3);
    ASSERT_EQ(difference.Picture->Height(), 2);
    EXPECT_EQ(PixelAt(*difference.Picture, 1, 1), kMagenta);
    EXPECT_EQ(PixelAt(*difference.Picture, 0, 0), (TPixel{85, 85, 85, 255}));  // dimmed white
    EXPECT_EQ(PixelAt(*difference.Picture, 2, 0), (TPixel{85, 85, 2, 255}));   // only dimmed
    EXPECT_EQ(PixelAt(*difference.Picture, 2, 1), (TPixel{85, 85, 85, 255}));
}

TEST(ComparePictures, ReadsAResultOfThreeBytesAPixelAsItIsStored)
{
    auto result = Pattern(4, 3);
    const auto reference = Copy(*result);
    SetPixelAt(*result, 3, 2, {1, 2, 3, 0});
    result->SetPixelFormat(pf24bit);
    const TPictureDifference difference = ComparePictures(*result, *reference);
    EXPECT_EQ(difference.DifferingPixels, 1);
    EXPECT_EQ(PixelAt(*difference.Picture, 3, 2), kMagenta);
    const TPixel source = PixelAt(*reference, 1, 1);
    EXPECT_EQ(PixelAt(*difference.Picture, 1, 1),
              (TPixel{std::uint8_t(source[0] / 3), std::uint8_t(source[1] / 3), std::uint8_t(source[2] / 3), 255}));
}

TEST(ComparePictures, AnEmptyResultGivesAnEmptyPictureAndNothingCompared)
{
    TBitmap empty;
    empty.SetPixelFormat(pf32bit);
    const auto reference = Pattern(5, 4);
    const TPictureDifference difference = ComparePictures(empty, *reference);
    EXPECT_EQ(difference.ComparedPixels, 0);
    EXPECT_EQ(difference.DifferingPixels, 0);
    ASSERT_NE(difference.Picture, nullptr);
    EXPECT_EQ(difference.Picture->Width(), 0);
    EXPECT_EQ(difference.Picture->Height(), 0);

    // Against an empty reference the result is only dimmed.
    const TPictureDifference alone = ComparePictures(*reference, empty);
    EXPECT_EQ(alone.ComparedPixels, 0);
    EXPECT_EQ(alone.DifferingPixels, 0);
    EXPECT_EQ(alone.Picture->Width(), 5);
}

TEST(DifferenceFromReference, SaysHowManyPixelsDifferAndWhenTheSizesDiffer)
{
    // 20 x 16 at 2.0: the reference gives 10 x 8, 80 pixels.
    const auto source = Pattern(20, 16);
    const auto expected = ScaleDownJVXPas1(*source, 2.0f);
    ASSERT_EQ(expected->Width(), 10);

    const auto everyBlueOff = Copy(*expected);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 10; ++col) everyBlueOff->ScanLine(row)[col * 4] ^= 1;
    auto oneColumnMore = Copy(*expected);
    oneColumnMore->SetWidth(11);
    SetPixelAt(*oneColumnMore, 4, 7, {0, 0, 0, 0});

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
    const auto source = Pattern(60, 9);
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
    const auto source = Pattern(6, 4);
    const auto expected = ScaleDownJVXPas1(*source, 2.0f);
    int runs = 0;
    const TReferenceDifference difference =
        DifferenceFromReference(*source, 2.0f, *expected, [&](const std::function<void()>& Run) {
            ++runs;
            Run();
        });
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(difference.Summary, "0 of 6 pixels differ");

    EXPECT_THROW(DifferenceFromReference(*source, 2.0f, *expected,
                                         [](const std::function<void()>&) { throw std::runtime_error("no thread"); }),
                 std::runtime_error);
}
