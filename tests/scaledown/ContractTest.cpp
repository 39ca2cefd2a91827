// The contract every implementation keeps, run over every implementation there is: the eleven
// of the table, their alignment variants, and a candidate library called through the host. What
// each is expected to do comes from the table (its exactness and its edge behaviour), never from
// a test that asks for a name.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ConformanceGrid.h"
#include "benchmark/Benchmark.h"
#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "deepvalidation/DeepCase.h"
#include "deepvalidation/DeepValidation.h"
#include "deepvalidation/Judge.h"
#include "platform/Bitmap.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "support/Bitmaps.h"
#include "support/ImplementationTable.h"
#include "support/ScaleDownCalls.h"

namespace {

// The example candidate (examples/box_average.c) and the name it gives itself.
constexpr const char* kCandidateFile = EXAMPLE_CANDIDATE;
constexpr const char* kCandidateName = "ScaleDownExampleBox";

// One implementation the suite runs on. A candidate's entry exists only once its library is
// loaded, so it is named by its file here and loaded for each test.
struct TSubject {
    std::string TestName;
    TScaleDownEntry Entry;                // the eleven and their variants
    const char* CandidateFile = nullptr;  // a candidate
    // What the table says of it; a candidate is expected to be what the registry expects of any
    // candidate.
    TExactness Exactness() const { return CandidateFile ? TScaleDownEntry{}.Exactness : Entry.Exactness; }
};

void PrintTo(const TSubject& Subject, std::ostream* Out)
{
    *Out << Subject.TestName;
}

std::vector<TSubject> AllSubjects()
{
    std::vector<TSubject> subjects;
    for (const TScaleDownEntry& entry : ScaleDownFunctions().first(kScaleDownFunctionCount))
        subjects.push_back({std::string(entry.Name), entry});
    for (const TScaleDownEntry& variant : AllAlignmentVariants())
        subjects.push_back({std::string(variant.Name), variant});
    subjects.push_back({std::string("Candidate") + kCandidateName, {}, kCandidateFile});
    return subjects;
}

std::vector<TSubject> SubjectsThatAre(TExactness Exactness)
{
    std::vector<TSubject> subjects;
    for (const TSubject& subject : AllSubjects())
        if (subject.Exactness() == Exactness)
            subjects.push_back(subject);
    return subjects;
}

std::string SubjectName(const ::testing::TestParamInfo<TSubject>& Info)
{
    return Info.param.TestName;
}

class Contract : public ::testing::TestWithParam<TSubject> {
protected:
    void SetUp() override
    {
        if (!GetParam().CandidateFile) {
            entry_ = GetParam().Entry;
            return;
        }
        const auto refusal = LoadCandidate(GetParam().CandidateFile);
        ASSERT_FALSE(refusal) << refusal->Line();
        const auto found = FindScaleDownEntry(kCandidateName);
        ASSERT_TRUE(found && found->IsCandidate());
        entry_ = *found;
    }
    void TearDown() override { ForgetCandidates(); }

    TScaleDownFunction Function() const { return entry_.Function; }
    const TScaleDownEntry& Entry() const { return entry_; }

private:
    TScaleDownEntry entry_;
};

// The implementations whose blue, green and red are the reference's.
class ExactContract : public Contract {};

// Round(Side / f), halves to even, as the contract sizes the result; double precision gives the
// same integers as extended precision for every side a test uses.
int RoundedSide(int Side, float ScaleFactor)
{
    return int(std::nearbyint(Side / double(ScaleFactor)));
}

// Calls Function on Source at ScaleFactor and holds it to the rounding rule: where a side rounds
// to nothing the contract's refusal, otherwise a pf32bit result of the rounded size. Returns that
// result, or nothing where there is none to look at.
std::unique_ptr<TBitmap> ResultOfTheRoundedSize(TScaleDownFunction Function, const TBitmap& Source, float ScaleFactor)
{
    const int width = RoundedSide(Source.Width(), ScaleFactor);
    const int height = RoundedSide(Source.Height(), ScaleFactor);
    std::unique_ptr<TBitmap> result;
    const std::optional<TError> error = CallCatching(Function, Source, ScaleFactor, &result);
    if (width == 0 || height == 0) {
        EXPECT_EQ(error, kDestinationTooSmall);
        return nullptr;
    }
    EXPECT_EQ(error, std::nullopt);
    if (!result)
        return nullptr;
    EXPECT_EQ(result->PixelFormat(), pf32bit);
    EXPECT_EQ(result->Width(), width);
    EXPECT_EQ(result->Height(), height);
    return result;
}

// A source size and a factor, as the cases list them.
struct TShape {
    int Width;
    int Height;
    float ScaleFactor;
};

std::string ShapeText(int Width, int Height, float ScaleFactor)
{
    return (testing::Message() << Width << " x " << Height << " at " << ScaleFactor).GetString();
}

// Runs Function on uniform sources (blue 7, green 11, red 13, fourth byte 55) at factors up to
// 5.0, where no box leaves the source, so every size succeeds that does not round to nothing, and
// hands each result to Check. The blocks of a block average hold at most 36 pixels there, which
// keeps its fixed-point average the same in every block.
template <class TCheck>
void ForEachUniformResult(TScaleDownFunction Function, TCheck Check)
{
    for (float factor : {1.0f, 1.1f, 2.0f, 2.7f, std::numbers::pi_v<float>, 3.0f, 4.0f, 5.0f})
        for (auto [width, height] : {std::pair{1, 1}, std::pair{1, 17}, std::pair{17, 1}, std::pair{5, 5},
                                     std::pair{9, 14}, std::pair{31, 26}}) {
            SCOPED_TRACE(ShapeText(width, height, factor));
            const auto source = MakeUniformSource(width, height, 7, 11, 13, 0x55);
            if (const auto result = ResultOfTheRoundedSize(Function, *source, factor))
                Check(*result);
        }
}

// A case of the deep validation's kind (all four bytes random), so that the deep validation's
// judge can hold the implementation to the reference under its edge rule.
TDeepCase RandomCase(int Width, int Height, float ScaleFactor, std::uint64_t Seed)
{
    TDeepCase deepCase;
    deepCase.Width = Width;
    deepCase.Height = Height;
    deepCase.ScaleFactor = ScaleFactor;
    deepCase.Pixels = RandomBytes(std::size_t(Width) * std::size_t(Height) * 4, Seed);
    return deepCase;
}

// Nothing when Function's outcome on Case is correct; otherwise what differs, in words. The
// reference's outcome is returned through Reference.
std::optional<std::string> JudgeAgainstTheReference(const TScaleDownEntry& Entry, const TDeepCase& Case,
                                                    TOutcome* Reference = nullptr)
{
    const auto source = MakeSourceBitmap(Case);
    TOutcome reference = RunScaleDown(&ScaleDownJVXPas1, *source, Case.ScaleFactor);
    const TDeepSubject subject = DeepSubjectOf(Entry);
    const auto mismatch = CheckCandidate(Case, *source, reference, subject.Entry.Function, EdgeRuleOf(subject.Edges));
    if (Reference != nullptr)
        *Reference = std::move(reference);
    if (!mismatch)
        return std::nullopt;
    return DescribeMismatch(*mismatch, "ScaleDownJVXPas1", Entry.Name);
}

// ---------------------------------------------------------------------------------------------
// Every implementation

TEST_P(Contract, RefusesBadInputWithTheFixedMessagesInTheirOrder)
{
    TBitmap neverPf32bit;
    TBitmap sized24bit;
    sized24bit.SetHeight(8);
    sized24bit.SetWidth(8);
    const auto empty = MakeSource(0, 0);
    const auto onePixel = MakeSource(1, 1);
    const auto oneRow = MakeSource(9, 1);
    const auto oneColumn = MakeSource(1, 9);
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
        {"a sized 24-bit bitmap is not pf32bit, whatever the factor", sized24bit, nan, kOnlyPf32bit},
        {"a sized 24-bit bitmap at 1.0", sized24bit, 1.0f, kOnlyPf32bit},
        {"0.999 is below 1", *eightByEight, 0.999f, kScaleFactorTooSmall},
        {"NaN is no factor", *eightByEight, nan, kScaleFactorTooSmall},
        {"negative infinity is below 1", *eightByEight, -infinity, kScaleFactorTooSmall},
        {"the factor is tested before the size", *empty, 0.5f, kScaleFactorTooSmall},
        {"an empty source gives no result", *empty, 1.0f, kDestinationTooSmall},
        {"1 x 1 at 2.0 rounds 0.5 to nothing", *onePixel, 2.0f, kDestinationTooSmall},
        {"one row at 2.0: height 0", *oneRow, 2.0f, kDestinationTooSmall},
        {"one column at 2.0: width 0", *oneColumn, 2.0f, kDestinationTooSmall},
        {"infinity shrinks to nothing", *eightByEight, infinity, kDestinationTooSmall},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CallCatching(Function(), c.Source, c.ScaleFactor), c.Expected);
    }
}

TEST_P(Contract, ResultSizeFollowsTheRoundingRule)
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
        {10, 10, 2.7f, 4, 4},
        {111, 200, 2.0f, 56, 100},  // 55.5 -> 56
        {723, 398, std::numbers::pi_v<float>, 230, 127},
        {1234, 896, 4.0f, 308, 224},  // 308.5 -> 308
        {1234, 1624, 11.0f, 112, 148},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(ShapeText(c.Width, c.Height, c.ScaleFactor));
        const auto source = MakeSource(c.Width, c.Height);
        std::unique_ptr<TBitmap> result;
        ASSERT_EQ(CallCatching(Function(), *source, c.ScaleFactor, &result), std::nullopt);
        EXPECT_EQ(result->PixelFormat(), pf32bit);
        EXPECT_EQ(result->Width(), c.ExpectedWidth);
        EXPECT_EQ(result->Height(), c.ExpectedHeight);
    }
}

TEST_P(Contract, OnePixelWideAndOnePixelHighSourcesWork)
{
    for (float factor : {1.0f, 1.1f, 1.5f, 2.0f, 2.7f, 3.0f, 5.0f, 6.0f, 11.0f})
        for (auto [width, height] : {std::pair{1, 1}, std::pair{1, 2}, std::pair{1, 17}, std::pair{1, 40},
                                     std::pair{17, 1}, std::pair{64, 1}}) {
            SCOPED_TRACE(ShapeText(width, height, factor));
            const auto source = MakeRandomSource(width, height, std::uint64_t(width * 1000 + height));
            ResultOfTheRoundedSize(Function(), *source, factor);
        }
}

TEST_P(Contract, AUniformSourceStaysUniform)
{
    ForEachUniformResult(Function(), [](const TBitmap& Result) {
        const std::uint8_t* first = PixelAt(Result, 0, 0);
        EXPECT_TRUE(
            SameColours(*MakeUniformSource(Result.Width(), Result.Height(), first[0], first[1], first[2], 0), Result));
    });
}

TEST_P(Contract, ABlackSourceStaysBlackAtTheReferencesSize)
{
    // The one kind of source on which even an implementation of its own arithmetic agrees with
    // the reference. The fourth bytes vary, and must not reach the colours.
    const TShape cases[] = {{7, 5, 1.0f},   {5, 5, 2.0f},         {10, 10, 2.7f}, {13, 9, 1.5f},
                            {38, 26, 2.0f}, {49, 31, 1.9487172f}, {60, 61, 5.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ShapeText(c.Width, c.Height, c.ScaleFactor));
        auto source = MakeSource(c.Width, c.Height);
        for (int y = 0; y < c.Height; ++y)
            for (int x = 0; x < c.Width; ++x) SetPixel(*source, x, y, 0, 0, 0, std::uint8_t(x * 7 + y));
        const auto reference = ScaleDownJVXPas1(*source, c.ScaleFactor);
        std::unique_ptr<TBitmap> result;
        ASSERT_EQ(CallCatching(Function(), *source, c.ScaleFactor, &result), std::nullopt);
        EXPECT_TRUE(SameColours(*reference, *result));
        EXPECT_TRUE(SameColours(*MakeUniformSource(reference->Width(), reference->Height(), 0, 0, 0, 0), *result));
    }
}

TEST_P(Contract, LeavesItsSourceAsItWas)
{
    // Successful calls and, at 6.0, calls on which a box leaves the source.
    const TShape cases[] = {{1, 1, 1.0f},  {13, 7, 1.0f}, {33, 21, 2.0f}, {101, 67, 3.14159265f},
                            {60, 9, 6.0f}, {9, 60, 6.0f}, {9, 9, 6.0f},   {120, 90, 11.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(ShapeText(c.Width, c.Height, c.ScaleFactor));
        const auto source = MakeRandomSource(c.Width, c.Height, 5);
        const std::vector<std::uint8_t> before = AllBytes(*source);
        CallCatching(Function(), *source, c.ScaleFactor);
        EXPECT_EQ(source->Width(), c.Width);
        EXPECT_EQ(source->Height(), c.Height);
        EXPECT_EQ(source->PixelFormat(), pf32bit);
        EXPECT_EQ(AllBytes(*source), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, Contract, ::testing::ValuesIn(AllSubjects()), SubjectName);

// ---------------------------------------------------------------------------------------------
// The exact implementations: the reference's blue, green and red

TEST_P(ExactContract, FactorOneCopiesTheColours)
{
    TTestRandom random(3);
    for (auto [width, height] : {std::pair{1, 1}, std::pair{1, 8}, std::pair{8, 1}, std::pair{1, 9}, std::pair{12, 1},
                                 std::pair{6, 6}, std::pair{7, 6}, std::pair{13, 7}}) {
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        const auto source = MakeRandomSource(width, height, random);
        std::unique_ptr<TBitmap> result;
        ASSERT_EQ(CallCatching(Function(), *source, 1.0f, &result), std::nullopt);
        EXPECT_TRUE(SameColours(*source, *result));
    }
}

TEST_P(ExactContract, AUniformSourceKeepsItsColour)
{
    ForEachUniformResult(Function(), [](const TBitmap& Result) {
        EXPECT_TRUE(SameColours(*MakeUniformSource(Result.Width(), Result.Height(), 7, 11, 13, 0), Result));
    });
}

TEST_P(ExactContract, IsTheReferenceOnRandomSourcesUnderItsEdgeRule)
{
    std::map<float, int> comparedPerFactor;
    std::uint64_t seed = 0x5CA1ED;
    auto check = [&](int width, int height, float factor) {
        SCOPED_TRACE(ShapeText(width, height, factor));
        TOutcome reference;
        EXPECT_EQ(JudgeAgainstTheReference(Entry(), RandomCase(width, height, factor, ++seed), &reference),
                  std::nullopt);
        if (!reference.Raised)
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

TEST_P(ExactContract, IsTheReferenceOnTheBenchmarkSet)
{
    std::uint64_t seed = 77;
    for (const TBenchmarkBitmap& bitmap : kBenchmarkSet) {
        SCOPED_TRACE(ShapeText(bitmap.Width, bitmap.Height, bitmap.ScaleFactor));
        TOutcome reference;
        EXPECT_EQ(JudgeAgainstTheReference(Entry(), RandomCase(bitmap.Width, bitmap.Height, bitmap.ScaleFactor, ++seed),
                                           &reference),
                  std::nullopt);
        EXPECT_FALSE(reference.Raised) << "no box of the benchmark set leaves its source";
    }
}

TEST_P(ExactContract, WhereABoxLeavesTheSourceItKeepsToItsEdgeRule)
{
    // At 6.0 (h = 3) the box of result pixel (1, 1) samples (6, 6) and covers rows and columns
    // 3 to 9: past the last row, the last column, or both.
    const struct {
        const char* Name;
        int Width;
        int Height;
    } cases[] = {
        {"60 wide x 9 high: past the last row", 60, 9},
        {"9 wide x 60 high: past the last column", 9, 60},
        {"9 x 9: past both", 9, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TOutcome reference;
        EXPECT_EQ(JudgeAgainstTheReference(Entry(), RandomCase(c.Width, c.Height, 6.0f, 9), &reference), std::nullopt);
        EXPECT_TRUE(reference.Raised) << "the case must have a box outside the source";
    }
}

INSTANTIATE_TEST_SUITE_P(Table, ExactContract, ::testing::ValuesIn(SubjectsThatAre(TExactness::Exact)), SubjectName);

// The smallest box whose sums pass 32 bits: a white box sums to 255 n^2 per channel, above 2^32
// from n = 4105, the box of factor 4103 (half-width Round(2051.5) = 2052). Its sample point 4103
// is interior and its last row 6155 inside the source only from 6156 rows and columns on, and
// the result is then 2 x 2 with one box at (1, 1); with 32-bit sums that box would turn black.
// One test for the exact implementations of the list, so that the 151 MB source is made once, in
// one process.
TEST(ExactImplementations, TheLargestBoxOfAWhiteSourceStaysWhite)
{
    constexpr int kSide = 6156;
    constexpr float kFactor = 4103.0f;
    const auto source = MakeSource(kSide, kSide);
    for (const TScaleDownEntry& entry : ListedImplementations(TExactness::Exact)) {
        SCOPED_TRACE(std::string(entry.Name));
        std::unique_ptr<TBitmap> result;
        ASSERT_EQ(CallCatching(entry.Function, *source, kFactor, &result), std::nullopt);
        EXPECT_TRUE(SameColours(*MakeSource(2, 2), *result));
    }
}

}  // namespace
