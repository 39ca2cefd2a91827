#pragma once

// A candidate's validation, in its host: the four series every implementation meets, then two
// that a candidate of one's own needs beyond them. The four look at sources up to 49 x 49, at
// factors below 2.7 and in the bitmaps' own layout only, where a mistake real code makes (halves
// rounded up, a threaded path for large pictures that loses rows, rows addressed without
// row_step) passes unseen. So a candidate also meets:
//
//   TestBenchmarkSizes  the seven sizes and factors it is timed on, each with random and with
//                       photo-like content (white, as the timed runs see it, hides most faults);
//   TestLayouts         sources from one row to a few hundred pixels, at factors whose sample
//                       points and box half-widths fall on rounding ties and where the reference
//                       refuses the bitmap, each handed in every layout the header allows.
//
// Both compare blue, green and red byte for byte with the reference; where the reference refuses
// a bitmap, the candidate must refuse it with the same message. Every call is guarded, and its
// result starts with a fill of its own, so that a pixel left unwritten is named as such.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/Bitmap.h"
#include "scaledown/Registry.h"

struct TCandidate;

// The series of a candidate's validation, in their order: the four, then the two above.
inline constexpr std::uint32_t kCandidateSeriesCount = 6;
// Series Number's name (from 1), or nullptr for a number no series has.
const char* CandidateSeriesName(std::uint32_t Number);

// Each returns true when every comparison found the candidate's outcome equal to the
// reference's; the first mismatch of a failing series goes to the validation's mismatch observer
// (NotifyMismatch), with the layout and the content named. Pass on what the candidate's calls
// raise as its faults (ECandidateFault: a crash is the host's end, with the case in its
// record), and the candidate's own failure where the reference has none as a mismatch.
bool TestBenchmarkSizes(const TCandidate& Candidate);
bool TestLayouts(const TCandidate& Candidate);

// "photo-like content of seed 3" for a source drawn from a seed (Content an EHostContent), empty
// for a series' own pixels.
std::string DescribeCallContent(std::uint32_t Content, std::uint32_t Seed);

// Where the results of a timed run of Entry (RunBenchmark's check: the benchmark set's bitmaps
// and the run's results in calling order) differ from what they must be: the reference's on the
// same bitmaps, or for an inexact implementation (the block average, which differs from the
// reference by design) its own, computed outside the run. "its results of the timed run differ
// from ScaleDownJVXPas1's on bitmap 3 (723 x 398 at factor 3.14159): first difference at column
// 5, row 7: ...", or empty when they agree. Runs outside the timed interval, in the process that
// timed it.
std::string TimedResultsDifference(const TScaleDownEntry& Entry, std::span<const std::unique_ptr<TBitmap>> Sources,
                                   std::span<const std::unique_ptr<TBitmap>> Results);
