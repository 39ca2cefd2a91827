/*
 * Fills a bitmap from one generator whose state runs on across rows, so each pixel depends on the
 * drawing order.
 */
#include "validation/RandomPicture.h"

#include "platform/SplitMix64.h"

void DrawRandomPicture(TBitmap& Bitmap, std::uint64_t Seed)
{
    std::uint64_t state = Seed;
    for (int y = 0; y < Bitmap.Height(); ++y) {
        std::uint8_t* row = Bitmap.ScanLine(y);
        for (int x = 0; x < Bitmap.Width(); ++x) {
            const std::uint64_t bits = SplitMix64(state);
            // The low four bytes of the draw, lowest first.
            for (int byte = 0; byte < 4; ++byte) row[x * 4 + byte] = std::uint8_t(bits >> (8 * byte));
        }
    }
}
