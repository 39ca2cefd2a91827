#pragma once

// Bitmap comparison and the four validation series. Each series runs SelectedScaleDown (the
// candidate) against the reference ScaleDownJVXPas1 on generated sources and returns true only
// when every comparison found equal blue, green and red bytes.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/Bitmap.h"
#include "scaledown/ColorHelpers.h"

// Sum of |difference| of blue, green and red over the common top-left region, modulo 2^32.
// 0 when that region is empty, whatever the formats; otherwise raises Exception "Both bitmaps
// must be pf32bit" when either is not pf32bit. The fourth byte is not compared.
std::uint32_t BitmapDifference(const TBitmap& A, const TBitmap& B);
// True when no blue, green or red byte of the common region differs (so also when the region is
// empty); raises like BitmapDifference.
bool BitmapsEqual(const TBitmap& A, const TBitmap& B);

// The process-wide random source: state 0 at start, never reseeded by the program. A draw below
// N steps s = s * 134775813 + 1 (mod 2^32) and returns the upper half of s * N.
std::uint32_t RandomBelow(std::uint32_t N);
// Puts the state back (0 is the program's start state): for tests, and to carry on from the
// state a validation run in another process left.
void ResetRandomState(std::uint32_t State = 0);
// The state now.
std::uint32_t RandomState();

// Each series returns true when every comparison of SelectedScaleDown with its expected result
// found equal bitmaps. Exceptions of the candidate (and of the reference, except inside
// TestFactorSweep) pass out after the series' bitmaps are released; no bitmap leaves a series.
// An empty selection or a candidate returning no bitmap raises Exception.
bool TestUnitScale();      // 1 x 1 source at 1.0, compared with the source itself
bool TestConstantColor();  // uniform sources 2-38 x 2-26 at 2.0
bool TestSmallRandom();    // random sources 2-9 x 2-9 at 2.7
bool TestFactorSweep();    // random sources 10-49 x 10-49 at eight factors from 1.0 below 2.0

// Shown when the reference itself raises inside TestFactorSweep: caption "Exception", text
// "Help me ;-) Height: <h> Width: <w>". The call must not return before the user has closed the
// box (the windows show a modal box; the CLI prints to stderr). Without a hook nothing is shown.
using TMessageBoxHook = std::function<void(const std::string& Caption, const std::string& Text)>;
void SetFactorSweepMessageHook(TMessageBoxHook Hook);
// Shows Text through the hook set now, if any: for a message a series run in another process
// would have shown.
void ShowFactorSweepMessage(const std::string& Caption, const std::string& Text);

// Where a failing series first found a difference.
struct TValidationMismatch {
    std::string Series;  // "TestUnitScale", "TestConstantColor", ...
    int SourceWidth = 0;
    int SourceHeight = 0;
    float ScaleFactor = 0;
    int Column = 0;  // first differing pixel of the compared results, row by row from the top
    int Row = 0;
    TBGRTriple Reference{};  // for TestUnitScale: the source pixel
    TBGRTriple Candidate{};
    // The candidate left that pixel as its call found it: its blue, green and red are still the
    // fill its result started with (a candidate's results start filled with a pattern that
    // differs from call to call, so that an unwritten pixel cannot pass for a colour).
    bool LeftUnwritten = false;
    // How the candidate's rows lay in memory ("rows top-down, padded by 8 bytes"), where the
    // call was handed to it; empty for an implementation called on the bitmaps themselves.
    std::string Layout;
    // What the source held, where it was drawn from a seed of its own ("photo-like content of
    // seed 3"); empty for the four series' own sources.
    std::string Content;
    // Where the two did not both return a result, what each did ("returns a result", "refuses
    // it with \"SrcRow out of range\""); both empty for a pixel difference.
    std::string ReferenceOutcome;
    std::string CandidateOutcome;
};
// Receives the first mismatch of each failing series; none by default. Returns the observer it
// replaces, so that a caller can hand mismatches on and put it back.
using TMismatchObserver = std::function<void(const TValidationMismatch&)>;
TMismatchObserver SetMismatchObserver(TMismatchObserver Observer);
// Hands Mismatch to the observer set now, if any: for a mismatch found in another process.
void NotifyMismatch(const TValidationMismatch& Mismatch);

// The mismatch in one line, as validate --explain and the window's box give it: "TestSmallRandom:
// source 2x3, factor 2.7, first difference at column 0, row 0: reference blue 1 green 2 red 3,
// candidate blue 1 green 2 red 4", with the layout and content where they are known, "candidate
// left it unwritten" for an unwritten pixel, and where the differing pixel's sample point or box
// half-width is a rounding tie, what the tie rounds to ("(sample column 1 x 2.5 = 2.5 is a tie,
// which rounds to the even 2)"), the commonest mistake in a candidate of one's own.
std::string DescribeValidationMismatch(const TValidationMismatch& Mismatch);
// The rounding ties behind result pixel (Column, Row) of a SourceWidth x SourceHeight source at
// ScaleFactor, as DescribeValidationMismatch names them ("sample column 1 x 2.5 = 2.5 is a tie,
// which rounds to the even 2", "; " between two); empty when there is none.
std::string DescribeRoundingTies(int Column, int Row, int SourceWidth, int SourceHeight, float ScaleFactor);
