#include "validation/Validation.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Exception.h"
#include "platform/Numerics.h"
#include "scaledown/ScaleDown.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "text/Format.h"
#include "validation/ValidationDetail.h"

namespace {

// The random source's state: 0 at program start and never reseeded, so successive Validate
// runs in one program run see different bitmaps.
std::uint32_t gRandomState = 0;
TMessageBoxHook gFactorSweepMessageHook;
TMismatchObserver gMismatchObserver;

constexpr std::uint32_t kChannelRange = 255;  // draws below 255: channel values 0 to 254

struct TOverlap {
    int Width = 0;
    int Height = 0;
    bool IsEmpty() const { return Width == 0 || Height == 0; }
};

// The common top-left region of A and B. The formats only matter when there is something to
// compare, so an empty bitmap equals anything, whatever its format.
TOverlap CheckedOverlap(const TBitmap& A, const TBitmap& B)
{
    const TOverlap overlap{std::min(A.Width(), B.Width()), std::min(A.Height(), B.Height())};
    if (overlap.IsEmpty())
        return {};
    if (A.PixelFormat() != pf32bit || B.PixelFormat() != pf32bit)
        throw Exception("Both bitmaps must be pf32bit");
    return overlap;
}

std::uint32_t AbsoluteDifference(std::uint8_t A, std::uint8_t B)
{
    return A > B ? std::uint32_t(A - B) : std::uint32_t(B - A);
}

bool SameColour(const std::uint8_t* A, const std::uint8_t* B)
{
    return A[0] == B[0] && A[1] == B[1] && A[2] == B[2];
}

TBGRTriple TripleAt(const std::uint8_t* Pixel)
{
    return {Pixel[0], Pixel[1], Pixel[2]};
}

std::unique_ptr<TBitmap> NewPf32bitBitmap()
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    return bitmap;
}

void Resize(TBitmap& Bitmap, int Width, int Height)
{
    Bitmap.SetWidth(Width);
    Bitmap.SetHeight(Height);
}

// Through the canvas, row by row from the top, as every source of the series is written.
void FillWithColour(TBitmap& Bitmap, TColor Color)
{
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x) Bitmap.Canvas.SetPixels(x, y, Color);
}

// Three draws per pixel, blue first, then green, then red: the order fixes which bitmaps a run
// of the series sees.
void FillWithRandomPixels(TBitmap& Bitmap)
{
    for (int y = 0; y < Bitmap.Height(); ++y)
        for (int x = 0; x < Bitmap.Width(); ++x) {
            TBGRTriple bgr;
            bgr[0] = std::uint8_t(RandomBelow(kChannelRange));
            bgr[1] = std::uint8_t(RandomBelow(kChannelRange));
            bgr[2] = std::uint8_t(RandomBelow(kChannelRange));
            Bitmap.Canvas.SetPixels(x, y, TripleToColor(bgr));
        }
}

// The candidate's result. An empty selection or a missing result would otherwise end the
// program inside the series; both are reported as failures of the candidate instead.
std::unique_ptr<TBitmap> RunCandidate(const TBitmap& Source, float ScaleFactor)
{
    if (SelectedScaleDown == nullptr)
        throw Exception("No ScaleDown implementation selected");
    std::unique_ptr<TBitmap> result = SelectedScaleDown(Source, ScaleFactor);
    if (result == nullptr)
        throw Exception("The ScaleDown implementation returned no bitmap");
    return result;
}

// Tells the observer, once per series run, where the first failed comparison first differs.
// Runs only after a comparison has failed, so passing series pay nothing for it.
class TMismatchReporter {
public:
    explicit TMismatchReporter(const char* Series) : series_(Series) {}

    void Report(const TBitmap& Source, float ScaleFactor, const TBitmap& Reference, const TBitmap& Candidate)
    {
        if (reported_ || !gMismatchObserver)
            return;
        reported_ = true;
        TValidationMismatch mismatch;
        mismatch.Series = series_;
        mismatch.SourceWidth = Source.Width();
        mismatch.SourceHeight = Source.Height();
        mismatch.ScaleFactor = ScaleFactor;
        const TOverlap overlap = CheckedOverlap(Reference, Candidate);
        for (int y = 0; y < overlap.Height; ++y) {
            const std::uint8_t* referenceRow = Reference.ScanLine(y);
            const std::uint8_t* candidateRow = Candidate.ScanLine(y);
            for (int x = 0; x < overlap.Width; ++x)
                if (!SameColour(referenceRow + x * 4, candidateRow + x * 4)) {
                    mismatch.Column = x;
                    mismatch.Row = y;
                    mismatch.Reference = TripleAt(referenceRow + x * 4);
                    mismatch.Candidate = TripleAt(candidateRow + x * 4);
                    gMismatchObserver(mismatch);
                    return;
                }
        }
    }

private:
    const char* series_;
    bool reported_ = false;
};

std::string Channels(const TBGRTriple& Pixel)
{
    return "blue " + std::to_string(Pixel[0]) + " green " + std::to_string(Pixel[1]) + " red " +
           std::to_string(Pixel[2]);
}

// "1 x 2.5 = 2.5 is a tie, which rounds to the even 2" when Count x Factor, formed as the
// reference forms it, lies exactly halfway between two integers; empty otherwise.
std::string TieOf(const std::string& Count, long double Product, float Factor)
{
    const long double below = std::floor(Product);
    if (Product - below != 0.5L)
        return {};
    return Count + " x " + FormatShortest(Factor) + " = " + std::to_string(static_cast<long long>(below)) +
           ".5 is a tie, which rounds to the even " + std::to_string(numerics::Round(Product));
}

// The rounding ties behind the sample point and box of result pixel (Column, Row): where the
// rule of halves decides which source pixel or box a result pixel takes.
std::vector<std::string> RoundingTies(const TValidationMismatch& Mismatch)
{
    const long double factor = Mismatch.ScaleFactor;
    if (Mismatch.SourceWidth < 1 || Mismatch.SourceHeight < 1)
        return {};
    std::vector<std::string> ties;
    const long double columnProduct = Mismatch.Column * factor;
    const long double rowProduct = Mismatch.Row * factor;
    if (std::string tie = TieOf(std::to_string(Mismatch.Column), columnProduct, Mismatch.ScaleFactor); !tie.empty())
        ties.push_back("sample column " + tie);
    if (std::string tie = TieOf(std::to_string(Mismatch.Row), rowProduct, Mismatch.ScaleFactor); !tie.empty())
        ties.push_back("sample row " + tie);
    // The half-width only matters where the pixel is a box average.
    const std::int64_t sampleColumn = std::min<std::int64_t>(numerics::Round(columnProduct), Mismatch.SourceWidth - 1);
    const std::int64_t sampleRow = std::min<std::int64_t>(numerics::Round(rowProduct), Mismatch.SourceHeight - 1);
    const bool interior = sampleRow > 1 && sampleColumn > 1 && sampleRow < Mismatch.SourceHeight - 2 &&
                          sampleColumn < Mismatch.SourceWidth - 2;
    if (interior)
        if (std::string tie = TieOf("0.5", 0.5L * factor, Mismatch.ScaleFactor); !tie.empty())
            ties.push_back("box half-width " + tie);
    return ties;
}

}  // namespace

std::uint32_t BitmapDifference(const TBitmap& A, const TBitmap& B)
{
    const TOverlap overlap = CheckedOverlap(A, B);
    std::uint32_t difference = 0;  // wraps modulo 2^32 by design
    for (int y = 0; y < overlap.Height; ++y) {
        const std::uint8_t* rowA = A.ScanLine(y);
        const std::uint8_t* rowB = B.ScanLine(y);
        for (int x = 0; x < overlap.Width; ++x) {
            const std::uint8_t* pixelA = rowA + x * 4;
            const std::uint8_t* pixelB = rowB + x * 4;
            difference += AbsoluteDifference(pixelB[2], pixelA[2]) + AbsoluteDifference(pixelB[1], pixelA[1]) +
                          AbsoluteDifference(pixelB[0], pixelA[0]);
        }
    }
    return difference;
}

// Looks for a differing byte rather than testing BitmapDifference for 0: the wrapping sum
// reaches 0 again for large enough bitmaps, and a difference must never read as equality.
// For every bitmap whose sum cannot wrap the answer is the same, and it stops at the first
// difference.
bool BitmapsEqual(const TBitmap& A, const TBitmap& B)
{
    const TOverlap overlap = CheckedOverlap(A, B);
    for (int y = 0; y < overlap.Height; ++y) {
        const std::uint8_t* rowA = A.ScanLine(y);
        const std::uint8_t* rowB = B.ScanLine(y);
        for (int x = 0; x < overlap.Width; ++x)
            if (!SameColour(rowA + x * 4, rowB + x * 4))
                return false;
    }
    return true;
}

std::uint32_t RandomBelow(std::uint32_t N)
{
    gRandomState = gRandomState * 134775813u + 1u;
    return std::uint32_t((std::uint64_t(gRandomState) * N) >> 32);
}

void ResetRandomState(std::uint32_t State)
{
    gRandomState = State;
}

std::uint32_t RandomState()
{
    return gRandomState;
}

bool TestUnitScale()
{
    auto source = NewPf32bitBitmap();
    Resize(*source, 1, 1);
    source->Canvas.SetPixels(0, 0, TripleToColor({1, 2, 3}));
    const auto result = RunCandidate(*source, 1.0f);
    const bool equal = BitmapsEqual(*source, *result);
    if (!equal)
        TMismatchReporter("TestUnitScale").Report(*source, 1.0f, *source, *result);
    return equal;
}

bool TestConstantColor()
{
    constexpr float kFactor = 2.0f;
    const TColor colour = TripleToColor({7, 11, 13});
    TMismatchReporter reporter("TestConstantColor");
    auto referenceSource = NewPf32bitBitmap();
    auto candidateSource = NewPf32bitBitmap();
    bool passed = true;
    for (int height = 2; height < 27; ++height)
        for (int width = 2; width < 39; ++width) {
            Resize(*referenceSource, width, height);
            Resize(*candidateSource, width, height);
            FillWithColour(*referenceSource, colour);
            FillWithColour(*candidateSource, colour);
            const auto expected = ScaleDownJVXPas1(*referenceSource, kFactor);
            const auto candidate = RunCandidate(*candidateSource, kFactor);
            if (!BitmapsEqual(*expected, *candidate)) {
                passed = false;
                reporter.Report(*candidateSource, kFactor, *expected, *candidate);
                break;  // on to the next height
            }
        }
    return passed;
}

bool TestSmallRandom()
{
    constexpr float kFactor = 2.7f;
    TMismatchReporter reporter("TestSmallRandom");
    auto source = NewPf32bitBitmap();
    bool passed = true;
    for (int height = 2; height < 10; ++height)
        for (int width = 2; width < 10; ++width) {
            Resize(*source, width, height);
            FillWithRandomPixels(*source);
            const auto expected = ScaleDownJVXPas1(*source, kFactor);
            const auto candidate = RunCandidate(*source, kFactor);
            if (!BitmapsEqual(*expected, *candidate)) {
                passed = false;
                reporter.Report(*source, kFactor, *expected, *candidate);
                break;  // on to the next height
            }
        }
    return passed;
}

namespace validation_detail {

std::string FactorSweepMessageText(int Height, int Width)
{
    return "Help me ;-) Height: " + std::to_string(Height) + " Width: " + std::to_string(Width);
}

bool FactorSweep(TScaleDownFunction Reference)
{
    // 1.1 held in extended precision and every product rounded to single: with 1.1 in single
    // precision the eighth factor would come out one unit higher.
    constexpr long double kFactorStep = 1.1L;
    TMismatchReporter reporter("TestFactorSweep");
    auto source = NewPf32bitBitmap();
    // Empty until the reference first succeeds; an empty bitmap compares equal to anything.
    std::unique_ptr<TBitmap> expected = NewPf32bitBitmap();
    bool passed = true;
    for (int height = 10; height < 50; ++height)
        for (int width = 10; width < 50; ++width)
            for (float factor = 1.0f; factor < 2.0f; factor = numerics::ToSingle(factor * kFactorStep)) {
                Resize(*source, width, height);
                FillWithRandomPixels(*source);
                // A failing reference is shown, not passed on: the candidate is then compared
                // with the last reference result that did succeed.
                try {
                    expected = Reference(*source, factor);
                } catch (const std::exception&) {
                    if (gFactorSweepMessageHook)
                        gFactorSweepMessageHook("Exception", FactorSweepMessageText(height, width));
                }
                const auto candidate = RunCandidate(*source, factor);
                if (!BitmapsEqual(*expected, *candidate)) {
                    passed = false;
                    reporter.Report(*source, factor, *expected, *candidate);
                    break;  // on to the next width
                }
            }
    return passed;
}

}  // namespace validation_detail

bool TestFactorSweep()
{
    return validation_detail::FactorSweep(&ScaleDownJVXPas1);
}

void SetFactorSweepMessageHook(TMessageBoxHook Hook)
{
    gFactorSweepMessageHook = std::move(Hook);
}

TMismatchObserver SetMismatchObserver(TMismatchObserver Observer)
{
    return std::exchange(gMismatchObserver, std::move(Observer));
}

void NotifyMismatch(const TValidationMismatch& Mismatch)
{
    if (gMismatchObserver)
        gMismatchObserver(Mismatch);
}

void ShowFactorSweepMessage(const std::string& Caption, const std::string& Text)
{
    if (gFactorSweepMessageHook)
        gFactorSweepMessageHook(Caption, Text);
}

std::string DescribeValidationMismatch(const TValidationMismatch& Mismatch)
{
    std::string text = Mismatch.Series + ": source " + std::to_string(Mismatch.SourceWidth) + "x" +
                       std::to_string(Mismatch.SourceHeight) + ", factor " + FormatShortest(Mismatch.ScaleFactor);
    if (!Mismatch.Layout.empty())
        text += ", " + Mismatch.Layout;
    if (!Mismatch.Content.empty())
        text += ", " + Mismatch.Content;
    if (!Mismatch.ReferenceOutcome.empty() || !Mismatch.CandidateOutcome.empty())
        return text + ": the reference " + Mismatch.ReferenceOutcome + ", the candidate " + Mismatch.CandidateOutcome;
    text += ", first difference at column " + std::to_string(Mismatch.Column) + ", row " +
            std::to_string(Mismatch.Row) + ": reference " + Channels(Mismatch.Reference) + ", candidate " +
            (Mismatch.LeftUnwritten ? std::string("left it unwritten") : Channels(Mismatch.Candidate));
    if (const std::string ties = DescribeRoundingTies(Mismatch.Column, Mismatch.Row, Mismatch.SourceWidth,
                                                      Mismatch.SourceHeight, Mismatch.ScaleFactor);
        !ties.empty())
        text += " (" + ties + ")";
    return text;
}

std::string DescribeRoundingTies(int Column, int Row, int SourceWidth, int SourceHeight, float ScaleFactor)
{
    TValidationMismatch pixel;
    pixel.Column = Column;
    pixel.Row = Row;
    pixel.SourceWidth = SourceWidth;
    pixel.SourceHeight = SourceHeight;
    pixel.ScaleFactor = ScaleFactor;
    std::string text;
    for (const std::string& tie : RoundingTies(pixel)) text += (text.empty() ? "" : "; ") + tie;
    return text;
}
