#include <gtest/gtest.h>

#include <set>

#include "support/Bitmaps.h"
#include "validation/RandomPicture.h"
#include "validation/Validation.h"

namespace {

std::unique_ptr<TBitmap> Random(int Width, int Height, std::uint64_t Seed)
{
    auto bitmap = MakeSource(Width, Height);
    DrawRandomPicture(*bitmap, Seed);
    return bitmap;
}

}  // namespace

// A failing case names its content by seed: the seed alone must give it back, and another seed
// another picture; drawing one leaves the four series' random source alone.
TEST(RandomPicture, ASeedGivesThePictureAgainAndNothingElseChanges)
{
    ResetRandomState(42);
    const auto first = Random(123, 77, 5);
    EXPECT_EQ(AllBytes(*first), AllBytes(*Random(123, 77, 5)));
    EXPECT_NE(AllBytes(*first), AllBytes(*Random(123, 77, 6)));
    EXPECT_EQ(RandomState(), 42u);
    for (const auto& [width, height] : {std::pair{1, 1}, {1, 40}, {40, 1}})
        EXPECT_EQ(AllBytes(*Random(width, height, 9)), AllBytes(*Random(width, height, 9)));
}

TEST(RandomPicture, UsesEveryValueOfEveryByte)
{
    const auto picture = Random(256, 64, 3);
    std::set<int> values[4];
    for (int y = 0; y < picture->Height(); ++y)
        for (int x = 0; x < picture->Width(); ++x)
            for (int byte = 0; byte < 4; ++byte) values[byte].insert(PixelAt(*picture, x, y)[byte]);
    for (const auto& seen : values) EXPECT_EQ(seen.size(), 256u);
}
