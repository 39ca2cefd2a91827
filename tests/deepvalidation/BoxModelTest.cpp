#include <gtest/gtest.h>

#include <string>

#include "TestCases.h"
#include "deepvalidation/BoxModel.h"
#include "deepvalidation/DeepCase.h"
#include "deepvalidation/Judge.h"
#include "scaledown/ScaleDownContract.h"
#include "scaledown/ScaleDownJVXUnit.h"

namespace {

// The model stands in for the reference where the reference stops; it must be the reference
// wherever the reference finishes, on every kind of drawn case.
TEST(BoxModel, IsTheReferenceByteForByteWhereverTheReferenceReturnsAndAgreesOnWhyItRaises)
{
    int compared = 0, escaped = 0;
    for (std::uint64_t index = 0; index < 500; ++index) {
        const TDeepCase deepCase = GenerateCase(77, index);
        SCOPED_TRACE("case " + std::to_string(index) + ": " + DescribeCase(deepCase));
        const auto source = MakeSourceBitmap(deepCase);
        const TOutcome reference = RunScaleDown(&ScaleDownJVXPas1, *source, deepCase.ScaleFactor);
        const TBoxModel model = ModelBoxAverage(deepCase, true);
        if (reference.Raised && reference.Message == contract::kDestinationTooSmall) {
            EXPECT_FALSE(model.HasResult);
            continue;
        }
        ASSERT_TRUE(model.HasResult);
        if (reference.Raised) {
            ++escaped;
            ASSERT_TRUE(model.FirstEscape.has_value()) << reference.Message;
            EXPECT_EQ(*model.FirstEscape == TBoxEscape::PastLastRow, reference.Message == contract::kSrcRowOutOfRange);
            continue;
        }
        ++compared;
        EXPECT_FALSE(model.FirstEscape.has_value());
        ASSERT_EQ(model.Width, reference.Result->Width());
        ASSERT_EQ(model.Height, reference.Result->Height());
        for (int row = 0; row < model.Height; ++row)
            for (int col = 0; col < model.Width; ++col) {
                const std::uint8_t* pixel = reference.Result->ScanLine(row) + col * 4;
                ASSERT_EQ(model.Pixels[std::size_t(row * model.Width + col)],
                          (TBGRTriple{pixel[0], pixel[1], pixel[2]}))
                    << "at column " << col << ", row " << row;
            }
    }
    // The draw reaches both branches often enough for this to mean something.
    EXPECT_GT(compared, 150);
    EXPECT_GT(escaped, 5);
}

struct TEscapeRow {
    int Width, Height;
    float Factor;
    std::optional<TBoxEscape> FirstEscape;
    bool AnyRowPast;
};

TEST(BoxModel, FindsHowTheFirstBoxLeavesTheSource)
{
    const TEscapeRow rows[] = {
        {60, 9, 6.0f, TBoxEscape::PastLastRow, true}, {9, 60, 6.0f, TBoxEscape::PastLastColumn, false},
        {9, 9, 6.0f, TBoxEscape::PastBoth, true},     {50, 50, 5.0f, std::nullopt, false},  // h = 2: no box ever leaves
        {4, 300, 6.0f, std::nullopt, false},  // under 5 columns: no interior points at all
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.Width) + "x" + std::to_string(row.Height));
        const TBoxModel model = ModelBoxAverage(PatternCase(row.Width, row.Height, row.Factor), false);
        ASSERT_TRUE(model.HasResult);
        EXPECT_EQ(model.FirstEscape, row.FirstEscape);
        EXPECT_EQ(model.AnyBoxPastLastRow, row.AnyRowPast);
    }
    // 60x9 at 6: the result is 10x2; row 1 samples row 6, whose box reaches row 9, except at
    // column 0, a border point.
    const TBoxModel model = ModelBoxAverage(PatternCase(60, 9, 6.0f), false);
    EXPECT_FALSE(model.Escaping(0, 1));
    EXPECT_TRUE(model.Escaping(1, 1));
    EXPECT_TRUE(model.Escaping(9, 1));
    EXPECT_FALSE(model.Escaping(5, 0));
}

}  // namespace
