/*
 * Checks what happens between a caller and a candidate's scale function: which input is refused
 * before the call, how the rows and the result are passed, and how failures come back as
 * exceptions. Tests register a recording function directly or load fixture libraries, then call
 * through the candidate's Function pointer. The recording function has a plain C signature without
 * a context, so it leaves its arguments in a global that the fixture clears before each test.
 * Calls run direct or guarded according to a switch that stays as last set, and both ways must
 * give the same colours and the same messages.
 */
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <tuple>
#include <vector>

#include "CandidateTesting.h"
#include "scaledown/ScaleDownJVXUnit.h"

namespace {

// What the recording candidate saw on its last call.
struct TSeen {
    int Calls = 0;
    // Copies of the two structs, so they can be read after the call has returned. The row0
    // pointers inside still lead to the pixels of that call.
    scaledown_source Source{};
    scaledown_result Result{};
    float Factor = 0;
    std::size_t MessageSize = 0;
};
TSeen gSeen;

// Writes pixel (col, row) = col, row, 7, 9 and records its arguments.
extern "C" int RecordingScale(const scaledown_source* Source, float Factor, const scaledown_result* Result,
                              char* /*Message*/, std::size_t MessageSize)
{
    ++gSeen.Calls;
    gSeen.Source = *Source;
    gSeen.Result = *Result;
    gSeen.Factor = Factor;
    gSeen.MessageSize = MessageSize;
    for (int row = 0; row < Result->height; ++row)
        for (int col = 0; col < Result->width; ++col) {
            // The step is added as it is, sign included: with bottom-up rows it is negative, and
            // row 1 lies at a lower address than row0.
            std::uint8_t* pixel = Result->row0 + row * Result->row_step + col * 4;
            pixel[0] = std::uint8_t(col);
            pixel[1] = std::uint8_t(row);
            pixel[2] = 7;
            pixel[3] = 9;
        }
    return SCALEDOWN_OK;
}

TCandidate& RegisterRecording()
{
    TCandidate candidate;
    candidate.Name = "Recording";
    candidate.File = "recording.so";
    candidate.Scale = &RecordingScale;
    // The candidate is moved into the registry, so the reference returned is to the stored one and
    // not to the local. A free slot is needed: with none left the registration gives null, which
    // must not be dereferenced.
    return *RegisterCandidate(std::move(candidate));
}

}  // namespace

class CandidateHostTest : public CandidateTest {
protected:
    void SetUp() override
    {
        CandidateTest::SetUp();
        gSeen = {};
    }
};

TEST_F(CandidateHostTest, TheHostMakesTheContractsChecksInTheirOrder)
{
    const TCandidate& candidate = RegisterRecording();
    auto pf24 = std::make_unique<TBitmap>();
    pf24->SetSize(4, 4);
    const auto one = MakeRandomSource(1, 1);
    const auto empty = MakeRandomSource(0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The second case breaks two rules at once and so fixes their order. NaN compares false with
    // every number, so the factor check has to catch it as well as values below 1. In the last
    // three cases the factor passes and the size fails: 1 / 2.0 = 0.5 has to come out as 0, and 1
    // divided by infinity is 0.
    const struct {
        const char* Case;
        const TBitmap& Source;
        float Factor;
        const char* Message;
    } cases[] = {
        {"not pf32bit", *pf24, 2.0f, "Only pf32bit PixelFormat supported"},
        {"not pf32bit and a NaN factor: the format first", *pf24, nan, "Only pf32bit PixelFormat supported"},
        {"factor below 1", *one, 0.999f, "ScaleFactor must be bigger than 1"},
        {"NaN factor", *one, nan, "ScaleFactor must be bigger than 1"},
        {"1 x 1 at 2.0", *one, 2.0f, "Destination Bitmap to small"},
        {"empty source", *empty, 1.0f, "Destination Bitmap to small"},
        {"infinite factor", *one, std::numeric_limits<float>::infinity(), "Destination Bitmap to small"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        try {
            candidate.Function(c.Source, c.Factor);
            // Not a fatal failure, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const Exception& error) {
            EXPECT_STREQ(error.what(), c.Message);
        }
    }
    EXPECT_EQ(gSeen.Calls, 0) << "the candidate is never called for input the host refuses";
}

TEST_F(CandidateHostTest, TheCandidateGetsTheRowsAsTheyLieAndTheResultAtTheOutputSize)
{
    const TCandidate& candidate = RegisterRecording();
    const auto source = MakeRandomSource(7, 5);
    const auto result = candidate.Function(*source, 2.5f);

    ASSERT_EQ(gSeen.Calls, 1);
    EXPECT_EQ(gSeen.Source.row0, source->ScanLine(0));
    EXPECT_EQ(gSeen.Source.row_step, source->ScanLine(1) - source->ScanLine(0));
    EXPECT_LT(gSeen.Source.row_step, 0) << "bottom-up rows, passed without a copy";
    EXPECT_EQ(gSeen.Source.width, 7);
    EXPECT_EQ(gSeen.Source.height, 5);
    EXPECT_EQ(gSeen.Factor, 2.5f);
    EXPECT_GE(gSeen.MessageSize, std::size_t(SCALEDOWN_MESSAGE_SIZE));
    // Round(7 / 2.5) = Round(2.8) = 3, Round(5 / 2.5) = 2.
    ASSERT_EQ(result->Width(), 3);
    ASSERT_EQ(result->Height(), 2);
    EXPECT_EQ(gSeen.Result.width, 3);
    EXPECT_EQ(gSeen.Result.height, 2);
    // The address is that of the returned bitmap's own first row: the candidate wrote straight
    // into it.
    EXPECT_EQ(gSeen.Result.row0, result->ScanLine(0));
    EXPECT_EQ(result->PixelFormat(), pf32bit);
    // The last pixel, column 2 of row 1, starts at byte 2 * 4 = 8. RecordingScale puts the column
    // in its first byte and the row in its second, so 2 and 1 show that columns and rows are not
    // swapped.
    EXPECT_EQ(result->ScanLine(1)[2 * 4 + 0], 2);
    EXPECT_EQ(result->ScanLine(1)[2 * 4 + 1], 1);
}

TEST_F(CandidateHostTest, GuardedCallsGiveTheSameResultAsDirectOnes)
{
    const TCandidate& recording = RegisterRecording();
    const TCandidate& correct = Load(FIXTURE_CORRECT);
    // The element type is taken from the first entry, which is why it alone spells out std::tuple.
    for (const auto& [width, height, factor] : {std::tuple{7, 5, 2.5f}, {1, 1, 1.0f}, {40, 33, 2.7f}, {64, 64, 4.0f}}) {
        SCOPED_TRACE(std::to_string(width) + " x " + std::to_string(height));
        const auto source = MakeRandomSource(width, height);
        for (const TCandidate* candidate : {&recording, &correct}) {
            SetGuardedCalls(false);
            const auto direct = candidate->Function(*source, factor);
            SetGuardedCalls(true);
            const auto guarded = candidate->Function(*source, factor);
            // Sizes are asserted first, as comparing pixels makes sense just for bitmaps of equal
            // size.
            ASSERT_EQ(guarded->Width(), direct->Width());
            ASSERT_EQ(guarded->Height(), direct->Height());
            // Blue, green and red: a fourth byte the candidate does not write holds what the
            // result started with, which differs between the two.
            EXPECT_TRUE(SameColours(*direct, *guarded));
        }
    }
    // And both agree with the reference where it matters.
    const auto source = MakeRandomSource(40, 33);
    // The loop left the switch at guarded, so the candidate is compared with the reference through
    // a guarded call.
    EXPECT_TRUE(SameColours(*ScaleDownJVXPas1(*source, 2.7f), *correct.Function(*source, 2.7f)));
}

TEST_F(CandidateHostTest, AGuardedCallFindsAWriteBeforeItsResult)
{
    const TCandidate& candidate = Load(FIXTURE_ROW_BELOW);
    // 6 x 6 at 2.0 gives a 3 x 3 result, whose 36 bytes leave room before them on their page:
    // the stray write lands there, not on a guard page, and is found after the call.
    const auto source = MakeRandomSource(6, 6);
    try {
        CallCandidate(candidate, *source, 2.0f, kBitmapLayout);
        ADD_FAILURE() << "no exception";
    } catch (const ECandidateFault& fault) {
        // The message says "past" for a write before the first byte too. The row order in it comes
        // from the layout passed to CallCandidate.
        EXPECT_STREQ(fault.what(), "wrote past its result while scaling a 6 x 6 bitmap at factor 2, rows bottom-up");
    }
}

TEST_F(CandidateHostTest, TheCandidatesMessageBecomesTheException)
{
    const auto source = MakeRandomSource(8, 8);
    const struct {
        const char* File;
        const char* Message;
    } cases[] = {
        {FIXTURE_FAILS, "FixtureFails: no pixels today"},
        {FIXTURE_SILENT, "FixtureSilent reported a failure without a message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        const TCandidate& candidate = Load(c.File);
        for (const bool guarded : {false, true}) {
            SetGuardedCalls(guarded);
            // Handlers are tried from the top, so a fault is told apart before the general handler
            // can take it.
            try {
                candidate.Function(*source, 2.0f);
                ADD_FAILURE() << "no exception";
            } catch (const ECandidateFault&) {
                ADD_FAILURE() << "a reported failure is not a fault";
            } catch (const Exception& error) {
                EXPECT_STREQ(error.what(), c.Message);
            }
        }
    }
}

TEST(CandidateMessage, EndsAtTheFirstLineBreakOrTheBufferEnd)
{
    EXPECT_EQ(CandidateMessage("one\ntwo", 8, "X"), "one");
    // There is no line break or terminator within the 3 bytes given, so the size alone must end
    // the text.
    EXPECT_EQ(CandidateMessage("abcdef", 3, "X"), "abc");
    EXPECT_EQ(CandidateMessage("", 8, "X"), "X reported a failure without a message");
}

TEST_F(CandidateHostTest, EveryTrampolineIsInUseAfterSixtyFourCandidates)
{
    std::vector<TScaleDownFunction> functions;
    for (std::size_t i = 0; i < kCandidateSlotCount; ++i) {
        TCandidate candidate;
        candidate.Name = "Recording" + std::to_string(i);
        candidate.File = "recording.so";
        candidate.Scale = &RecordingScale;
        const TCandidate* stored = RegisterCandidate(std::move(candidate));
        ASSERT_NE(stored, nullptr);
        functions.push_back(stored->Function);
    }
    TCandidate oneMore;
    oneMore.Name = "OneMore";
    oneMore.Scale = &RecordingScale;
    // A full table is answered with null, not with an exception. This count holds if no slot was
    // taken when the test began.
    EXPECT_EQ(RegisterCandidate(std::move(oneMore)), nullptr);

    // Each trampoline stands for its own candidate.
    std::sort(functions.begin(), functions.end());
    // std::unique drops equal neighbours, so the pointers are sorted first; getting the end back
    // means that no two were equal.
    EXPECT_EQ(std::unique(functions.begin(), functions.end()), functions.end());
    const auto source = MakeRandomSource(4, 4);
    // With 64 slots, steps of 9 take 0, 9, 18 and so on to 63, which covers both the first and the
    // last slot.
    for (std::size_t i = 0; i < kCandidateSlotCount; i += 9) {
        const TCandidate& candidate = *std::next(Candidates().begin(), std::ptrdiff_t(i));
        EXPECT_EQ(FindCandidate(candidate.Function), &candidate);
        // Cleared in each round, so a count of 1 can come just from the call that follows.
        gSeen = {};
        candidate.Function(*source, 1.0f);
        EXPECT_EQ(gSeen.Calls, 1);
    }
}
