#pragma once

// Running one implementation on one case and judging its outcome against the reference's.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "deepvalidation/DeepCase.h"
#include "deepvalidation/EdgeRules.h"
#include "platform/Bitmap.h"
#include "scaledown/ColorHelpers.h"
#include "scaledown/ScaleDown.h"

// Whether pixel (Column, Row) of a call's result, whose blue, green and red are Pixel, still
// holds the fill the result started with.
using TUnwrittenTest = std::function<bool(int Column, int Row, const TBGRTriple& Pixel)>;

// What one call did: returned a bitmap (possibly none at all, which is a fault of its own) or
// raised a message.
struct TOutcome {
    std::unique_ptr<TBitmap> Result;
    bool Raised = false;
    std::string Message;
    // The call broke the rules in a way its process saw (a crash, a hang, an exit, a write past
    // its result): Message says what it did ("crashed with SIGSEGV while scaling ..."), and the
    // process it ran in may be gone.
    bool Fault = false;
    // For a result that started with a fill (a candidate's, handed to it by its host): which of
    // its pixels the call left as it found them. Empty for a result made by the implementation.
    TUnwrittenTest Unwritten;
};

// Calls Function and catches whatever it raises; never throws.
TOutcome RunScaleDown(TScaleDownFunction Function, const TBitmap& Source, float ScaleFactor);

// Why a candidate's outcome is not one of the correct ones.
struct TDeepMismatch {
    std::string Reference;  // what the reference did: "raises '...'", "returns a 3x2 bitmap"
    std::string Candidate;  // what the candidate did, in the same words
    // Where a box leaves the source, so that the edge rule decides: what the rule accepts there,
    // in the words of DescribeAccepted ("raising 'Scan line index out of range'"). Empty where
    // the outcome is judged exactly against the reference's.
    std::string Accepted;
    bool HasPixel = false;  // both gave a result of one size, and this pixel differs first
    int Column = 0;
    int Row = 0;
    TBGRTriple ReferencePixel{};
    TBGRTriple CandidatePixel{};
    bool SourceChanged = false;  // the candidate wrote into its source
    bool LeftUnwritten = false;  // the differing pixel still holds the fill its result started with
    bool Fault = false;          // the candidate's call was a fault (TOutcome::Fault)
    // For a pixel the candidate computed: the rounding ties behind it, which a mistake in
    // rounding meets first (DescribeRoundingTies); empty where there are none.
    std::string RoundingTies;
    // What the candidate did, as one number: its message, or its result's size and every blue,
    // green and red byte (a pixel left unwritten counts as that, whatever fill it kept). Two
    // calls that did the same have the same digest.
    std::uint64_t OutcomeDigest = 0;
};

// Judges Candidate's outcome on Case against the reference's. Blue, green and red must be equal
// (over the reference's whole result, whose size the candidate must have), or both must raise
// the same message, except where a box reaches outside the source: there Rule decides. Returns
// nothing when the outcome is correct.
std::optional<TDeepMismatch> JudgeOutcome(const TDeepCase& Case, const TOutcome& Reference, const TOutcome& Candidate,
                                          const TEdgeRule& Rule);

// Judges what one call on Source (which held Case before the call) did: JudgeOutcome, and a
// failure of its own when the call changed its source. Fills in the mismatch's digest.
std::optional<TDeepMismatch> JudgeCall(const TDeepCase& Case, const TBitmap& Source, const TOutcome& Reference,
                                       const TOutcome& Outcome, const TEdgeRule& Rule);

// Runs Candidate on Source (which holds Case) and judges the call (JudgeCall). Source is left as
// the candidate left it: when the mismatch says SourceChanged, the caller rebuilds it before
// the next call.
std::optional<TDeepMismatch> CheckCandidate(const TDeepCase& Case, const TBitmap& Source, const TOutcome& Reference,
                                            TScaleDownFunction Candidate, const TEdgeRule& Rule);

// One phrase: "first difference at column 3, row 0: ScaleDownJVXPas1 blue 1 green 2 red 3,
// ScaleDownJVXPas5 blue 0 green 2 red 3", or "ScaleDownJVXPas1 raises '...', X returns ...".
std::string DescribeMismatch(const TDeepMismatch& Mismatch, std::string_view ReferenceName,
                             std::string_view CandidateName);
