// A candidate's validation beyond the four series, in its host: each mistake a candidate of
// one's own makes is found, in the series meant for it, with the message that names it; an
// exact candidate passes. And the comparison of a timed run's results.

#include <chrono>
#include <optional>
#include <vector>

#include "CandidateTesting.h"
#include "benchmark/Benchmark.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/CandidateValidation.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "scaledown/ScaleDownWQZUnit.h"

using namespace std::chrono_literals;

namespace {

struct TValidated {
    bool Passed = false;
    std::string Fault;  // what the host found the candidate doing, if anything
    std::optional<TValidationMismatch> Mismatch;
};

TValidated ValidateFixture(TCandidate& Candidate)
{
    TValidated outcome;
    SetMismatchObserver([&](const TValidationMismatch& Mismatch) { outcome.Mismatch = Mismatch; });
    try {
        outcome.Passed = ValidateInHost(Candidate, TSandboxOptions{120s, {}});
    } catch (const ECandidateFault& fault) {
        outcome.Fault = fault.what();
    }
    SetMismatchObserver({});
    return outcome;
}

}  // namespace

class CandidateValidationTest : public CandidateTest {};

TEST_F(CandidateValidationTest, AnExactCandidatePassesEveryCheck)
{
    for (const char* file : {FIXTURE_CORRECT, EXAMPLE_CANDIDATE, FIXTURE_BOX_AVERAGE_PORTABLE}) {
        SCOPED_TRACE(file);
        const TValidated outcome = ValidateFixture(Load(file));
        EXPECT_TRUE(outcome.Passed) << outcome.Fault
                                    << (outcome.Mismatch ? DescribeValidationMismatch(*outcome.Mismatch) : "");
        ForgetCandidates();  // the two builds of the example share its name
    }
}

// Each passes the four series, as it passed them before these checks existed, and fails here.
TEST_F(CandidateValidationTest, EachMistakeIsFoundWhereItShowsAndNamed)
{
    const struct {
        const char* File;
        const char* Series;
        const char* Description;  // what DescribeValidationMismatch says, from the series on
    } cases[] = {
        {FIXTURE_ROUND_HALF_UP, "TestLayouts",
         "TestLayouts: source 57x1, factor 1.5, rows bottom-up, random content of seed 103, first difference at "
         "column 3, row 0: reference blue 186 green 37 red 72, candidate blue 216 green 156 red 83 (sample column 3 x "
         "1.5 = 4.5 is a tie, which rounds to the even 4)"},
        {FIXTURE_THREADED_ROWS, "TestBenchmarkSizes",
         "TestBenchmarkSizes: source 723x398, factor 3.1415927, rows bottom-up, random content of seed 3, first "
         "difference at column 0, row 124: reference blue 61 green 177 red 186, candidate left it unwritten"},
        {FIXTURE_CLAMPS_BOXES, "TestLayouts",
         "TestLayouts: source 60x9, factor 6, rows bottom-up, random content of seed 111: the reference refuses it "
         "with \"SrcRow out of range\", the candidate returns a result"},
        {FIXTURE_UNWRITTEN, "TestConstantColor",
         "TestConstantColor: source 3x2, factor 2, rows bottom-up, first difference at column 1, row 0: reference "
         "blue 7 green 11 red 13, candidate left it unwritten"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TValidated outcome = ValidateFixture(Load(c.File));
        EXPECT_FALSE(outcome.Passed);
        EXPECT_EQ(outcome.Fault, "");
        ASSERT_TRUE(outcome.Mismatch);
        EXPECT_EQ(outcome.Mismatch->Series, c.Series);
        EXPECT_EQ(DescribeValidationMismatch(*outcome.Mismatch), c.Description);
    }
}

TEST_F(CandidateValidationTest, AFaultNamesItsSeriesCaseAndLayout)
{
    const struct {
        const char* File;
        const char* Fault;
    } cases[] = {
        // Its rows as the tool's bitmaps lie: top-down, each row it writes lies below the result.
        {FIXTURE_IGNORES_ROW_STEP,
         "wrote past its result in TestLayouts while scaling a 1 x 37 bitmap at factor 1.5, rows top-down, random "
         "content of seed 105"},
        {FIXTURE_RETURNS_2,
         "returned 2, which is neither SCALEDOWN_OK (0) nor SCALEDOWN_FAILED (1) in TestUnitScale while scaling a 1 x "
         "1 bitmap at factor 1, rows bottom-up"},
        // A write past the result from a thread of the candidate's own is named as such.
        {FIXTURE_THREAD_PAST_END,
         "wrote past its result in TestUnitScale while scaling a 1 x 1 bitmap at factor 1, rows bottom-up (in a "
         "thread of its own)"},
        // A crash that the four series' small sources never reach: the case it was on, its
        // content and seed.
        {FIXTURE_CRASH_WIDE,
         "crashed with SIGSEGV in TestBenchmarkSizes while scaling a 1024 x 768 bitmap at factor 3, rows bottom-up, "
         "random content of seed 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TValidated outcome = ValidateFixture(Load(c.File));
        EXPECT_FALSE(outcome.Passed);
        EXPECT_EQ(outcome.Fault, c.Fault);
    }
}

namespace {

// The benchmark set, white, as a timed run sees it.
std::vector<std::unique_ptr<TBitmap>> BenchmarkSources()
{
    std::vector<std::unique_ptr<TBitmap>> sources;
    for (const TBenchmarkBitmap& bitmap : kBenchmarkSet) sources.push_back(MakeSource(bitmap.Width, bitmap.Height));
    return sources;
}

// Function's results on Sources in calling order, both passes.
std::vector<std::unique_ptr<TBitmap>> TimedResults(TScaleDownFunction Function,
                                                   const std::vector<std::unique_ptr<TBitmap>>& Sources)
{
    std::vector<std::unique_ptr<TBitmap>> results;
    for (int pass = 0; pass <= BenchRepeatLimit; ++pass)
        for (std::size_t i = 0; i < kBenchmarkSet.size(); ++i)
            results.push_back(Function(*Sources[i], kBenchmarkSet[i].ScaleFactor));
    return results;
}

}  // namespace

TEST(TimedResultsDifference, ExactResultsAreHeldToTheReferenceAndTheBlockAverageToItsOwn)
{
    const auto sources = BenchmarkSources();
    const TScaleDownEntry reference{"ScaleDownJVXPas1", &ScaleDownJVXPas1};
    auto results = TimedResults(&ScaleDownJVXPas1, sources);
    EXPECT_EQ(TimedResultsDifference(reference, sources, results), "");

    // The second pass on bitmap 3 spoiled in one pixel.
    SetPixel(*results[kBenchmarkSet.size() + 2], 5, 7, 0, 0, 0);
    const TScaleDownEntry mine{"Mine", &ScaleDownJVXPas1, 0, "mine.so"};
    EXPECT_EQ(TimedResultsDifference(mine, sources, results),
              "its results of the timed run differ from ScaleDownJVXPas1's on bitmap 3 (723 x 398 at factor "
              "3.1415927): first difference at column 5, row 7: ScaleDownJVXPas1 blue 255 green 255 red 255, Mine "
              "blue 0 green 0 red 0");
    results[4].reset();
    EXPECT_EQ(TimedResultsDifference(mine, sources, results),
              "its timed run returned no bitmap on bitmap 5 (1234 x 896 at factor 4)");

    // The block average differs from the reference by design, even on white; it is held to its
    // own results outside the run.
    const TScaleDownEntry block{"ScaleDownWQZPas1", &ScaleDownWQZPas1, 0, {}, TExactness::Inexact};
    auto blockResults = TimedResults(&ScaleDownWQZPas1, sources);
    EXPECT_EQ(TimedResultsDifference(block, sources, blockResults), "");
    EXPECT_NE(TimedResultsDifference(reference, sources, blockResults), "") << "or the test above shows nothing";
    SetPixel(*blockResults[0], 0, 0, 1, 2, 3);
    EXPECT_EQ(
        TimedResultsDifference(block, sources, blockResults)
            .rfind("its results of the timed run differ from its results outside it on bitmap 1 (57 x 40 at factor 1): "
                   "first difference at column 0, row 0: outside blue ",
                   0),
        0u);
}
