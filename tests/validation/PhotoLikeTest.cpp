// The photo-like pictures: the same for a seed wherever they are drawn, and made of what a
// photograph is made of (smooth areas, hard edges, clipped highlights and shadows), which random
// bytes are not.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "validation/PhotoLike.h"

namespace {

std::vector<std::uint8_t> Picture(int Width, int Height, std::uint64_t Seed)
{
    std::vector<std::uint8_t> pixels(std::size_t(Width) * std::size_t(Height) * 4);
    FillPhotoLike(pixels.data(), std::ptrdiff_t(Width) * 4, Width, Height, Seed);
    return pixels;
}

std::uint64_t Fnv1a(const std::vector<std::uint8_t>& Bytes)
{
    std::uint64_t hash = 0xCBF29CE484222325ull;
    for (const std::uint8_t byte : Bytes) hash = (hash ^ byte) * 0x100000001B3ull;
    return hash;
}

TEST(PhotoLike, ASeedGivesOnePictureOnEveryMachine)
{
    EXPECT_EQ(Picture(97, 61, 5), Picture(97, 61, 5));
    EXPECT_NE(Picture(97, 61, 5), Picture(97, 61, 6));
    // Pinned: the picture is integer arithmetic of its seed, so a case reported on one machine is
    // the same case on another. A change here changes the pictures of every deep validation seed.
    EXPECT_EQ(Fnv1a(Picture(97, 61, 5)), 0x6A249B238215DFF4ull);
}

TEST(PhotoLike, ABitmapHoldsThePictureTopRowFirstWhateverItsRowOrder)
{
    for (const auto& [width, height] : {std::pair{37, 23}, std::pair{1, 1}, std::pair{1, 9}, std::pair{9, 1}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto expected = Picture(width, height, 11);
        const auto bitmap = MakePhotoLikeBitmap(width, height, 11);
        ASSERT_EQ(bitmap->PixelFormat(), pf32bit);
        ASSERT_EQ(bitmap->Width(), width);
        ASSERT_EQ(bitmap->Height(), height);
        for (int row = 0; row < height; ++row)
            for (int byte = 0; byte < width * 4; ++byte)
                ASSERT_EQ(bitmap->ScanLine(row)[byte], expected[std::size_t(row * width * 4 + byte)])
                    << "row " << row << ", byte " << byte;
    }
}

TEST(PhotoLike, IsMostlySmoothWithHardEdgesFlatHighlightsAndShadowsAndAnOpaqueFourthByte)
{
    constexpr int kWidth = 320, kHeight = 240;
    int withHighlights = 0, withShadows = 0;
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto pixels = Picture(kWidth, kHeight, seed);
        int smooth = 0, edges = 0, white = 0, black = 0;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const std::uint8_t* pixel = &pixels[std::size_t(y * kWidth + x) * 4];
                ASSERT_EQ(pixel[3], 255);
                white += pixel[0] == 255 && pixel[1] == 255 && pixel[2] == 255;
                black += pixel[0] == 0 && pixel[1] == 0 && pixel[2] == 0;
                if (x == 0)
                    continue;
                int step = 0;
                for (int channel = 0; channel < 3; ++channel) step += std::abs(pixel[channel] - pixel[channel - 4]);
                smooth += step <= 24;
                edges += step >= 96;
            }
        const int pairs = (kWidth - 1) * kHeight;
        // Random bytes would have a step of 24 or less between neighbours one time in a thousand.
        EXPECT_GT(smooth, pairs / 2);
        EXPECT_GT(edges, 20);
        withHighlights += white > 200;
        withShadows += black > 200;
    }
    EXPECT_GE(withHighlights, 5);
    EXPECT_GE(withShadows, 3);
}

}  // namespace
