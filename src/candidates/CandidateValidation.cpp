#include "candidates/CandidateValidation.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

#include "benchmark/Benchmark.h"
#include "candidates/CandidateHost.h"
#include "candidates/HostProtocol.h"
#include "platform/Exception.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "text/Format.h"
#include "validation/PhotoLike.h"
#include "validation/RandomPicture.h"
#include "validation/Validation.h"

namespace {

constexpr const char* kSeriesNames[kCandidateSeriesCount] = {
    "TestUnitScale", "TestConstantColor", "TestSmallRandom", "TestFactorSweep", "TestBenchmarkSizes", "TestLayouts",
};

struct TCase {
    int Width;
    int Height;
    float ScaleFactor;
    EHostContent Content;
    std::uint32_t Seed;
};

// What one call did: a result, or the message it refused the bitmap with.
struct TCallOutcome {
    std::unique_ptr<TBitmap> Result;
    std::string Refusal;
};

std::unique_ptr<TBitmap> DrawSource(const TCase& Case)
{
    if (Case.Content == EHostContent::PhotoLike)
        return MakePhotoLikeBitmap(Case.Width, Case.Height, Case.Seed);
    auto source = std::make_unique<TBitmap>();
    source->SetPixelFormat(pf32bit);
    source->SetHeight(Case.Height);
    source->SetWidth(Case.Width);
    DrawRandomPicture(*source, Case.Seed);
    return source;
}

TCallOutcome RunReference(const TBitmap& Source, float ScaleFactor)
{
    try {
        return {ScaleDownJVXPas1(Source, ScaleFactor), {}};
    } catch (const Exception& error) {
        return {nullptr, error.Message()};
    }
}

// The candidate's own failure is an outcome to compare; what the guarded call found it doing
// (ECandidateFault) is its fault and passes on.
TCallOutcome RunCandidate(const TCandidate& Candidate, const TBitmap& Source, float ScaleFactor,
                          const TCallLayout& Layout)
{
    try {
        return {CallCandidate(Candidate, Source, ScaleFactor, Layout), {}};
    } catch (const ECandidateFault&) {
        throw;
    } catch (const Exception& error) {
        return {nullptr, error.Message()};
    }
}

std::string OutcomeText(const TCallOutcome& Outcome)
{
    return Outcome.Result ? "returns a result" : "refuses it with \"" + Outcome.Refusal + "\"";
}

// True when the candidate's outcome is the reference's; otherwise tells the observer where it
// first departs from it.
bool Agrees(const char* Series, const TCase& Case, const TCallLayout& Layout, const TCallOutcome& Reference,
            const TCallOutcome& Candidate)
{
    TValidationMismatch mismatch;
    mismatch.Series = Series;
    mismatch.SourceWidth = Case.Width;
    mismatch.SourceHeight = Case.Height;
    mismatch.ScaleFactor = Case.ScaleFactor;
    mismatch.Layout = DescribeLayout(Layout);
    mismatch.Content = DescribeCallContent(std::uint32_t(Case.Content), Case.Seed);
    if (!Reference.Result || !Candidate.Result) {
        if (!Reference.Result && !Candidate.Result && Reference.Refusal == Candidate.Refusal)
            return true;
        mismatch.ReferenceOutcome = OutcomeText(Reference);
        mismatch.CandidateOutcome = OutcomeText(Candidate);
        NotifyMismatch(mismatch);
        return false;
    }
    // Both results have the output size: the host made the candidate's.
    const TBitmap& expected = *Reference.Result;
    const TBitmap& actual = *Candidate.Result;
    for (int row = 0; row < expected.Height(); ++row) {
        const std::uint8_t* expectedRow = expected.ScanLine(row);
        const std::uint8_t* actualRow = actual.ScanLine(row);
        for (int col = 0; col < expected.Width(); ++col) {
            const std::uint8_t* want = expectedRow + col * 4;
            const std::uint8_t* got = actualRow + col * 4;
            if (want[0] == got[0] && want[1] == got[1] && want[2] == got[2])
                continue;
            mismatch.Column = col;
            mismatch.Row = row;
            mismatch.Reference = {want[0], want[1], want[2]};
            mismatch.Candidate = {got[0], got[1], got[2]};
            mismatch.LeftUnwritten = WasLeftUnwritten(col, row, mismatch.Candidate);
            NotifyMismatch(mismatch);
            return false;
        }
    }
    return true;
}

// Every layout the header allows, the bitmaps' own first, so that a fault of the candidate's
// that has nothing to do with layouts is shown in the layout it is timed in. Index varies the
// paddings from case to case.
std::vector<TCallLayout> AllLayouts(std::uint32_t Index)
{
    std::vector<TCallLayout> layouts;
    for (const bool padded : {false, true})
        for (const bool topDown : {false, true})
            for (const bool againstLowerGuard : {false, true}) {
                TCallLayout layout;
                layout.TopDown = topDown;
                layout.AgainstLowerGuard = againstLowerGuard;
                if (padded) {
                    const std::uint32_t step = Index * 4 + std::uint32_t(layouts.size());
                    layout.SourcePadding = PaddingOf(step);
                    layout.ResultPadding = PaddingOf(step + 1 + step % 7);
                }
                layouts.push_back(layout);
            }
    return layouts;
}

bool CheckCase(const TCandidate& Candidate, const char* Series, const TCase& Case,
               const std::vector<TCallLayout>& Layouts)
{
    const std::unique_ptr<TBitmap> source = DrawSource(Case);
    const TCallOutcome reference = RunReference(*source, Case.ScaleFactor);
    const TRecordedContent recorded(std::uint32_t(Case.Content), Case.Seed);
    for (const TCallLayout& layout : Layouts)
        if (!Agrees(Series, Case, layout, reference, RunCandidate(Candidate, *source, Case.ScaleFactor, layout)))
            return false;
    return true;
}

}  // namespace

const char* CandidateSeriesName(std::uint32_t Number)
{
    return Number >= 1 && Number <= kCandidateSeriesCount ? kSeriesNames[Number - 1] : nullptr;
}

std::string DescribeCallContent(std::uint32_t Content, std::uint32_t Seed)
{
    switch (EHostContent(Content)) {
        case EHostContent::Random:
            return "random content of seed " + std::to_string(Seed);
        case EHostContent::PhotoLike:
            return "photo-like content of seed " + std::to_string(Seed);
        case EHostContent::Series:
            break;
    }
    return {};
}

bool TestBenchmarkSizes(const TCandidate& Candidate)
{
    // As the candidate is timed: the bitmaps' own layout.
    const std::vector<TCallLayout> asTimed{kBitmapLayout};
    std::uint32_t seed = 1;
    for (const TBenchmarkBitmap& bitmap : kBenchmarkSet) {
        for (const EHostContent content : {EHostContent::Random, EHostContent::PhotoLike})
            if (!CheckCase(Candidate, "TestBenchmarkSizes",
                           {bitmap.Width, bitmap.Height, bitmap.ScaleFactor, content, seed}, asTimed))
                return false;
        ++seed;
    }
    return true;
}

bool TestLayouts(const TCandidate& Candidate)
{
    constexpr EHostContent kRandom = EHostContent::Random;
    constexpr EHostContent kPhoto = EHostContent::PhotoLike;
    // One row and one column; sample points on ties (x.5 factors); box half-widths on ties
    // (3.0, 5.0, 7.0); a box that would pass the last row, and one the last column, where the
    // reference refuses with its message; and pictures large enough for a path of their own.
    const TCase cases[] = {
        {1, 1, 1.0f, kRandom, 101},   {41, 1, 1.0f, kRandom, 102},   {57, 1, 1.5f, kRandom, 103},
        {64, 2, 2.0f, kRandom, 104},  {1, 37, 1.5f, kRandom, 105},   {37, 23, 2.5f, kRandom, 106},
        {29, 31, 1.5f, kRandom, 107}, {45, 38, 3.5f, kRandom, 108},  {61, 47, 3.0f, kRandom, 109},
        {83, 66, 5.0f, kPhoto, 110},  {60, 9, 6.0f, kRandom, 111},   {9, 60, 6.0f, kRandom, 112},
        {131, 97, 7.0f, kPhoto, 113}, {240, 160, 2.5f, kPhoto, 114}, {300, 211, 4.5f, kPhoto, 115},
    };
    std::uint32_t index = 0;
    for (const TCase& layoutCase : cases)
        if (!CheckCase(Candidate, "TestLayouts", layoutCase, AllLayouts(index++)))
            return false;
    return true;
}

namespace {

std::string Channels(const std::uint8_t* Pixel)
{
    return "blue " + std::to_string(Pixel[0]) + " green " + std::to_string(Pixel[1]) + " red " +
           std::to_string(Pixel[2]);
}

// The reference's results on the benchmark set, made once per process: its bitmaps are always
// the same white ones, and the reference is slow.
const TBitmap& ReferenceResult(std::size_t Bitmap, const TBitmap& Source)
{
    static std::array<std::unique_ptr<TBitmap>, kBenchmarkSet.size()> results;
    if (!results[Bitmap])
        results[Bitmap] = ScaleDownJVXPas1(Source, kBenchmarkSet[Bitmap].ScaleFactor);
    return *results[Bitmap];
}

}  // namespace

std::string TimedResultsDifference(const TScaleDownEntry& Entry, std::span<const std::unique_ptr<TBitmap>> Sources,
                                   std::span<const std::unique_ptr<TBitmap>> Results)
{
    const bool exact = Entry.Exactness == TExactness::Exact;
    const std::string name(Entry.Name);
    // An inexact implementation's own results, once per bitmap: both passes of a run scale the
    // same bitmaps.
    std::array<std::unique_ptr<TBitmap>, kBenchmarkSet.size()> own;
    for (std::size_t call = 0; call < Results.size(); ++call) {
        const std::size_t bitmap = call % kBenchmarkSet.size();
        const TBitmap& source = *Sources[bitmap];
        const TBenchmarkBitmap& set = kBenchmarkSet[bitmap];
        const std::string where = " on bitmap " + std::to_string(bitmap + 1) + " (" + std::to_string(set.Width) +
                                  " x " + std::to_string(set.Height) + " at factor " + FormatShortest(set.ScaleFactor) +
                                  ")";
        if (!exact && !own[bitmap])
            own[bitmap] = Entry.Function(source, set.ScaleFactor);
        const TBitmap& expected = exact ? ReferenceResult(bitmap, source) : *own[bitmap];
        // What the results are held to, and the two pixels' labels.
        const std::string expectedResults = exact ? "ScaleDownJVXPas1's" : "its results outside it";
        const std::string expectedLabel = exact ? "ScaleDownJVXPas1" : "outside";
        const std::string actualLabel = exact ? name : "timed";
        const TBitmap* actual = Results[call].get();
        if (!actual)
            return "its timed run returned no bitmap" + where;
        if (actual->Width() != expected.Width() || actual->Height() != expected.Height())
            return "its result of the timed run" + where + " is " + std::to_string(actual->Width()) + " x " +
                   std::to_string(actual->Height()) + ", not " + std::to_string(expected.Width()) + " x " +
                   std::to_string(expected.Height());
        for (int row = 0; row < expected.Height(); ++row) {
            const std::uint8_t* want = expected.ScanLine(row);
            const std::uint8_t* got = actual->ScanLine(row);
            for (int col = 0; col < expected.Width(); ++col, want += 4, got += 4)
                if (want[0] != got[0] || want[1] != got[1] || want[2] != got[2])
                    return "its results of the timed run differ from " + expectedResults + where +
                           ": first difference at column " + std::to_string(col) + ", row " + std::to_string(row) +
                           ": " + expectedLabel + " " + Channels(want) + ", " + actualLabel + " " + Channels(got);
        }
    }
    return {};
}
