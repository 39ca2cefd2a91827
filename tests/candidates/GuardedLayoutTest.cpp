// The layouts a guarded call hands a candidate, the fill its result starts with, and what the
// call makes of a candidate's return value and of a fault on another thread. The candidates here
// are functions of this test, registered with their scale function, so that the call is made in
// this process as a host makes it.

#include <unistd.h>

#include <cstring>
#include <set>
#include <thread>
#include <tuple>
#include <vector>

#include "CandidateTesting.h"
#include "candidates/CallLayout.h"
#include "candidates/GuardedBuffer.h"
#include "scaledown/ScaleDownJVXUnit.h"

namespace {

std::uintptr_t PageSize()
{
    return std::uintptr_t(::sysconf(_SC_PAGESIZE));
}

// What the candidate below saw on its last call (its buffers are gone once it returns).
struct TSeen {
    scaledown_source Source{};
    scaledown_result Result{};
    std::vector<std::vector<std::uint8_t>> SourceRows;
};
TSeen gSeen;

// Writes pixel (col, row) = col, row, 7 through row_step, as a correct candidate does.
extern "C" int SteppingScale(const scaledown_source* Source, float, const scaledown_result* Result, char*, std::size_t)
{
    gSeen = {*Source, *Result, {}};
    for (int row = 0; row < Source->height; ++row) {
        const std::uint8_t* pixels = Source->row0 + row * Source->row_step;
        gSeen.SourceRows.emplace_back(pixels, pixels + Source->width * 4);
    }
    for (int row = 0; row < Result->height; ++row)
        for (int col = 0; col < Result->width; ++col) {
            std::uint8_t* pixel = Result->row0 + row * Result->row_step + col * 4;
            pixel[0] = std::uint8_t(col);
            pixel[1] = std::uint8_t(row);
            pixel[2] = 7;
        }
    return SCALEDOWN_OK;
}

// The classic off-by-one: one pixel more than row 0 holds.
extern "C" int OverrunningScale(const scaledown_source*, float, const scaledown_result* Result, char*, std::size_t)
{
    std::memset(Result->row0 + Result->width * 4, 0, 4);
    return SCALEDOWN_OK;
}

int gReturned = 0;
extern "C" int ReturningScale(const scaledown_source* Source, float Factor, const scaledown_result* Result,
                              char* Message, std::size_t Size)
{
    SteppingScale(Source, Factor, Result, Message, Size);
    return gReturned;
}

TCandidate& Register(const char* Name, scaledown_scale_function Scale)
{
    TCandidate candidate;
    candidate.Name = Name;
    candidate.File = std::string(Name) + ".so";
    candidate.Scale = Scale;
    return *RegisterCandidate(std::move(candidate));
}

// Every layout the header allows, as validation hands them.
std::vector<TCallLayout> EveryLayout()
{
    std::vector<TCallLayout> layouts;
    for (const bool topDown : {false, true})
        for (const bool lower : {false, true})
            for (const auto& [source, result] : {std::pair{0, 0}, {4, 64}, {36, 12}}) {
                TCallLayout layout;
                layout.TopDown = topDown;
                layout.AgainstLowerGuard = lower;
                layout.SourcePadding = source;
                layout.ResultPadding = result;
                layouts.push_back(layout);
            }
    return layouts;
}

}  // namespace

class GuardedLayoutTest : public CandidateTest {};

TEST_F(GuardedLayoutTest, EachLayoutIsHandedAsItSaysAndGivesTheSameResult)
{
    const TCandidate& candidate = Register("Stepping", &SteppingScale);
    const auto source = MakeRandomSource(9, 7);
    for (const TCallLayout& layout : EveryLayout()) {
        SCOPED_TRACE(DescribeLayout(layout));
        const auto result = CallCandidate(candidate, *source, 2.0f, layout);
        // Round(9 / 2) = 4, Round(7 / 2) = 4.
        ASSERT_EQ(result->Width(), 4);
        ASSERT_EQ(result->Height(), 4);
        for (int row = 0; row < 4; ++row)
            for (int col = 0; col < 4; ++col) EXPECT_TRUE(PixelIs(*result, col, row, col, row, 7));

        const std::ptrdiff_t sourceStep = 9 * 4 + layout.SourcePadding;
        const std::ptrdiff_t resultStep = 4 * 4 + layout.ResultPadding;
        EXPECT_EQ(gSeen.Source.row_step, layout.TopDown ? sourceStep : -sourceStep);
        EXPECT_EQ(gSeen.Result.row_step, layout.TopDown ? resultStep : -resultStep);
        // The source's rows as they were, wherever they lie.
        ASSERT_EQ(gSeen.SourceRows.size(), 7u);
        for (int row = 0; row < 7; ++row)
            EXPECT_EQ(std::memcmp(gSeen.SourceRows[std::size_t(row)].data(), source->ScanLine(row), 9 * 4), 0);
        // One end of each block meets its guard page exactly: the first byte in memory, or the
        // byte after the last. (Addresses only: the pages are gone.)
        for (const auto& [row0, step, width, height] :
             {std::tuple{std::uintptr_t(gSeen.Source.row0), gSeen.Source.row_step, 9, 7},
              std::tuple{std::uintptr_t(gSeen.Result.row0), gSeen.Result.row_step, 4, 4}}) {
            const std::uintptr_t lowest = step > 0 ? row0 : row0 + std::uintptr_t((height - 1) * step);
            const std::uintptr_t highestEnd =
                (step > 0 ? row0 + std::uintptr_t((height - 1) * step) : row0) + width * 4;
            if (layout.AgainstLowerGuard)
                EXPECT_EQ(lowest % PageSize(), 0u);
            else
                EXPECT_EQ(highestEnd % PageSize(), 0u);
        }
    }
}

TEST_F(GuardedLayoutTest, AWriteIntoThePaddingOrBesideTheResultIsTheCandidatesFault)
{
    const TCandidate& candidate = Register("Overrunning", &OverrunningScale);
    const auto source = MakeRandomSource(8, 8);
    TCallLayout padded;
    padded.TopDown = true;
    padded.SourcePadding = 8;
    padded.ResultPadding = 8;
    // Row 0 is the highest in memory: after it lies the slack below the upper guard page (which
    // would end this process, which has no host's fault handler).
    TCallLayout bottomUp;
    bottomUp.AgainstLowerGuard = true;
    const struct {
        const char* Case;
        TCallLayout Layout;
        const char* Fault;
    } cases[] = {
        {"padded rows: the write lands between them", padded, "wrote between the rows of its result"},
        {"bottom-up rows: it lands past the result", bottomUp, "wrote past its result"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Case);
        try {
            CallCandidate(candidate, *source, 1.0f, c.Layout);
            ADD_FAILURE() << "no fault";
        } catch (const ECandidateFault& fault) {
            EXPECT_STREQ(fault.what(), c.Fault);
        }
    }
}

// The fill is for blue, green and red, where an unwritten pixel is judged: a fourth byte the
// candidate leaves (as the reference leaves a new bitmap's) is the one a call on the bitmap
// itself gives, so that a result is the same in every call and every layout.
TEST_F(GuardedLayoutTest, TheFourthByteACandidateLeavesIsTheOneTheResultCameWith)
{
    const TCandidate& candidate = Register("Stepping", &SteppingScale);
    const auto source = MakeRandomSource(9, 7);
    const std::vector<std::uint8_t> direct = AllBytes(*CallCandidate(candidate, *source, 2.0f));
    for (const TCallLayout& layout : EveryLayout()) {
        SCOPED_TRACE(DescribeLayout(layout));
        EXPECT_EQ(AllBytes(*CallCandidate(candidate, *source, 2.0f, layout)), direct);
    }
}

// An unwritten pixel must never pass for a colour: the result starts with a fill of the call's
// own, never white, and never the same in two calls.
TEST_F(GuardedLayoutTest, APixelLeftUnwrittenShowsAsSuchAndTheFillDiffersFromCallToCall)
{
    // A candidate that leaves (1, 0) alone.
    const TCandidate& leaves =
        Register("Leaves", [](const scaledown_source*, float, const scaledown_result* Result, char*, std::size_t) {
            for (int row = 0; row < Result->height; ++row)
                for (int col = 0; col < Result->width; ++col)
                    if (col != 1 || row != 0)
                        std::memset(Result->row0 + row * Result->row_step + col * 4, 9, 4);
            return SCALEDOWN_OK;
        });
    const auto source = MakeRandomSource(6, 6);
    const auto first = CallCandidate(leaves, *source, 2.0f, kBitmapLayout);
    const TBGRTriple firstFill = {PixelAt(*first, 1, 0)[0], PixelAt(*first, 1, 0)[1], PixelAt(*first, 1, 0)[2]};
    EXPECT_TRUE(WasLeftUnwritten(1, 0, firstFill));
    EXPECT_FALSE(WasLeftUnwritten(0, 0, {9, 9, 9}));
    EXPECT_FALSE(PixelIs(*first, 1, 0, 255, 255, 255)) << "white is what the reference gives a white source";

    const auto second = CallCandidate(leaves, *source, 2.0f, kBitmapLayout);
    EXPECT_FALSE(PixelIs(*second, 1, 0, firstFill[0], firstFill[1], firstFill[2]));
    EXPECT_FALSE(WasLeftUnwritten(1, 0, firstFill)) << "judged by the last call's own fill";
    ASSERT_TRUE(LastGuardedCall());
    EXPECT_EQ(LastGuardedCall()->Layout, kBitmapLayout);
}

TEST_F(GuardedLayoutTest, AReturnValueTheHeaderHasNoMeaningForIsNamed)
{
    const TCandidate& candidate = Register("Returning", &ReturningScale);
    const auto source = MakeRandomSource(4, 4);
    for (const int value : {2, -1, 255}) {
        SCOPED_TRACE(value);
        gReturned = value;
        for (const bool guarded : {false, true}) {
            SetGuardedCalls(guarded);
            try {
                candidate.Function(*source, 2.0f);
                ADD_FAILURE() << "no fault";
            } catch (const ECandidateFault& fault) {
                EXPECT_EQ(std::string(fault.what()),
                          "returned " + std::to_string(value) +
                              ", which is neither SCALEDOWN_OK (0) nor SCALEDOWN_FAILED (1)");
            }
        }
    }
    gReturned = SCALEDOWN_OK;
    EXPECT_NO_THROW(candidate.Function(*source, 2.0f));
}

// A candidate may write its result from threads of its own: a fault there is named as one in
// the call's buffers, not as a crash somewhere.
TEST(GuardedBuffers, AFaultIsDescribedWhicheverThreadMakesIt)
{
    TGuardedBuffer source(100, 0);
    TGuardedBuffer result(40, 0, true);
    TGuardedBuffer message(SCALEDOWN_MESSAGE_SIZE, 0);
    const std::uintptr_t pastResult = result.MappingEnd() - 1;
    const std::uintptr_t beforeSource = source.MappingBegin();
    const char* pastResultFault = nullptr;
    const char* beforeSourceFault = nullptr;
    const char* elsewhereFault = "unset";
    int lane = 0;
    void* owner = nullptr;
    {
        const TWatchedCallBuffers watched(source, result, message, &lane);
        std::thread other([&] {
            pastResultFault = DescribeBufferFault(pastResult, true, &owner);
            beforeSourceFault = DescribeBufferFault(beforeSource, false);
            elsewhereFault = DescribeBufferFault(std::uintptr_t(&elsewhereFault), true);
        });
        other.join();
    }
    EXPECT_STREQ(pastResultFault, "wrote past its result");
    EXPECT_EQ(owner, &lane) << "the call's own record hears of it";
    EXPECT_STREQ(beforeSourceFault, "read past its source");
    EXPECT_EQ(elsewhereFault, nullptr);
    EXPECT_EQ(DescribeBufferFault(pastResult, true), nullptr) << "the call is over";
}

TEST(GuardedBuffers, EitherEndMeetsItsGuardPageAndTheSlackAtTheOtherIsChecked)
{
    const std::size_t page = PageSize();
    TGuardedBuffer upper(100, 7);
    EXPECT_EQ(std::uintptr_t(upper.Data() + 100), upper.MappingEnd() - page);
    TGuardedBuffer lower(100, 7, true);
    EXPECT_EQ(std::uintptr_t(lower.Data()), lower.MappingBegin() + page);
    for (TGuardedBuffer* buffer : {&upper, &lower}) {
        EXPECT_TRUE(buffer->IsSlackIntact());
        EXPECT_EQ(buffer->Data()[99], 7);
    }
    upper.Data()[-1] = upper.Data()[-1] ^ 1;
    lower.Data()[100] = lower.Data()[100] ^ 1;
    EXPECT_FALSE(upper.IsSlackIntact());
    EXPECT_FALSE(lower.IsSlackIntact());
}

TEST(CallLayout, EveryLayoutCrossesInItsCodeAndNothingElseDoes)
{
    for (const TCallLayout& layout : EveryLayout()) {
        SCOPED_TRACE(DescribeLayout(layout));
        EXPECT_NE(EncodeLayout(layout), 0u);
        EXPECT_EQ(DecodeLayout(EncodeLayout(layout)), layout);
    }
    // A record the host shares with the candidate's code can say anything.
    TCallLayout odd;
    odd.SourcePadding = 6;
    TCallLayout long_;
    long_.ResultPadding = 68;
    for (const std::uint32_t code : {0u, 1u, 0xFFFFFFFFu, EncodeLayout(odd), EncodeLayout(long_)})
        EXPECT_FALSE(DecodeLayout(code)) << std::hex << code;
}

TEST(CallLayout, NamesSayHowTheRowsLie)
{
    TCallLayout topDown;
    topDown.TopDown = true;
    TCallLayout padded = topDown;
    padded.SourcePadding = 12;
    padded.ResultPadding = 20;
    TCallLayout even = padded;
    even.ResultPadding = 12;
    even.AgainstLowerGuard = true;
    EXPECT_EQ(DescribeLayout(kBitmapLayout), "rows bottom-up");
    EXPECT_EQ(DescribeLayout(topDown), "rows top-down");
    EXPECT_EQ(DescribeLayout(padded), "rows top-down, padded by 12 bytes (the result's by 20)");
    EXPECT_EQ(DescribeLayout(even), "rows top-down, padded by 12 bytes, a guard page right below");
}

// A single call's layout depends on the call alone, so that a failing case meets it again; over
// many calls every kind of layout comes up.
TEST(CallLayout, ASingleCallsLayoutIsTheCallsOwnAndAllKindsComeUp)
{
    std::set<std::tuple<bool, bool, bool>> kinds;
    std::set<int> paddings;
    for (int width = 1; width <= 40; ++width)
        for (int height = 1; height <= 40; ++height) {
            const TCallLayout layout = LayoutForCall(width, height, 2.5f);
            EXPECT_EQ(layout, LayoutForCall(width, height, 2.5f));
            kinds.insert({layout.TopDown, layout.AgainstLowerGuard, layout.SourcePadding != 0});
            if (layout.SourcePadding != 0) {
                EXPECT_NE(layout.SourcePadding, layout.ResultPadding);
                paddings.insert(layout.SourcePadding);
                paddings.insert(layout.ResultPadding);
            }
            EXPECT_TRUE(DecodeLayout(EncodeLayout(layout)));
        }
    EXPECT_EQ(kinds.size(), 8u);
    EXPECT_EQ(paddings.size(), 16u) << "4, 8, ..., 64";
}
