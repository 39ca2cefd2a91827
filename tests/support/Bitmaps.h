#pragma once

// The bitmaps the tests build and compare, so that "white", "uniform" and "random" mean the same
// in every test folder.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Bitmap.h"
#include "support/Random.h"

inline std::uint8_t* PixelAt(TBitmap& Bitmap, int X, int Y)
{
    return Bitmap.ScanLine(Y) + std::size_t(X) * 4;
}

inline const std::uint8_t* PixelAt(const TBitmap& Bitmap, int X, int Y)
{
    return Bitmap.ScanLine(Y) + std::size_t(X) * 4;
}

inline void SetPixel(TBitmap& Bitmap, int X, int Y, std::uint8_t Blue, std::uint8_t Green, std::uint8_t Red,
                     std::uint8_t Fourth = 0)
{
    std::uint8_t* pixel = PixelAt(Bitmap, X, Y);
    pixel[0] = Blue;
    pixel[1] = Green;
    pixel[2] = Red;
    pixel[3] = Fourth;
}

// A new pf32bit source of that size, every pixel white with a fourth byte of 255, sized height
// first as every implementation sizes its result.
inline std::unique_ptr<TBitmap> MakeSource(int Width, int Height)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetHeight(Height);
    bitmap->SetWidth(Width);
    return bitmap;
}

inline std::unique_ptr<TBitmap> MakeUniformSource(int Width, int Height, std::uint8_t Blue, std::uint8_t Green,
                                                  std::uint8_t Red, std::uint8_t Fourth)
{
    auto bitmap = MakeSource(Width, Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) SetPixel(*bitmap, x, y, Blue, Green, Red, Fourth);
    return bitmap;
}

// All four bytes of every pixel random, drawn row by row from the top, blue first: a box sum or
// border copy taken from the wrong pixel shows, and so does a fourth byte leaking into a colour.
inline std::unique_ptr<TBitmap> MakeRandomSource(int Width, int Height, TTestRandom& Random)
{
    auto bitmap = MakeSource(Width, Height);
    for (int y = 0; y < Height; ++y) {
        std::uint8_t* row = bitmap->ScanLine(y);
        for (std::size_t byte = 0; byte < std::size_t(Width) * 4; ++byte) row[byte] = RandomByte(Random);
    }
    return bitmap;
}

inline std::unique_ptr<TBitmap> MakeRandomSource(int Width, int Height, std::uint64_t Seed = 1)
{
    TTestRandom random(Seed);
    return MakeRandomSource(Width, Height, random);
}

// Every byte of the bitmap, row by row from the top, the fourth bytes included.
inline std::vector<std::uint8_t> AllBytes(const TBitmap& Bitmap)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < Bitmap.Height(); ++y) {
        const std::uint8_t* row = Bitmap.ScanLine(y);
        bytes.insert(bytes.end(), row, row + Bitmap.RowBytes());
    }
    return bytes;
}

// pf32bit, the same size and the same blue, green and red in every pixel; names the first pixel
// that differs. The fourth bytes are not compared.
inline ::testing::AssertionResult SameColours(const TBitmap& Expected, const TBitmap& Actual)
{
    if (Actual.PixelFormat() != pf32bit)
        return ::testing::AssertionFailure() << "result is not pf32bit";
    if (Expected.Width() != Actual.Width() || Expected.Height() != Actual.Height())
        return ::testing::AssertionFailure() << "size " << Actual.Width() << " x " << Actual.Height() << ", expected "
                                             << Expected.Width() << " x " << Expected.Height();
    for (int y = 0; y < Expected.Height(); ++y)
        for (int x = 0; x < Expected.Width(); ++x) {
            const std::uint8_t* e = PixelAt(Expected, x, y);
            const std::uint8_t* a = PixelAt(Actual, x, y);
            if (e[0] != a[0] || e[1] != a[1] || e[2] != a[2])
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is BGR " << int(a[0]) << "," << int(a[1]) << ","
                       << int(a[2]) << ", expected " << int(e[0]) << "," << int(e[1]) << "," << int(e[2]);
        }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult PixelIs(const TBitmap& Bitmap, int X, int Y, std::uint8_t Blue, std::uint8_t Green,
                                          std::uint8_t Red)
{
    const std::uint8_t* p = PixelAt(Bitmap, X, Y);
    if (p[0] == Blue && p[1] == Green && p[2] == Red)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << X << ", " << Y << ") is BGR " << int(p[0]) << "," << int(p[1])
                                         << "," << int(p[2]) << ", expected " << int(Blue) << "," << int(Green) << ","
                                         << int(Red);
}
