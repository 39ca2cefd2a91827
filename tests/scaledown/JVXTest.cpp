#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <ostream>
#include <string>
#include <typeinfo>
#include <vector>

#include "SourceBitmaps.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/Numerics.h"
#include "scaledown/ColorHelpers.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"
#include "scaledown/ScaleDownJVXUnit.h"

namespace {

// ---------------------------------------------------------------------------------------------
// Fixture helpers

// A deterministic generator of our own (splitmix64), so the tests never depend on the
// validation's random source or on a library's distribution.
class TTestRandom {
public:
    explicit TTestRandom(std::uint64_t Seed) : state_(Seed) {}
    std::uint8_t NextByte() { return std::uint8_t(Next() >> 56); }

private:
    std::uint64_t Next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t state_;
};

std::uint8_t* PixelAt(TBitmap& Bitmap, int X, int Y)
{
    return Bitmap.ScanLine(Y) + std::size_t(X) * 4;
}
const std::uint8_t* PixelAt(const TBitmap& Bitmap, int X, int Y)
{
    return Bitmap.ScanLine(Y) + std::size_t(X) * 4;
}

void SetPixel(TBitmap& Bitmap, int X, int Y, std::uint8_t Blue, std::uint8_t Green, std::uint8_t Red,
              std::uint8_t Fourth = 0)
{
    std::uint8_t* pixel = PixelAt(Bitmap, X, Y);
    pixel[0] = Blue;
    pixel[1] = Green;
    pixel[2] = Red;
    pixel[3] = Fourth;
}

// All four bytes random: a member that let the fourth byte leak into a colour would show.
std::unique_ptr<TBitmap> MakeRandomSource(int Width, int Height, TTestRandom& Random)
{
    auto bitmap = MakeSource(Width, Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x)
            SetPixel(*bitmap, x, y, Random.NextByte(), Random.NextByte(), Random.NextByte(), Random.NextByte());
    return bitmap;
}

std::unique_ptr<TBitmap> MakeUniformSource(int Width, int Height, std::uint8_t Blue, std::uint8_t Green,
                                           std::uint8_t Red, std::uint8_t Fourth)
{
    auto bitmap = MakeSource(Width, Height);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) SetPixel(*bitmap, x, y, Blue, Green, Red, Fourth);
    return bitmap;
}

std::vector<std::uint8_t> AllBytes(const TBitmap& Bitmap)
{
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < Bitmap.Height(); ++y) {
        const std::uint8_t* row = Bitmap.ScanLine(y);
        bytes.insert(bytes.end(), row, row + Bitmap.RowBytes());
    }
    return bytes;
}

// Same size and the same blue, green and red in every pixel; names the first pixel that differs.
::testing::AssertionResult SameColours(const TBitmap& Expected, const TBitmap& Actual)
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

::testing::AssertionResult PixelIs(const TBitmap& Bitmap, int X, int Y, std::uint8_t Blue, std::uint8_t Green,
                                   std::uint8_t Red)
{
    const std::uint8_t* p = PixelAt(Bitmap, X, Y);
    if (p[0] == Blue && p[1] == Green && p[2] == Red)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << X << ", " << Y << ") is BGR " << int(p[0]) << "," << int(p[1])
                                         << "," << int(p[2]) << ", expected " << int(Blue) << "," << int(Green) << ","
                                         << int(Red);
}

// What a call raised: the exact class matters (contract failures are plain Exception, a row past
// the last met by ScanLine is EInvalidGraphicOperation).
enum class TErrorClass { Exception, InvalidGraphicOperation, Other };

struct TError {
    TErrorClass Class;
    std::string Message;
    bool operator==(const TError&) const = default;
};

std::ostream& operator<<(std::ostream& Out, const TError& Error)
{
    const char* names[] = {"Exception", "EInvalidGraphicOperation", "other class"};
    return Out << names[int(Error.Class)] << " \"" << Error.Message << "\"";
}

std::ostream& operator<<(std::ostream& Out, const std::optional<TError>& Error)
{
    if (!Error)
        return Out << "no exception";
    return Out << *Error;
}

const TError kOnlyPf32bit{TErrorClass::Exception, "Only pf32bit PixelFormat supported"};
const TError kScaleFactorTooSmall{TErrorClass::Exception, "ScaleFactor must be bigger than 1"};
const TError kDestinationTooSmall{TErrorClass::Exception, "Destination Bitmap to small"};
const TError kSrcRowOutOfRange{TErrorClass::Exception, "SrcRow out of range"};
const TError kSrcColOutOfRange{TErrorClass::Exception, "SrcCol out of range"};
const TError kScanLineOutOfRange{TErrorClass::InvalidGraphicOperation, "Scan line index out of range"};

// Runs Function; returns what it raised, or nothing and the result in Result.
std::optional<TError> CallCatching(TScaleDownFunction Function, const TBitmap& Source, float ScaleFactor,
                                   std::unique_ptr<TBitmap>* Result = nullptr)
{
    try {
        std::unique_ptr<TBitmap> result = Function(Source, ScaleFactor);
        if (Result != nullptr)
            *Result = std::move(result);
        return std::nullopt;
    } catch (const EInvalidGraphicOperation& e) {
        return TError{TErrorClass::InvalidGraphicOperation, e.Message()};
    } catch (const Exception& e) {
        return TError{typeid(e) == typeid(Exception) ? TErrorClass::Exception : TErrorClass::Other, e.Message()};
    } catch (const std::exception& e) {
        return TError{TErrorClass::Other, e.what()};
    }
}

// The factors the benchmark set and the validation series use, as single-precision values.
std::vector<float> ConformanceFactors()
{
    std::vector<float> factors{1.0f, 2.0f, std::numbers::pi_v<float>, 3.0f, 4.0f, 5.11f, 11.0f, 2.7f};
    // The validation's sweep: multiply by 1.1 in double, round to float, while below 2.0.
    for (float f = numerics::ToSingle(1.0 * 1.1); f < 2.0f; f = numerics::ToSingle(double(f) * 1.1))
        factors.push_back(f);
    return factors;
}

// Small and odd sides, 1-pixel strips included, plus a few sizes large enough that the big
// factors give interior boxes that stay inside.
const int kSmallSides[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 23};
const struct {
    int Width;
    int Height;
} kLargerSizes[] = {{57, 40}, {64, 33}, {41, 70}, {111, 97}};

// ---------------------------------------------------------------------------------------------
// The reference's own edge cases

TEST(ScaleDownJVXPas1, FactorOneCopiesTheColours)
{
    TTestRandom random(1);
    for (auto [width, height] : {std::pair{7, 6}, std::pair{1, 9}, std::pair{12, 1}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const auto source = MakeRandomSource(width, height, random);
        const auto result = ScaleDownJVXPas1(*source, 1.0f);
        EXPECT_TRUE(SameColours(*source, *result));
    }
}

TEST(ScaleDownJVXPas1, OnePixelAtFactorOneIsACopy)
{
    auto source = MakeSource(1, 1);
    SetPixel(*source, 0, 0, 1, 2, 3);
    const auto result = ScaleDownJVXPas1(*source, 1.0f);
    ASSERT_EQ(result->Width(), 1);
    ASSERT_EQ(result->Height(), 1);
    EXPECT_TRUE(PixelIs(*result, 0, 0, 1, 2, 3));
}

TEST(ScaleDownJVXPas1, SmallSourcesAtTwoAreBorderCopies)
{
    // 3 x 3 (Round(1.5) = 2) and 4 x 4 both sample source pixels (0,0), (2,0), (0,2), (2,2).
    for (int side : {3, 4}) {
        SCOPED_TRACE(testing::Message() << side << " x " << side);
        auto source = MakeSource(side, side);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                SetPixel(*source, x, y, std::uint8_t(x), std::uint8_t(y), std::uint8_t(10 * y + x));
        const auto result = ScaleDownJVXPas1(*source, 2.0f);
        ASSERT_EQ(result->Width(), 2);
        ASSERT_EQ(result->Height(), 2);
        EXPECT_TRUE(PixelIs(*result, 0, 0, 0, 0, 0));
        EXPECT_TRUE(PixelIs(*result, 1, 0, 2, 0, 2));
        EXPECT_TRUE(PixelIs(*result, 0, 1, 0, 2, 20));
        EXPECT_TRUE(PixelIs(*result, 1, 1, 2, 2, 22));
    }
}

TEST(ScaleDownJVXPas1, FiveByFiveAtTwoAveragesTheCentreBox)
{
    // Blue 10y + x, green x * y, red 200 - x - y: over columns and rows 1-3 the sums are 198, 36
    // and 1764, so the averages are 22, 4 and 196.
    auto source = MakeSource(5, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            SetPixel(*source, x, y, std::uint8_t(10 * y + x), std::uint8_t(x * y), std::uint8_t(200 - x - y));
    const auto result = ScaleDownJVXPas1(*source, 2.0f);
    ASSERT_EQ(result->Width(), 2);
    ASSERT_EQ(result->Height(), 2);
    EXPECT_TRUE(PixelIs(*result, 0, 0, 0, 0, 200));
    EXPECT_TRUE(PixelIs(*result, 1, 0, 2, 0, 198));
    EXPECT_TRUE(PixelIs(*result, 0, 1, 20, 0, 198));
    EXPECT_TRUE(PixelIs(*result, 1, 1, 22, 4, 196));
}

TEST(ScaleDownJVXPas1, AveragesDropTheRemainder)
{
    // Nine blue bytes summing to 17 give 1; green 8 gives 0; red 26 gives 2.
    auto source = MakeUniformSource(5, 5, 0, 0, 0, 0);
    for (int y = 1; y <= 3; ++y)
        for (int x = 1; x <= 3; ++x) SetPixel(*source, x, y, 2, 1, 3);
    SetPixel(*source, 2, 2, 1, 0, 2);
    const auto result = ScaleDownJVXPas1(*source, 2.0f);
    EXPECT_TRUE(PixelIs(*result, 1, 1, 1, 0, 2));
}

// ---------------------------------------------------------------------------------------------
// The conformance suite over the ten box-average members of the registry

// How a member reports a box past the source, compared with the reference's message.
enum class TOutOfRange {
    AsReference,    // the same message as the reference
    RowByScanLine,  // a row past the last is met by ScanLine first; columns as the reference
    RowsGathered,   // all box rows are fetched before anything else: ScanLine's error wins
};

struct TMemberCase {
    const char* Name;
    TOutOfRange OutOfRange;
    // The fourth byte of the 6 x 6 source's result at 2.0 (source fourth bytes 7F): the eight
    // border pixels and the one interior pixel. A new bitmap holds FF there.
    std::uint8_t BorderFourthByte;
    std::uint8_t InteriorFourthByte;
    // At 6.0: 60 wide x 9 high, 9 wide x 60 high, 9 x 9.
    TError Wide;
    TError Tall;
    TError Square;

    TScaleDownFunction Function() const
    {
        const std::optional<int> index = FindScaleDown(Name);
        return index ? ScaleDownFunctions()[std::size_t(*index)].Function : nullptr;
    }
};

// Failure messages name the member, not its bytes.
void PrintTo(const TMemberCase& Case, std::ostream* Out)
{
    *Out << Case.Name;
}

const TMemberCase kMembers[] = {
    {"ScaleDownJVXPas1", TOutOfRange::AsReference, 0xFF, 0xFF, kSrcRowOutOfRange, kSrcColOutOfRange, kSrcColOutOfRange},
    {"ScaleDownJVXPas2", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas3", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas4", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas5", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas6", TOutOfRange::RowByScanLine, 0xFF, 0xFF, kScanLineOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
    {"ScaleDownJVXPas7", TOutOfRange::RowsGathered, 0x00, 0x00, kScanLineOutOfRange, kSrcColOutOfRange,
     kScanLineOutOfRange},
    {"ScaleDownJVXPas8", TOutOfRange::AsReference, 0x7F, 0xFF, kSrcRowOutOfRange, kSrcColOutOfRange, kSrcColOutOfRange},
    {"ScaleDownJVXPas9", TOutOfRange::AsReference, 0x7F, 0xFF, kSrcRowOutOfRange, kSrcColOutOfRange, kSrcColOutOfRange},
    {"ScaleDownJVXPas10", TOutOfRange::AsReference, 0x7F, 0x00, kSrcRowOutOfRange, kSrcColOutOfRange,
     kSrcColOutOfRange},
};

// Whether Actual is what the member may raise where the reference raised ReferenceError.
::testing::AssertionResult RaisesLikeTheReference(TOutOfRange Rule, const TError& ReferenceError,
                                                  const std::optional<TError>& Actual)
{
    std::vector<TError> allowed{ReferenceError};
    if (ReferenceError == kSrcRowOutOfRange && Rule != TOutOfRange::AsReference)
        allowed = {kScanLineOutOfRange};
    // A box past the last column may pass the last row too; which one this is the error table
    // pins down on fixed examples.
    if (ReferenceError == kSrcColOutOfRange && Rule == TOutOfRange::RowsGathered)
        allowed.push_back(kScanLineOutOfRange);
    for (const TError& error : allowed)
        if (Actual == error)
            return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised " << Actual << " where the reference raised " << ReferenceError;
}

class JVXMember : public ::testing::TestWithParam<TMemberCase> {
protected:
    TScaleDownFunction Member() const { return GetParam().Function(); }
};

TEST_P(JVXMember, IsInTheRegistry)
{
    EXPECT_NE(Member(), nullptr);
}

TEST_P(JVXMember, MatchesTheReferenceOnRandomSources)
{
    const TScaleDownFunction member = Member();
    ASSERT_NE(member, nullptr);
    TTestRandom random(0x5CA1EDu);
    std::map<float, int> comparedPerFactor;

    auto check = [&](int width, int height, float factor) {
        SCOPED_TRACE(testing::Message() << width << " x " << height << " at " << factor);
        const auto source = MakeRandomSource(width, height, random);
        const std::vector<std::uint8_t> sourceBefore = AllBytes(*source);

        std::unique_ptr<TBitmap> expected, actual;
        const std::optional<TError> referenceError = CallCatching(&ScaleDownJVXPas1, *source, factor, &expected);
        const std::optional<TError> memberError = CallCatching(member, *source, factor, &actual);

        EXPECT_EQ(AllBytes(*source), sourceBefore) << "the source was changed";
        if (referenceError) {
            EXPECT_TRUE(RaisesLikeTheReference(GetParam().OutOfRange, *referenceError, memberError));
            return;
        }
        ASSERT_EQ(memberError, std::nullopt);
        EXPECT_TRUE(SameColours(*expected, *actual));
        ++comparedPerFactor[factor];
    };

    const std::vector<float> factors = ConformanceFactors();
    for (float factor : factors) {
        for (int height : kSmallSides)
            for (int width : kSmallSides) check(width, height, factor);
        for (auto size : kLargerSizes) check(size.Width, size.Height, factor);
    }
    // Guards the fixture itself: every factor must have produced real comparisons.
    for (float factor : factors) EXPECT_GT(comparedPerFactor[factor], 0) << "no successful comparison at " << factor;
}

TEST_P(JVXMember, MatchesTheReferenceOnTheBenchmarkSizes)
{
    const struct {
        int Width;
        int Height;
        float ScaleFactor;
    } benchmarkSet[] = {
        {57, 40, 1.0f},      {111, 200, 2.0f},  {723, 398, std::numbers::pi_v<float>},
        {1024, 768, 3.0f},   {1234, 896, 4.0f}, {1234, 1024, 5.11f},
        {1234, 1624, 11.0f},
    };
    TTestRandom random(77);
    for (const auto& bitmap : benchmarkSet) {
        SCOPED_TRACE(testing::Message() << bitmap.Width << " x " << bitmap.Height << " at " << bitmap.ScaleFactor);
        const auto source = MakeRandomSource(bitmap.Width, bitmap.Height, random);
        const auto expected = ScaleDownJVXPas1(*source, bitmap.ScaleFactor);
        const auto actual = Member()(*source, bitmap.ScaleFactor);
        EXPECT_TRUE(SameColours(*expected, *actual));
    }
}

TEST_P(JVXMember, UniformSourceStaysUniform)
{
    // Up to 5.0 no box leaves the source, so every size succeeds.
    for (float factor : {1.0f, 1.1f, 2.0f, 2.7f, std::numbers::pi_v<float>, 3.0f, 4.0f, 5.0f})
        for (auto [width, height] : {std::pair{1, 1}, std::pair{1, 17}, std::pair{17, 1}, std::pair{5, 5},
                                     std::pair{9, 14}, std::pair{31, 26}}) {
            SCOPED_TRACE(testing::Message() << width << " x " << height << " at " << factor);
            const auto source = MakeUniformSource(width, height, 7, 11, 13, 0x55);
            std::unique_ptr<TBitmap> result;
            const std::optional<TError> error = CallCatching(Member(), *source, factor, &result);
            if (std::nearbyint(width / double(factor)) == 0 || std::nearbyint(height / double(factor)) == 0) {
                EXPECT_EQ(error, kDestinationTooSmall);
                continue;
            }
            ASSERT_EQ(error, std::nullopt);
            const auto uniform = MakeUniformSource(result->Width(), result->Height(), 7, 11, 13, 0);
            EXPECT_TRUE(SameColours(*uniform, *result));
        }
}

TEST_P(JVXMember, FactorOneCopiesTheColours)
{
    TTestRandom random(3);
    for (auto [width, height] :
         {std::pair{1, 1}, std::pair{1, 8}, std::pair{8, 1}, std::pair{6, 6}, std::pair{13, 7}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const auto source = MakeRandomSource(width, height, random);
        const auto result = Member()(*source, 1.0f);
        EXPECT_TRUE(SameColours(*source, *result));
    }
}

TEST_P(JVXMember, OutputSizeFollowsTheRoundingRule)
{
    // Round(side / f), halves to the even neighbour.
    const struct {
        int Width;
        int Height;
        float ScaleFactor;
        int ExpectedWidth;
        int ExpectedHeight;
    } cases[] = {
        {3, 3, 2.0f, 2, 2},  // 1.5 -> 2
        {5, 7, 2.0f, 2, 4},  // 2.5 -> 2, 3.5 -> 4
        {9, 1, 1.0f, 9, 1},
        {111, 200, 2.0f, 56, 100},  // 55.5 -> 56
        {723, 398, std::numbers::pi_v<float>, 230, 127},
        {1234, 896, 4.0f, 308, 224},  // 308.5 -> 308
        {1234, 1624, 11.0f, 112, 148},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Width << " x " << c.Height << " at " << c.ScaleFactor);
        const auto source = MakeSource(c.Width, c.Height);
        const auto result = Member()(*source, c.ScaleFactor);
        EXPECT_EQ(result->PixelFormat(), pf32bit);
        EXPECT_EQ(result->Width(), c.ExpectedWidth);
        EXPECT_EQ(result->Height(), c.ExpectedHeight);
    }
}

TEST_P(JVXMember, FourthByteOfTheResult)
{
    TTestRandom random(6);
    auto source = MakeSource(6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
            SetPixel(*source, x, y, random.NextByte(), random.NextByte(), random.NextByte(), 0x7F);

    const auto expected = ScaleDownJVXPas1(*source, 2.0f);
    const auto result = Member()(*source, 2.0f);
    ASSERT_EQ(result->Width(), 3);
    ASSERT_EQ(result->Height(), 3);
    EXPECT_TRUE(SameColours(*expected, *result));
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            SCOPED_TRACE(testing::Message() << "pixel (" << x << ", " << y << ")");
            const bool interior = x == 1 && y == 1;
            EXPECT_EQ(int(PixelAt(*result, x, y)[3]),
                      int(interior ? GetParam().InteriorFourthByte : GetParam().BorderFourthByte));
        }
}

TEST_P(JVXMember, BoxPastTheSourceRaises)
{
    // At 6.0 (h = 3) the box of result pixel (1, 1) samples (6, 6) and covers rows and columns
    // 3 to 9: past the last row, the last column, or both.
    const struct {
        const char* Name;
        int Width;
        int Height;
        TError TMemberCase::*Expected;
    } cases[] = {
        {"60 wide x 9 high: past the last row", 60, 9, &TMemberCase::Wide},
        {"9 wide x 60 high: past the last column", 9, 60, &TMemberCase::Tall},
        {"9 x 9: past both", 9, 9, &TMemberCase::Square},
    };
    TTestRandom random(9);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto source = MakeRandomSource(c.Width, c.Height, random);
        const std::vector<std::uint8_t> before = AllBytes(*source);
        EXPECT_EQ(CallCatching(Member(), *source, 6.0f), GetParam().*c.Expected);
        EXPECT_EQ(AllBytes(*source), before);
    }
}

TEST_P(JVXMember, BadInputRaisesTheContractMessages)
{
    TBitmap neverPf32bit;
    TBitmap sized24bit;
    sized24bit.SetHeight(8);
    sized24bit.SetWidth(8);
    const auto empty = MakeSource(0, 0);
    const auto onePixel = MakeSource(1, 1);
    const auto eightByEight = MakeSource(8, 8);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();

    const struct {
        const char* Name;
        const TBitmap& Source;
        float ScaleFactor;
        TError Expected;
    } cases[] = {
        {"a new bitmap is not pf32bit", neverPf32bit, 2.0f, kOnlyPf32bit},
        {"the format is tested before the factor", neverPf32bit, nan, kOnlyPf32bit},
        {"a sized 24-bit bitmap is not pf32bit", sized24bit, 1.0f, kOnlyPf32bit},
        {"0.999 is below 1", *eightByEight, 0.999f, kScaleFactorTooSmall},
        {"NaN is no factor", *eightByEight, nan, kScaleFactorTooSmall},
        {"negative infinity is below 1", *eightByEight, -infinity, kScaleFactorTooSmall},
        {"the factor is tested before the size", *empty, 0.5f, kScaleFactorTooSmall},
        {"an empty source gives no result", *empty, 1.0f, kDestinationTooSmall},
        {"1 x 1 at 2.0 rounds to nothing", *onePixel, 2.0f, kDestinationTooSmall},
        {"infinity shrinks to nothing", *eightByEight, infinity, kDestinationTooSmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CallCatching(Member(), c.Source, c.ScaleFactor), c.Expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Registry, JVXMember, ::testing::ValuesIn(kMembers),
                         [](const ::testing::TestParamInfo<TMemberCase>& Info) {
                             return std::string(Info.param.Name);
                         });

// The smallest box whose sums pass 32 bits: a white box sums to 255 n^2 per channel, above 2^32
// from n = 4105, the box of factor 4103 (half-width Round(2051.5) = 2052). Its sample point 4103
// is interior and its last row 6155 inside the source only from 6156 rows and columns on, and
// the result is then 2 x 2 with one box at (1, 1). With 32-bit sums that box came out black.
// One test for all members, so that the 151 MB source is made once, in one process.
TEST(JVXMembers, TheLargestBoxOfAWhiteSourceStaysWhite)
{
    constexpr int kSide = 6156;
    constexpr float kFactor = 4103.0f;
    const auto source = MakeSource(kSide, kSide);
    for (const TMemberCase& member : kMembers) {
        SCOPED_TRACE(member.Name);
        std::unique_ptr<TBitmap> result;
        ASSERT_EQ(CallCatching(member.Function(), *source, kFactor, &result), std::nullopt);
        ASSERT_EQ(result->Width(), 2);
        ASSERT_EQ(result->Height(), 2);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x) {
                SCOPED_TRACE(testing::Message() << "result pixel " << x << ", " << y);
                const std::uint8_t* pixel = PixelAt(*result, x, y);
                EXPECT_EQ(pixel[0], 255);
                EXPECT_EQ(pixel[1], 255);
                EXPECT_EQ(pixel[2], 255);
            }
    }
}

}  // namespace
