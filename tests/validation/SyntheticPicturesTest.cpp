#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

#include "support/Bitmaps.h"
#include "validation/SyntheticPictures.h"
#include "validation/Validation.h"

namespace {

std::unique_ptr<TBitmap> Photo(int Width, int Height, std::uint64_t Seed)
{
    auto bitmap = MakeSource(Width, Height);
    DrawPhotoLikePicture(*bitmap, Seed);
    return bitmap;
}

std::unique_ptr<TBitmap> Random(int Width, int Height, std::uint64_t Seed)
{
    auto bitmap = MakeSource(Width, Height);
    DrawRandomPicture(*bitmap, Seed);
    return bitmap;
}

int Brightness(const TBitmap& Bitmap, int X, int Y)
{
    const std::uint8_t* pixel = PixelAt(Bitmap, X, Y);
    return pixel[0] + pixel[1] + pixel[2];
}

}  // namespace

// A failing case names its content by seed: the seed alone must give it back, and another seed
// another picture.
TEST(SyntheticPictures, ASeedGivesThePictureAgainAndAnotherSeedAnotherOne)
{
    for (const auto draw : {&Photo, &Random}) {
        const auto first = draw(123, 77, 5);
        EXPECT_EQ(AllBytes(*first), AllBytes(*draw(123, 77, 5)));
        EXPECT_NE(AllBytes(*first), AllBytes(*draw(123, 77, 6)));
    }
    // Drawing them leaves the four series' random source alone.
    ResetRandomState(42);
    Photo(50, 40, 1);
    Random(50, 40, 1);
    EXPECT_EQ(RandomState(), 42u);
}

TEST(SyntheticPictures, RandomPicturesUseEveryValueOfEveryByte)
{
    const auto picture = Random(256, 64, 3);
    std::set<int> values[4];
    for (int y = 0; y < picture->Height(); ++y)
        for (int x = 0; x < picture->Width(); ++x)
            for (int byte = 0; byte < 4; ++byte) values[byte].insert(PixelAt(*picture, x, y)[byte]);
    for (const auto& seen : values) EXPECT_EQ(seen.size(), 256u);
}

// What makes a picture photo-like for a scale-down: mostly smooth (neighbours a little apart,
// as gradients and noise make them), with edges where neighbours jump, many colours, and the
// fourth byte of a picture loaded from a file.
TEST(SyntheticPictures, PhotoLikePicturesAreMostlySmoothWithEdges)
{
    for (std::uint64_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        const auto picture = Photo(400, 300, seed);
        int smooth = 0, edges = 0, pairs = 0;
        std::set<std::uint32_t> colours;
        for (int y = 0; y < picture->Height(); ++y)
            for (int x = 0; x + 1 < picture->Width(); ++x) {
                const int step = std::abs(Brightness(*picture, x + 1, y) - Brightness(*picture, x, y));
                smooth += step <= 40;
                edges += step >= 90;
                ++pairs;
                const std::uint8_t* pixel = PixelAt(*picture, x, y);
                colours.insert(std::uint32_t(pixel[0]) | std::uint32_t(pixel[1]) << 8 | std::uint32_t(pixel[2]) << 16);
                EXPECT_EQ(pixel[3], 255);
            }
        EXPECT_GT(smooth, pairs * 9 / 10);
        EXPECT_GT(edges, 100) << "no edges between regions";
        EXPECT_GT(colours.size(), 5000u);
    }
}

TEST(SyntheticPictures, OnePixelAndOneRowPicturesAreDrawnToo)
{
    for (const auto& [width, height] : {std::pair{1, 1}, {1, 40}, {40, 1}}) {
        EXPECT_EQ(AllBytes(*Photo(width, height, 9)), AllBytes(*Photo(width, height, 9)));
        EXPECT_EQ(AllBytes(*Random(width, height, 9)), AllBytes(*Random(width, height, 9)));
    }
}
