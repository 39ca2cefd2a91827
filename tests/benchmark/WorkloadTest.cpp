// Workloads other than the score's and their parts, the results reused for kernel timing, and
// the yardsticks: what each timed interval calls, on what, and what it holds.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "benchmark/Benchmark.h"
#include "benchmark/Workload.h"
#include "benchmark/Yardsticks.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "scaledown/ScaleDown.h"

namespace {

// The arguments of one recorded call. Source keeps the address and not the pixels, so a test can
// tell whether the very bitmap of a workload item was passed.
struct TCall {
    int Width;
    int Height;
    float ScaleFactor;
    const TBitmap* Source;
};

// Global because Recording is called through a plain function pointer, which has no place for a
// context. SetUp empties it for each test.
std::vector<TCall> gCalls;

std::unique_ptr<TBitmap> Recording(const TBitmap& Source, float ScaleFactor)
{
    gCalls.push_back({Source.Width(), Source.Height(), ScaleFactor, &Source});
    auto result = std::make_unique<TBitmap>();
    result->SetPixelFormat(pf32bit);
    return result;
}

// A counter that counts one tick per reading, at a frequency of 300 ticks per second: every
// interval is one tick, a score of exactly 1.
class TTickCounter final : public IPerformanceCounter {
public:
    bool QueryPerformanceFrequency(std::int64_t& Frequency) override
    {
        Frequency = 300;
        return true;
    }
    bool QueryPerformanceCounter(std::int64_t& Count) override
    {
        // Each reading moves the count on by one, so two readings in a row differ by exactly 1,
        // whatever ran between them.
        Count = ticks_++;
        return true;
    }

private:
    std::int64_t ticks_ = 0;
};

TWorkload TwoSizes()
{
    TWorkload workload;
    workload.Kind = TWorkloadKind::Custom;
    workload.Items.push_back({{40, 30, 2.0f, {}, 0}, WhiteSource(40, 30)});
    workload.Items.push_back({{9, 7, 1.5f, {}, 1}, WhiteSource(9, 7)});
    return workload;
}

class WorkloadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Saved before it is replaced, because the selection is global and TearDown must give
        // later tests the one they had.
        saved_ = SelectedScaleDown;
        SelectedScaleDown = &Recording;
        gCalls.clear();
    }
    void TearDown() override { SelectedScaleDown = saved_; }

private:
    TScaleDownFunction saved_ = nullptr;
};

TEST_F(WorkloadTest, AWholeRunCallsEveryItemInOrderTwiceAndAPartItsItemTwice)
{
    const TWorkload workload = TwoSizes();
    TTickCounter counter;
    EXPECT_DOUBLE_EQ(TimeWorkload(workload, kWholeRun, counter), 1.0);
    ASSERT_EQ(gCalls.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // i % 2 takes calls 0, 1, 2, 3 to items 0, 1, 0, 1: a whole run goes through the list and
        // then through it again, not twice over each item in turn.
        const TWorkloadItem& item = workload.Items[i % 2];
        EXPECT_EQ(gCalls[i].Width, item.Facts.Width);
        EXPECT_EQ(gCalls[i].ScaleFactor, item.Facts.ScaleFactor);
        EXPECT_EQ(gCalls[i].Source, item.Source.get()) << "the workload's own source, not a copy";
    }
    gCalls.clear();
    TimeWorkload(workload, 1, counter);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].Width, 9);
    EXPECT_EQ(gCalls[1].ScaleFactor, 1.5f);
    // Parts are item indices from 0, so with two items 2 is the first index past the end.
    EXPECT_THROW(TimeWorkload(workload, 2, counter), Exception);
}

TEST_F(WorkloadTest, TheBenchmarkSetsPartsAreItsBitmapsMadeWhiteForEachInterval)
{
    const TWorkload workload = BenchmarkSetWorkload();
    ASSERT_EQ(workload.Items.size(), kBenchmarkSet.size());
    TTickCounter counter;
    TimeWorkload(workload, 3, counter);
    ASSERT_EQ(gCalls.size(), 2u);
    EXPECT_EQ(gCalls[0].Width, 1024);
    EXPECT_EQ(gCalls[0].Height, 768);
    EXPECT_EQ(gCalls[0].ScaleFactor, 3.0f);
    // Its whole run is the score's run itself: fourteen calls in table order.
    gCalls.clear();
    TimeWorkload(workload, kWholeRun, counter);
    ASSERT_EQ(gCalls.size(), 14u);
    // Seven items called in two rounds make 14 calls. Call 7 is the first item again (7 - 7 = 0)
    // and call 13 the last (13 - 7 = 6).
    EXPECT_EQ(gCalls[7].Width, 57);
    EXPECT_EQ(gCalls[13].ScaleFactor, 11.0f);
}

TEST_F(WorkloadTest, TheCallRecordHoldsTheItemOfEachCall)
{
    const TWorkload workload = TwoSizes();
    TTickCounter counter;
    // 99 is the index of neither item, so the 1 found after the first timing must have been
    // written by it.
    std::atomic<std::uint32_t> record{99};
    TimeWorkload(workload, 1, counter, record);
    EXPECT_EQ(record.load(), 1u);
    TimeWorkload(workload, kWholeRun, counter, record);
    EXPECT_EQ(record.load(), 1u) << "the last call of a run is on the last item";
}

TEST(ReusedResults, AreMadeAtTheContractsSizeOnceAndWrittenIntoByEveryCall)
{
    TWorkload workload = TwoSizes();
    workload.Items.push_back({{3, 3, 10.0f, {}, 2}, WhiteSource(3, 3)});  // 0 x 0: the contract refuses it
    TReusedResults results(workload);
    ASSERT_NE(results.For(0), nullptr);
    EXPECT_EQ(results.For(0)->Width(), 20);
    EXPECT_EQ(results.For(0)->Height(), 15);
    EXPECT_EQ(results.For(1)->Width(), 6);  // Round(9 / 1.5) = 6, Round(7 / 1.5) = 5 (4.67)
    EXPECT_EQ(results.For(1)->Height(), 5);
    // A refused size leaves a null in its place, so building the results does not throw and the
    // other items keep their indices.
    EXPECT_EQ(results.For(2), nullptr);

    std::vector<TBitmap*> written;
    const TScaleInto into = [&](const TBitmap&, float, TBitmap& Result) { written.push_back(&Result); };
    TTickCounter counter;
    TimeWorkloadInto(workload, 0, into, results, counter);
    TimeWorkloadInto(workload, 1, into, results, counter);
    // Two calls for each timed part: entries 0 and 1 belong to item 0, entries 2 and 3 to item 1.
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(written[0], results.For(0));
    EXPECT_EQ(written[1], results.For(0)) << "the same result again: nothing allocated in the interval";
    EXPECT_EQ(written[3], results.For(1));
    try {
        TimeWorkloadInto(workload, 2, into, results, counter);
        FAIL() << "a refused size was timed";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Destination Bitmap to small");
    }
}

TEST(Yardsticks, TheNullMakesTheContractsWhiteResultAndComputesNothing)
{
    TBitmap source;
    source.SetPixelFormat(pf32bit);
    source.SetHeight(7);
    source.SetWidth(9);
    // Byte 4 of a row is the first byte of pixel column 1, at four bytes a pixel. The 17 gives the
    // source a byte that must leave no trace in the white result.
    source.ScanLine(3)[4] = 17;
    const std::unique_ptr<TBitmap> result = NullScaleDown(source, 1.5f);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->Width(), 6);
    EXPECT_EQ(result->Height(), 5);
    for (int row = 0; row < result->Height(); ++row)
        EXPECT_TRUE(std::all_of(result->ScanLine(row), result->ScanLine(row) + result->RowBytes(),
                                [](std::uint8_t Byte) { return Byte == 255; }));
    // And it refuses as every implementation does.
    EXPECT_THROW(NullScaleDown(source, 0.5f), Exception);
    // 9 / 100 and 7 / 100 both round to 0, so here the size is refused; 0.5 above fails because a
    // factor may not be below 1.
    EXPECT_THROW(NullScaleDown(source, 100.0f), Exception);
}

TEST(Yardsticks, TheReadKernelsReadTheWholeBlockAndMakeNoResult)
{
    // Sizes around the widest load and its fourfold step, so that each tail is read too.
    for (const int width : {1, 15, 16, 17, 63, 64, 65, 300}) {
        SCOPED_TRACE(width);
        TBitmap source;
        source.SetPixelFormat(pf32bit);
        source.SetHeight(3);
        source.SetWidth(width);
        const TSourceBlock block = SourceBlockOf(source);
        EXPECT_EQ(block.Size, std::size_t(width) * 4 * 3);
        // Rows may lie bottom-up, with the last row at the lowest address. The block starts at
        // whichever outer row comes first in memory.
        EXPECT_EQ(block.Data, std::min(source.ScanLine(0), source.ScanLine(2)));
        EXPECT_EQ(ReadSourceOnce(source, 2.0f), nullptr);
    }
    TBitmap source;
    source.SetPixelFormat(pf32bit);
    source.SetHeight(100);
    source.SetWidth(100);
    EXPECT_THROW(ReadSourceOnceThreaded(source, 1.0f), Exception) << "no threads started";
    {
        TReadThreads threads({0, 0, 0});
        UseReadThreads(&threads);
        for (int call = 0; call < 50; ++call) EXPECT_EQ(ReadSourceOnceThreaded(source, 1.0f), nullptr);
        // Withdrawn before the closing brace destroys threads, or the registered pointer would
        // outlive the object.
        UseReadThreads(nullptr);
    }
}

TEST(Yardsticks, AreFoundByTheirNamesAndNoImplementationsName)
{
    EXPECT_EQ(FindYardstick(kFixedCostName)->Function, &NullScaleDown);
    EXPECT_EQ(FindYardstick(kReadLimitName)->Function, &ReadSourceOnce);
    EXPECT_EQ(FindYardstick(kThreadedReadLimitName)->Function, &ReadSourceOnceThreaded);
    EXPECT_FALSE(FindYardstick(kCandidateFixedCostName)) << "the candidates' null is theirs";
    EXPECT_FALSE(FindYardstick("ScaleDownJVXPas1"));
}

TEST(Workload, LabelsAndDescriptionsSayWhatIsTimed)
{
    // Without a file name the label starts with the size, with one it starts with the name. The
    // factor follows in just the digits that give the same float back: 3.1415927 for the long
    // constant.
    EXPECT_EQ((TWorkloadItemFacts{723, 398, 3.14159265358979323846f, {}, 0}.Label()), "723x398@3.1415927");
    EXPECT_EQ((TWorkloadItemFacts{10, 10, 2.5f, "a@b.png", 0}.Label()), "a@b.png@2.5");
    EXPECT_EQ(DescribeWorkload(TWorkloadKind::BenchmarkSet, {}), "benchmark set (7 white bitmaps)");
    EXPECT_EQ(DescribeWorkload(TWorkloadKind::Custom, {{1, 1, 1, {}, 0}}), "1 bitmap of your own");
    // Entries 0 and 1 share a bitmap, as do 2 and 3, and each bitmap has factors 1 and 2. So the
    // text counts 2 factors, not 4 items, and names each bitmap once.
    EXPECT_EQ(DescribeWorkload(TWorkloadKind::Sweep,
                               {{40, 30, 1, {}, 0}, {40, 30, 2, {}, 0}, {5, 5, 1, "p.png", 1}, {5, 5, 2, "p.png", 1}}),
              "sweep of 2 factors on 40x30, p.png");
}

}  // namespace
