/*
 * Turns what one call did into a verdict: nothing when the outcome is correct, otherwise a
 * mismatch that says what differs. JudgeCall first checks that the source still holds its case,
 * then JudgeOutcome chooses between an exact comparison with the reference and the edge rule. Both
 * ways end in the same pixel scan, which stops at the first difference. The digest and the
 * rounding ties are added in JudgeCall, so a mismatch taken straight from JudgeOutcome has
 * neither.
 */
#include "deepvalidation/Judge.h"

#include <exception>

#include "deepvalidation/BoxModel.h"
#include "scaledown/ScaleDownContract.h"
#include "validation/Validation.h"

namespace {

std::string DescribeOutcome(const TOutcome& Outcome)
{
    // A fault's message already reads on from the implementation's name, as "crashed with ..."
    // does; one that starts with "no result" needs the verb, giving "gives no result after 1 s
    // ...".
    if (Outcome.Fault)  // "crashed with SIGSEGV while ...", "no result after 1 s while ..."
        return (Outcome.Message.starts_with("no result") ? "gives " : "") + Outcome.Message;
    if (Outcome.Raised)
        return "raises '" + Outcome.Message + "'";
    // Must come before the size is read, which dereferences the result.
    if (!Outcome.Result)
        return "returns no bitmap";
    const std::string size = std::to_string(Outcome.Result->Width()) + "x" + std::to_string(Outcome.Result->Height());
    if (Outcome.Result->PixelFormat() != pf32bit)
        return "returns a " + size + " bitmap that is not pf32bit";
    return "returns a " + size + " bitmap";
}

// HasPixel stays false, so DescribeMismatch words such a mismatch from the two phrases. Accepted
// is left empty where no edge rule took part.
TDeepMismatch OutcomeMismatch(const TOutcome& Reference, const TOutcome& Candidate, std::string Accepted = {})
{
    TDeepMismatch mismatch;
    mismatch.Reference = DescribeOutcome(Reference);
    mismatch.Candidate = DescribeOutcome(Candidate);
    mismatch.Accepted = std::move(Accepted);
    mismatch.Fault = Candidate.Fault;
    return mismatch;
}

// Holds what FirstPixelDifference takes for granted: a bitmap that exists, has four bytes a pixel
// and covers Width x Height. The null test has to stay ahead of the tests that dereference.
bool IsUsableResult(const TOutcome& Outcome, int Width, int Height)
{
    return !Outcome.Raised && Outcome.Result && Outcome.Result->PixelFormat() == pf32bit &&
           Outcome.Result->Width() == Width && Outcome.Result->Height() == Height;
}

// The first pixel, row by row from the top, whose blue, green or red differ from Expected's;
// pixels for which Skip says so are not compared.
template <class TExpected, class TSkip>
std::optional<TDeepMismatch> FirstPixelDifference(const TOutcome& Outcome, int Width, int Height, TExpected Expected,
                                                  TSkip Skip)
{
    const TBitmap& Candidate = *Outcome.Result;
    for (int row = 0; row < Height; ++row) {
        const std::uint8_t* candidateRow = Candidate.ScanLine(row);
        for (int col = 0; col < Width; ++col) {
            if (Skip(col, row))
                continue;
            const TBGRTriple expected = Expected(col, row);
            // Four bytes a pixel, so column 3 starts at byte 12. The fourth byte of a pixel is not
            // compared.
            const std::uint8_t* pixel = candidateRow + std::size_t(col) * 4;
            if (pixel[0] != expected[0] || pixel[1] != expected[1] || pixel[2] != expected[2]) {
                TDeepMismatch mismatch;
                mismatch.HasPixel = true;
                mismatch.Column = col;
                mismatch.Row = row;
                mismatch.ReferencePixel = expected;
                mismatch.CandidatePixel = {pixel[0], pixel[1], pixel[2]};
                // Unwritten may be empty, and calling an empty std::function throws, hence the
                // test before the call.
                mismatch.LeftUnwritten = Outcome.Unwritten && Outcome.Unwritten(col, row, mismatch.CandidatePixel);
                return mismatch;
            }
        }
    }
    return std::nullopt;
}

// The reference returned or raised something no rule makes room for: the candidate must do the
// same, byte for byte.
std::optional<TDeepMismatch> JudgeExactly(const TOutcome& Reference, const TOutcome& Candidate)
{
    if (Reference.Raised) {
        if (Candidate.Raised && Candidate.Message == Reference.Message)
            return std::nullopt;
        return OutcomeMismatch(Reference, Candidate);
    }
    // A reference that did not raise must hold a bitmap here, since its size is what the
    // candidate's is measured against.
    const int width = Reference.Result->Width();
    const int height = Reference.Result->Height();
    if (!IsUsableResult(Candidate, width, height))
        return OutcomeMismatch(Reference, Candidate);
    const TBitmap& expected = *Reference.Result;
    auto mismatch = FirstPixelDifference(
        Candidate, width, height,
        [&](int Col, int Row) {
            const std::uint8_t* pixel = expected.ScanLine(Row) + std::size_t(Col) * 4;
            return TBGRTriple{pixel[0], pixel[1], pixel[2]};
        },
        [](int, int) { return false; });
    if (mismatch) {
        mismatch->Reference = DescribeOutcome(Reference);
        mismatch->Candidate = DescribeOutcome(Candidate);
    }
    return mismatch;
}

// FNV-1a over what a call did: enough to tell two calls' outcomes apart, not a checksum anyone
// stores.
class TDigest {
public:
    void Add(const void* Bytes, std::size_t Count)
    {
        const auto* byte = static_cast<const std::uint8_t*>(Bytes);
        // Each byte is mixed into the value so far, so the order of the Add calls is part of the
        // digest. The unsigned product wraps, as the hash intends.
        for (std::size_t i = 0; i < Count; ++i) value_ = (value_ ^ byte[i]) * 0x100000001B3ull;
    }
    template <class T>
    void AddValue(const T& Value)
    {
        // Hashes the value's bytes in memory, which suits bool, int and enum values; a type with
        // padding or pointers could give equal outcomes different digests.
        Add(&Value, sizeof Value);
    }
    std::uint64_t Value() const { return value_; }

private:
    std::uint64_t value_ = 0xCBF29CE484222325ull;
};

std::uint64_t DigestOf(const TOutcome& Outcome, bool SourceChanged)
{
    TDigest digest;
    digest.AddValue(SourceChanged);
    digest.AddValue(Outcome.Fault);
    digest.AddValue(Outcome.Raised);
    digest.Add(Outcome.Message.data(), Outcome.Message.size());
    const TBitmap* result = Outcome.Result.get();
    digest.AddValue(result != nullptr);
    if (!result)
        return digest.Value();
    digest.AddValue(result->PixelFormat());
    digest.AddValue(result->Width());
    digest.AddValue(result->Height());
    // The loop below steps four bytes a pixel, so a bitmap of another format counts by its format
    // and size alone.
    if (result->PixelFormat() != pf32bit)
        return digest.Value();
    // The fill a pixel was left with differs from call to call: what stays is that it was left.
    constexpr std::uint8_t kUnwritten[4] = {0, 0, 0, 1};
    for (int row = 0; row < result->Height(); ++row) {
        const std::uint8_t* pixel = result->ScanLine(row);
        for (int col = 0; col < result->Width(); ++col, pixel += 4) {
            // An unwritten pixel adds 0,0,0,1, where a written black one adds just 0,0,0.
            if (Outcome.Unwritten && Outcome.Unwritten(col, row, {pixel[0], pixel[1], pixel[2]}))
                digest.Add(kUnwritten, 4);
            else
                digest.Add(pixel, 3);
        }
    }
    return digest.Value();
}

}  // namespace

// Whatever exception the call throws becomes a raised message. Fault and Unwritten keep their
// defaults, false and empty.
TOutcome RunScaleDown(TScaleDownFunction Function, const TBitmap& Source, float ScaleFactor)
{
    TOutcome outcome;
    try {
        outcome.Result = Function(Source, ScaleFactor);
    } catch (const std::exception& error) {
        outcome.Raised = true;
        outcome.Message = error.what();
    } catch (...) {
        outcome.Raised = true;
        outcome.Message = "(an exception that is not a std::exception)";
    }
    return outcome;
}

std::optional<TDeepMismatch> JudgeOutcome(const TDeepCase& Case, const TOutcome& Reference, const TOutcome& Candidate,
                                          const TEdgeRule& Rule)
{
    // Only these two messages of the reference bring in the edge rule; any other message, or a
    // result, must be matched exactly.
    const bool boxLeftSource = Reference.Raised && (Reference.Message == contract::kSrcRowOutOfRange ||
                                                    Reference.Message == contract::kSrcColOutOfRange);
    if (!boxLeftSource)
        return JudgeExactly(Reference, Candidate);

    // The model's pixels are needed only once a result is to be compared, so this call passes
    // false and the later one true.
    const TBoxModel geometry = ModelBoxAverage(Case, false);
    // The model finding no escaping box where the reference met one would be a fault of the
    // model; the exact comparison then still says what differs.
    if (!geometry.FirstEscape)
        return JudgeExactly(Reference, Candidate);
    // For example, with RowsByScanLine and a first escape past the last row, 'Scan line index out
    // of range' is accepted although the reference raised 'SrcRow out of range'.
    const unsigned accepted = Rule.Accepted(*geometry.FirstEscape);

    if (Candidate.Raised) {
        if (IsAcceptedMessage(accepted, Candidate.Message))
            return std::nullopt;
        return OutcomeMismatch(Reference, Candidate, DescribeAccepted(accepted));
    }
    // The first escape alone does not settle the second flag: with ColumnsOpen it may be past the
    // last column while a later box passes the last row, and then no result is accepted.
    const bool resultAccepted = (accepted & kReturnsResult) != 0 ||
                                ((accepted & kReturnsResultIfNoRowPassed) != 0 && !geometry.AnyBoxPastLastRow);
    // The reference raised and has no bitmap, so the expected size comes from the model.
    if (!resultAccepted || !IsUsableResult(Candidate, geometry.Width, geometry.Height))
        return OutcomeMismatch(Reference, Candidate, DescribeAccepted(accepted));

    const TBoxModel model = ModelBoxAverage(Case, true);
    // The model's pixels lie row by row: at width 3, column 1 of row 2 is entry 7. Pixels whose
    // box escapes are skipped, so they may hold anything.
    auto mismatch = FirstPixelDifference(
        Candidate, model.Width, model.Height,
        [&](int Col, int Row) { return model.Pixels[std::size_t(Row) * std::size_t(model.Width) + std::size_t(Col)]; },
        [&](int Col, int Row) { return model.Escaping(Col, Row); });
    if (mismatch) {
        mismatch->Reference = DescribeOutcome(Reference) + " (its box average where no box leaves the source)";
        mismatch->Candidate = DescribeOutcome(Candidate);
        mismatch->Accepted = DescribeAccepted(accepted);
    }
    return mismatch;
}

std::optional<TDeepMismatch> JudgeCall(const TDeepCase& Case, const TBitmap& Source, const TOutcome& Reference,
                                       const TOutcome& Outcome, const TEdgeRule& Rule)
{
    std::optional<TDeepMismatch> mismatch;
    // Checked first, so a call that wrote into its source fails even when its result is correct.
    if (!SourceMatchesCase(Source, Case)) {
        mismatch = OutcomeMismatch(Reference, Outcome);
        mismatch->SourceChanged = true;
    } else {
        mismatch = JudgeOutcome(Case, Reference, Outcome, Rule);
    }
    if (!mismatch)
        return mismatch;
    mismatch->OutcomeDigest = DigestOf(Outcome, mismatch->SourceChanged);
    // An unwritten pixel was not computed, so no rounding can explain it.
    if (mismatch->HasPixel && !mismatch->LeftUnwritten)
        mismatch->RoundingTies =
            DescribeRoundingTies(mismatch->Column, mismatch->Row, Case.Width, Case.Height, Case.ScaleFactor);
    return mismatch;
}

std::optional<TDeepMismatch> CheckCandidate(const TDeepCase& Case, const TBitmap& Source, const TOutcome& Reference,
                                            TScaleDownFunction Candidate, const TEdgeRule& Rule)
{
    // The call runs while the arguments are evaluated, so JudgeCall sees Source as the candidate
    // left it.
    return JudgeCall(Case, Source, Reference, RunScaleDown(Candidate, Source, Case.ScaleFactor), Rule);
}

std::string DescribeMismatch(const TDeepMismatch& Mismatch, std::string_view ReferenceName,
                             std::string_view CandidateName)
{
    const std::string reference(ReferenceName), candidate(CandidateName);
    if (Mismatch.SourceChanged)
        return candidate + " changes its source bitmap (and " + Mismatch.Candidate + ")";
    if (Mismatch.HasPixel) {
        const auto channels = [](const TBGRTriple& Pixel) {
            return "blue " + std::to_string(Pixel[0]) + " green " + std::to_string(Pixel[1]) + " red " +
                   std::to_string(Pixel[2]);
        };
        std::string text =
            "first difference at column " + std::to_string(Mismatch.Column) + ", row " + std::to_string(Mismatch.Row) +
            ": " + reference + " " + channels(Mismatch.ReferencePixel) + ", " + candidate +
            (Mismatch.LeftUnwritten ? std::string(" left it unwritten") : " " + channels(Mismatch.CandidatePixel));
        // Accepted is filled for a pixel only under the edge rule, where the reference raised; its
        // phrase then tells where the expected pixel comes from.
        if (!Mismatch.Accepted.empty())
            text += " (" + reference + " " + Mismatch.Reference + ")";
        if (!Mismatch.RoundingTies.empty())
            text += " (" + Mismatch.RoundingTies + ")";
        return text;
    }
    // Reads, for example, "ScaleDownJVXPas1 raises 'SrcRow out of range', X returns a 3x2 bitmap
    // (correct here: raising 'Scan line index out of range')".
    std::string text = reference + " " + Mismatch.Reference + ", " + candidate + " " + Mismatch.Candidate;
    if (!Mismatch.Accepted.empty())
        text += " (correct here: " + Mismatch.Accepted + ")";
    return text;
}
