/*
 * Pins the wording of the line DescribeValidationMismatch makes from a TValidationMismatch.
 * PixelMismatch supplies a mismatch with fixed colours, and the tests vary the sizes, factor,
 * position and optional fields around it. The first test compares whole lines; the second looks
 * just at the bracketed hint that may follow the colours.
 */
#include <gtest/gtest.h>

#include <string>

#include "validation/Validation.h"

namespace {

// The candidate's red is 6 in every mismatch built here, and the tie test relies on that when it
// looks for a hint straight after "red 6". Fields not set here keep the defaults of
// TValidationMismatch.
TValidationMismatch PixelMismatch(int Width, int Height, float Factor, int Column, int Row)
{
    TValidationMismatch mismatch;
    mismatch.Series = "TestLayouts";
    mismatch.SourceWidth = Width;
    mismatch.SourceHeight = Height;
    mismatch.ScaleFactor = Factor;
    mismatch.Column = Column;
    mismatch.Row = Row;
    mismatch.Reference = {1, 2, 3};
    mismatch.Candidate = {4, 5, 6};
    return mismatch;
}

}  // namespace

TEST(DescribeValidationMismatch, SaysWhereAndHowACandidateDiffers)
{
    TValidationMismatch plain = PixelMismatch(2, 2, 2.7f, 0, 0);
    plain.Series = "TestSmallRandom";

    // The factor is a float, and the expected text shows it as 3.1415927, while 2.7 and 6 appear
    // without trailing zeros.
    TValidationMismatch laidOut = PixelMismatch(723, 398, 3.14159265f, 0, 124);
    laidOut.Series = "TestBenchmarkSizes";
    laidOut.Layout = "rows top-down, padded by 8 bytes";
    laidOut.Content = "photo-like content of seed 3";

    // Candidate still holds {4, 5, 6} in this copy, so the flag alone must keep those colours out
    // of the text.
    TValidationMismatch unwritten = laidOut;
    unwritten.LeftUnwritten = true;

    // With outcomes set, the expected line ends in what each side did and gives neither position
    // nor colours, though both are filled in.
    TValidationMismatch refused = PixelMismatch(60, 9, 6.0f, 0, 0);
    refused.Layout = "rows bottom-up";
    refused.ReferenceOutcome = "refuses it with \"SrcRow out of range\"";
    refused.CandidateOutcome = "returns a result";

    const struct {
        const char* Case;
        TValidationMismatch Mismatch;
        const char* Text;
    } cases[] = {
        {"the four series' form, as --explain has always shown it", plain,
         "TestSmallRandom: source 2x2, factor 2.7, first difference at column 0, row 0: reference blue 1 green 2 red "
         "3, "
         "candidate blue 4 green 5 red 6"},
        {"a layout and a content are named", laidOut,
         "TestBenchmarkSizes: source 723x398, factor 3.1415927, rows top-down, padded by 8 bytes, photo-like content "
         "of seed 3, first difference at column 0, row 124: reference blue 1 green 2 red 3, candidate blue 4 green 5 "
         "red 6"},
        {"an unwritten pixel is not given as a colour", unwritten,
         "TestBenchmarkSizes: source 723x398, factor 3.1415927, rows top-down, padded by 8 bytes, photo-like content "
         "of seed 3, first difference at column 0, row 124: reference blue 1 green 2 red 3, candidate left it "
         "unwritten"},
        {"a refusal that is not the reference's", refused,
         "TestLayouts: source 60x9, factor 6, rows bottom-up: the reference refuses it with \"SrcRow out of range\", "
         "the candidate returns a result"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        EXPECT_EQ(DescribeValidationMismatch(c.Mismatch), c.Text);
    }
}

// Halves to even is the rule a candidate of one's own gets wrong most often: where the differing
// pixel's sample point or box half-width is a tie, the line says what the tie rounds to.
TEST(DescribeValidationMismatch, NamesTheRoundingTieAtTheDifferingPixel)
{
    // The ties fall on both sides of an even number: 4.5 goes down to 4 and 2.5 to 2, while 1.5
    // goes up to 2 and 7.5 to 8. Rounding halves up would give 5 and 3 for the first two. At
    // factor 5, column 3 samples 15, which is no tie, so just the half-width 2.5 is named; column
    // 0 samples the source's edge and gets no hint despite the same half-width.
    const struct {
        const char* Case;
        TValidationMismatch Mismatch;
        const char* Hint;
    } cases[] = {
        {"a sample column on a tie", PixelMismatch(57, 1, 1.5f, 3, 0),
         " (sample column 3 x 1.5 = 4.5 is a tie, which rounds to the even 4)"},
        {"a sample row on a tie", PixelMismatch(1, 37, 1.5f, 0, 1),
         " (sample row 1 x 1.5 = 1.5 is a tie, which rounds to the even 2)"},
        {"both, and the box half-width of an interior pixel", PixelMismatch(83, 66, 5.0f, 3, 3),
         " (box half-width 0.5 x 5 = 2.5 is a tie, which rounds to the even 2)"},
        {"column and row ties together", PixelMismatch(37, 23, 2.5f, 3, 1),
         " (sample column 3 x 2.5 = 7.5 is a tie, which rounds to the even 8; sample row 1 x 2.5 = 2.5 is a tie, "
         "which rounds to the even 2)"},
        {"the half-width of a border pixel decides nothing", PixelMismatch(83, 66, 5.0f, 0, 3), ""},
        {"no tie at all", PixelMismatch(723, 398, 3.14159265f, 5, 7), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        const std::string text = DescribeValidationMismatch(c.Mismatch);
        const std::string hint = c.Hint;
        // Without a tie no bracket may appear anywhere, which works because the rest of the line
        // holds none. Otherwise the hint must close the line, so a second, unexpected hint after
        // it fails too.
        if (hint.empty())
            EXPECT_EQ(text.find(" ("), std::string::npos) << text;
        else
            EXPECT_TRUE(text.ends_with("red 6" + hint)) << text;
    }
}
