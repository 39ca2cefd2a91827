/*
 * Runs the four validation series on candidates with known behaviour and checks which calls they
 * receive, how each series ends and which mismatches are reported. Several candidates wrap
 * ScaleDownJVXPas1 and spoil, enlarge or refuse chosen sizes or factors; a test picks one through
 * the global SelectedScaleDown. Recording candidates log their calls in file-level vectors, while
 * mismatches reach the fixture through an observer. Expected calls are built from the same nested
 * loops, so the order of series, heights, widths and factors matters as much as their values. The
 * fixture resets the shared state around each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "scaledown/ColorHelpers.h"
#include "scaledown/ScaleDown.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "scaledown/ScaleDownWQZUnit.h"
#include "validation/Validation.h"
#include "validation/ValidationDetail.h"

namespace {

struct TCall {
    int Width;
    int Height;
    float Factor;
    // Compares the factor exactly, so expected lists must hold the very float the series passes,
    // not a rounded one.
    bool operator==(const TCall&) const = default;
};

// Lets GoogleTest print a call when a comparison fails. The stream shows six digits by default, so
// two factors that print alike can still be unequal.
std::ostream& operator<<(std::ostream& out, const TCall& call)
{
    return out << call.Width << " x " << call.Height << " at " << call.Factor;
}

// What the candidates below saw, in call order. Candidates are plain function pointers, so
// they report through file-level state that the fixture clears.
std::vector<TCall> gCandidateCalls;
// Grows in step with gCandidateCalls: entry i is the top-left source pixel of call i.
std::vector<TColor> gFirstPixels;

void Record(const TBitmap& source, float factor)
{
    gCandidateCalls.push_back({source.Width(), source.Height(), factor});
    gFirstPixels.push_back(source.Canvas.Pixels(0, 0));
}

bool IsSize(const TBitmap& source, int width, int height)
{
    return source.Width() == width && source.Height() == height;
}

std::unique_ptr<TBitmap> RecordingReference(const TBitmap& source, float factor)
{
    Record(source, factor);
    return ScaleDownJVXPas1(source, factor);
}

// Flips one blue bit of the reference's top-left pixel.
std::unique_ptr<TBitmap> Spoiled(std::unique_ptr<TBitmap> result)
{
    result->ScanLine(0)[0] ^= 1;
    return result;
}

std::unique_ptr<TBitmap> WrongAt7x5(const TBitmap& source, float factor)
{
    Record(source, factor);
    auto result = ScaleDownJVXPas1(source, factor);
    // A unique_ptr cannot be copied, so without std::move the second arm would not compile. Only
    // one arm is evaluated, so the result is moved once.
    return IsSize(source, 7, 5) ? Spoiled(std::move(result)) : std::move(result);
}

// Must equal the fourth entry of the sweep list in AllCalls to the last bit, because it is
// compared with ==.
constexpr float kFourthSweepFactor = 1.3310000896f;

std::unique_ptr<TBitmap> WrongAt10x10FourthFactor(const TBitmap& source, float factor)
{
    Record(source, factor);
    auto result = ScaleDownJVXPas1(source, factor);
    return IsSize(source, 10, 10) && factor == kFourthSweepFactor ? Spoiled(std::move(result)) : std::move(result);
}

// A real bitmap of 0 x 0, unlike the null of ReturnsNothing: the series find no common pixel to
// compare and pass.
std::unique_ptr<TBitmap> ReturnsEmpty(const TBitmap&, float)
{
    auto result = std::make_unique<TBitmap>();
    result->SetPixelFormat(pf32bit);
    return result;
}

// One column and row more than the reference, equal over the reference's size.
std::unique_ptr<TBitmap> LargerButEqual(const TBitmap& source, float factor)
{
    auto result = ScaleDownJVXPas1(source, factor);
    result->SetWidth(result->Width() + 1);
    result->SetHeight(result->Height() + 1);
    return result;
}

// Factor 1.0 occurs in the unit scale and as the first step of each sweep size; the two series
// between use 2.0 and 2.7 and never meet the exception.
std::unique_ptr<TBitmap> RaisesAtUnitFactor(const TBitmap& source, float factor)
{
    if (factor == 1.0f)
        throw Exception("unit factor refused");
    return ScaleDownJVXPas1(source, factor);
}

// 9 x 3 lies within the constant colour sizes (up to 38 x 26) and the small random ones (up to 9 x
// 9), but the sweep starts at 10 x 10.
std::unique_ptr<TBitmap> RaisesAt9x3(const TBitmap& source, float factor)
{
    if (IsSize(source, 9, 3))
        throw Exception("9 x 3 refused");
    return ScaleDownJVXPas1(source, factor);
}

std::unique_ptr<TBitmap> ReturnsNothing(const TBitmap&, float)
{
    return nullptr;
}

// A reference that fails for every factor of the first sweep size, before it has ever
// succeeded, and once more for 12 x 10 at 1.0, after it has.
std::unique_ptr<TBitmap> ReferenceFailingAtSomeSizes(const TBitmap& source, float factor)
{
    if (IsSize(source, 10, 10) || (IsSize(source, 12, 10) && factor == 1.0f))
        throw Exception("reference refused");
    return ScaleDownJVXPas1(source, factor);
}

class ValidationSeries : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The selection is a global that outlives the test, so it is kept here and put back in
        // TearDown.
        savedSelection_ = SelectedScaleDown;
        ResetRandomState();
        gCandidateCalls.clear();
        gFirstPixels.clear();
        SetMismatchObserver([this](const TValidationMismatch& mismatch) { mismatches_.push_back(mismatch); });
        SetFactorSweepMessageHook({});
    }
    void TearDown() override
    {
        SelectedScaleDown = savedSelection_;
        // Both callbacks must go now: the observer holds the fixture's address, and a test's
        // message hook may hold a reference to a local of the finished test body.
        SetMismatchObserver({});
        SetFactorSweepMessageHook({});
        ResetRandomState();
    }

    std::vector<TValidationMismatch> mismatches_;

private:
    TScaleDownFunction savedSelection_ = nullptr;
};

// The calls a candidate sees when every comparison passes.
std::vector<TCall> AllCalls()
{
    std::vector<TCall> calls{{1, 1, 1.0f}};
    for (int height = 2; height <= 26; ++height)
        for (int width = 2; width <= 38; ++width) calls.push_back({width, height, 2.0f});
    for (int height = 2; height <= 9; ++height)
        for (int width = 2; width <= 9; ++width) calls.push_back({width, height, 2.7f});
    // Each factor is about 1.1 times the one before, written with enough digits to give the exact
    // float.
    const float sweep[] = {1.0f,          1.1000000238f, 1.2100000381f, 1.3310000896f,
                           1.4641001225f, 1.6105101109f, 1.7715611458f, 1.9487172365f};
    // Eight factors for each of 40 x 40 sizes make 12800 calls at the end of the list, after 1
    // unit scale, 925 constant colour and 64 small random calls.
    for (int height = 10; height <= 49; ++height)
        for (int width = 10; width <= 49; ++width)
            for (float factor : sweep) calls.push_back({width, height, factor});
    return calls;
}

}  // namespace

TEST_F(ValidationSeries, ReferencePassesAllFourAndSeesEverySizeAndFactor)
{
    SelectedScaleDown = &RecordingReference;
    EXPECT_TRUE(TestUnitScale());
    EXPECT_TRUE(TestConstantColor());
    EXPECT_TRUE(TestSmallRandom());
    EXPECT_TRUE(TestFactorSweep());
    EXPECT_TRUE(mismatches_.empty());
    EXPECT_EQ(gCandidateCalls, AllCalls());
}

TEST_F(ValidationSeries, BlockAverageFailsTheUnitScaleAtItsOnlyPixel)
{
    SelectedScaleDown = &ScaleDownWQZPas1;
    EXPECT_FALSE(TestUnitScale());
    // Stops the test if nothing was reported, as mismatches_[0] would then be read from an empty
    // vector.
    ASSERT_EQ(mismatches_.size(), 1u);
    const TValidationMismatch& mismatch = mismatches_[0];
    EXPECT_EQ(mismatch.Series, "TestUnitScale");
    EXPECT_EQ(mismatch.SourceWidth, 1);
    EXPECT_EQ(mismatch.SourceHeight, 1);
    EXPECT_EQ(mismatch.ScaleFactor, 1.0f);
    EXPECT_EQ(mismatch.Column, 0);
    EXPECT_EQ(mismatch.Row, 0);
    EXPECT_EQ(mismatch.Reference, (TBGRTriple{1, 2, 3}));
    EXPECT_EQ(mismatch.Candidate, (TBGRTriple{0, 1, 2}));
}

TEST_F(ValidationSeries, ConstantColourFailureSkipsTheRestOfThatHeightOnly)
{
    SelectedScaleDown = &WrongAt7x5;
    EXPECT_FALSE(TestConstantColor());

    std::vector<TCall> expected;
    // Height 5 ends with the failing width 7, 6 calls in place of 37; the other heights run in
    // full, so 894 calls remain of 925.
    for (int height = 2; height <= 26; ++height)
        for (int width = 2; width <= (height == 5 ? 7 : 38); ++width) expected.push_back({width, height, 2.0f});
    EXPECT_EQ(gCandidateCalls, expected);

    ASSERT_EQ(mismatches_.size(), 1u);
    const TValidationMismatch& mismatch = mismatches_[0];
    EXPECT_EQ(mismatch.Series, "TestConstantColor");
    EXPECT_EQ(mismatch.SourceWidth, 7);
    EXPECT_EQ(mismatch.SourceHeight, 5);
    EXPECT_EQ(mismatch.ScaleFactor, 2.0f);
    EXPECT_EQ(mismatch.Column, 0);
    EXPECT_EQ(mismatch.Row, 0);
    EXPECT_EQ(mismatch.Reference, (TBGRTriple{7, 11, 13}));
    // Spoiled flips the lowest bit of blue, so 7 becomes 6.
    EXPECT_EQ(mismatch.Candidate, (TBGRTriple{6, 11, 13}));
}

TEST_F(ValidationSeries, FactorSweepFailureSkipsTheRestOfThatSizeOnly)
{
    SelectedScaleDown = &WrongAt10x10FourthFactor;
    EXPECT_FALSE(TestFactorSweep());

    const std::vector<TCall> all = AllCalls();
    const std::vector<TCall> sweep(all.end() - 1600 * 8, all.end());
    std::vector<TCall> expected(sweep.begin(), sweep.begin() + 4);  // 10 x 10 up to the fourth factor
    // Leaves out entries 4 to 7, the last four factors of 10 x 10, and goes on with 11 x 10 at
    // 1.0: 12796 calls.
    expected.insert(expected.end(), sweep.begin() + 8, sweep.end());
    EXPECT_EQ(gCandidateCalls, expected);

    ASSERT_EQ(mismatches_.size(), 1u);
    EXPECT_EQ(mismatches_[0].Series, "TestFactorSweep");
    EXPECT_EQ(mismatches_[0].SourceWidth, 10);
    EXPECT_EQ(mismatches_[0].SourceHeight, 10);
    EXPECT_EQ(mismatches_[0].ScaleFactor, kFourthSweepFactor);
    EXPECT_EQ(mismatches_[0].Column, 0);
    EXPECT_EQ(mismatches_[0].Row, 0);
}

TEST_F(ValidationSeries, CandidatesThatAreWrongInOtherWays)
{
    enum TOutcome { Pass, Fail, Raise };
    struct TCase {
        const char* name;
        TScaleDownFunction candidate;
        TOutcome outcomes[4];  // unit scale, constant colour, small random, factor sweep
        const char* message;   // of every series that raises
    };
    const TCase cases[] = {
        {"an empty result overlaps nothing and passes", &ReturnsEmpty, {Pass, Pass, Pass, Pass}, ""},
        {"a larger result equal over the reference's size passes", &LargerButEqual, {Pass, Pass, Pass, Pass}, ""},
        {"raising at factor 1.0 passes out of the series that use it",
         &RaisesAtUnitFactor,
         {Raise, Pass, Pass, Raise},
         "unit factor refused"},
        {"raising at 9 x 3 passes out of the small series", &RaisesAt9x3, {Pass, Raise, Raise, Pass}, "9 x 3 refused"},
        {"no result at all is a failure of the candidate",
         &ReturnsNothing,
         {Raise, Raise, Raise, Raise},
         "The ScaleDown implementation returned no bitmap"},
        {"no selection is a failure, not a crash",
         nullptr,
         {Raise, Raise, Raise, Raise},
         "No ScaleDown implementation selected"},
    };
    // The order must match the columns of outcomes and the names below, as one index serves all
    // three.
    bool (*const series[4])() = {&TestUnitScale, &TestConstantColor, &TestSmallRandom, &TestFactorSweep};
    const char* const seriesNames[4] = {"TestUnitScale", "TestConstantColor", "TestSmallRandom", "TestFactorSweep"};
    for (const TCase& c : cases) {
        SelectedScaleDown = c.candidate;
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(std::string(c.name) + ", " + seriesNames[i]);
            std::string outcome;
            // Each series has its own try block, so one that raises does not keep the others from
            // being checked.
            try {
                outcome = series[i]() ? "passed" : "failed";
            } catch (const Exception& error) {
                outcome = "raised " + error.Message();
            }
            const std::string expected = c.outcomes[i] == Pass   ? "passed"
                                         : c.outcomes[i] == Fail ? "failed"
                                                                 : "raised " + std::string(c.message);
            EXPECT_EQ(outcome, expected);
        }
    }
}

TEST_F(ValidationSeries, RandomSourceStartsWithTheKnownPixel)
{
    EXPECT_EQ(RandomBelow(255), 0u);
    EXPECT_EQ(RandomBelow(255), 8u);
    EXPECT_EQ(RandomBelow(255), 219u);

    // The first small random source of a fresh run, and the state carrying on into the next.
    ResetRandomState();
    SelectedScaleDown = &RecordingReference;
    ASSERT_TRUE(TestSmallRandom());
    ASSERT_TRUE(TestSmallRandom());
    ASSERT_EQ(gFirstPixels.size(), 128u);
    EXPECT_EQ(gCandidateCalls[0], (TCall{2, 2, 2.7f}));
    EXPECT_EQ(gFirstPixels[0], TripleToColor({0, 8, 219}));
    // Each run makes 8 x 8 = 64 calls, so entry 64 is the first picture of the second run. It is 2
    // x 2 again, but the random state was not reset in between, so the content differs.
    EXPECT_NE(gFirstPixels[64], gFirstPixels[0]);
}

TEST_F(ValidationSeries, FailingReferenceInTheSweepIsShownAndTheLastGoodResultIsUsed)
{
    std::vector<std::string> shown;
    SetFactorSweepMessageHook([&shown](const std::string& caption, const std::string& text) {
        EXPECT_EQ(caption, "Exception");
        shown.push_back(text);
    });
    SelectedScaleDown = &RecordingReference;

    // 10 x 10: nothing has succeeded yet, so the candidate is compared with the empty result and
    // passes. 12 x 10 at 1.0: compared with the 11 x 10 result at the last factor, which differs.
    EXPECT_FALSE(validation_detail::FactorSweep(&ReferenceFailingAtSomeSizes));

    // A failing reference does not end the size, so all eight factors of 10 x 10 show the message.
    // At 12 x 10 the mismatch that follows ends it after one.
    std::vector<std::string> expectedShown(8, "Help me ;-) Height: 10 Width: 10");
    expectedShown.push_back("Help me ;-) Height: 10 Width: 12");
    EXPECT_EQ(shown, expectedShown);

    ASSERT_EQ(mismatches_.size(), 1u);
    EXPECT_EQ(mismatches_[0].SourceWidth, 12);
    EXPECT_EQ(mismatches_[0].SourceHeight, 10);
    EXPECT_EQ(mismatches_[0].ScaleFactor, 1.0f);

    // The candidate was still called at every step of 10 x 10, and at 12 x 10 only at 1.0.
    ASSERT_GE(gCandidateCalls.size(), 25u);
    EXPECT_EQ(gCandidateCalls[7], (TCall{10, 10, 1.9487172365f}));
    // Sizes 10 x 10 and 11 x 10 take entries 0 to 15, so 12 x 10 starts at 16. Its mismatch skips
    // seven factors, which puts 13 x 10 at 17 and the total at 12793.
    EXPECT_EQ(gCandidateCalls[16], (TCall{12, 10, 1.0f}));
    EXPECT_EQ(gCandidateCalls[17], (TCall{13, 10, 1.0f}));
    EXPECT_EQ(gCandidateCalls.size(), 1600u * 8u - 7u);
}
