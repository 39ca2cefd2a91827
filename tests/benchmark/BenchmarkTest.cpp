#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "benchmark/Benchmark.h"
#include "benchmark/BenchmarkScore.h"
#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "scaledown/ScaleDown.h"

namespace {

using allocation_counter::Snapshot;
using allocation_counter::TCounts;

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kInt64Min = std::numeric_limits<std::int64_t>::min();

// What the candidate saw on one call.
struct TRecordedCall {
    char Candidate;
    int Width;
    int Height;
    TPixelFormat Format;
    bool IsWhite;
    float ScaleFactor;
};

// The failure a candidate raises on purpose; its own class, so a test can tell that the
// harness let the very same exception through.
class TCandidateFailure : public Exception {
public:
    using Exception::Exception;
};

// Shared by the candidates (plain functions, as the contract wants) and the tests. The calls go
// into a fixed array: the harness's interval is checked for allocations, and the candidate's own
// bookkeeping must not add any.
struct TRecorder {
    std::array<TRecordedCall, 64> Calls{};
    std::size_t CallCount = 0;
    std::optional<std::size_t> FailOnCall;  // 0-based index of the call that raises
    std::uint64_t CandidateNews = 0;        // allocations made by the candidates themselves
};

TRecorder gRecorder;

bool IsWhite(const TBitmap& Bitmap)
{
    for (int row = 0; row < Bitmap.Height(); ++row) {
        const std::uint8_t* rowBytes = Bitmap.ScanLine(row);
        if (!std::all_of(rowBytes, rowBytes + Bitmap.RowBytes(), [](std::uint8_t Byte) { return Byte == 255; }))
            return false;
    }
    return true;
}

std::unique_ptr<TBitmap> Record(char Candidate, const TBitmap& Source, float ScaleFactor)
{
    const std::size_t index = gRecorder.CallCount++;
    gRecorder.Calls.at(index) = {Candidate,       Source.Width(), Source.Height(), Source.PixelFormat(),
                                 IsWhite(Source), ScaleFactor};
    if (gRecorder.FailOnCall == index)
        throw TCandidateFailure("candidate failed on purpose");

    const std::uint64_t newsBefore = Snapshot().News;
    auto result = std::make_unique<TBitmap>();
    result->SetPixelFormat(pf32bit);
    result->SetHeight(1);
    result->SetWidth(1);
    gRecorder.CandidateNews += Snapshot().News - newsBefore;
    return result;
}

std::unique_ptr<TBitmap> RecordingScaleDown(const TBitmap& Source, float ScaleFactor)
{
    return Record('R', Source, ScaleFactor);
}

// Hands over to RecordingScaleDown after its first call.
std::unique_ptr<TBitmap> SwitchingScaleDown(const TBitmap& Source, float ScaleFactor)
{
    SelectedScaleDown = &RecordingScaleDown;
    return Record('S', Source, ScaleFactor);
}

// A counter that gives the frequency and the readings it is told to (nothing: the query fails)
// and notes, at every query, how many candidate calls had happened and what had been allocated.
class TFakeCounter final : public IPerformanceCounter {
public:
    struct TQuery {
        char Kind;  // 'F' frequency, 'C' counter
        std::size_t CallsBefore;
        TCounts Allocations;
    };

    TFakeCounter(std::optional<std::int64_t> Frequency, std::vector<std::optional<std::int64_t>> Readings)
        : frequency_(Frequency), readings_(std::move(Readings))
    {
        Queries.reserve(16);  // so that noting a query allocates nothing
    }

    bool QueryPerformanceFrequency(std::int64_t& Frequency) override
    {
        Note('F');
        if (!frequency_)
            return false;
        Frequency = *frequency_;
        return true;
    }

    bool QueryPerformanceCounter(std::int64_t& Count) override
    {
        Note('C');
        if (nextReading_ >= readings_.size()) {
            ADD_FAILURE() << "counter read more often than the test expected";
            return false;
        }
        const std::optional<std::int64_t> reading = readings_[nextReading_++];
        if (!reading)
            return false;
        Count = *reading;
        return true;
    }

    std::vector<TQuery> Queries;

private:
    void Note(char Kind)
    {
        if (Queries.size() < Queries.capacity())
            Queries.push_back({Kind, gRecorder.CallCount, Snapshot()});
    }

    std::optional<std::int64_t> frequency_;
    std::vector<std::optional<std::int64_t>> readings_;
    std::size_t nextReading_ = 0;
};

struct TFailedRun {
    std::string Message;
    bool IsCandidateFailure = false;
    // Blocks allocated during the run and its exception that were not freed again.
    std::int64_t BlocksLeft = 0;
};

TFailedRun RunExpectingFailure(IPerformanceCounter& Counter)
{
    TFailedRun run;
    run.Message.reserve(256);  // so that taking the message does not count as a block left
    const TCounts before = Snapshot();
    try {
        RunBenchmark(Counter);
        run.Message = "(no exception)";
    } catch (const TCandidateFailure& Failure) {
        run.IsCandidateFailure = true;
        run.Message = Failure.Message();
    } catch (const Exception& Failure) {
        run.Message = Failure.Message();
    }
    const TCounts after = Snapshot();
    run.BlocksLeft = std::int64_t(after.News - before.News) - std::int64_t(after.Deletes - before.Deletes);
    return run;
}

class RunBenchmarkTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedScaleDown_ = SelectedScaleDown;
        SelectedScaleDown = &RecordingScaleDown;
        gRecorder = TRecorder{};
    }

    void TearDown() override { SelectedScaleDown = savedScaleDown_; }

private:
    TScaleDownFunction savedScaleDown_ = nullptr;
};

TEST_F(RunBenchmarkTest, CallsTheImplementationOnTheWhiteBenchmarkSetTwiceInTableOrder)
{
    struct TExpectedCall {
        int Width;
        int Height;
        float ScaleFactor;
    };
    const TExpectedCall pass[] = {
        {57, 40, 1.0f},      {111, 200, 2.0f},  {723, 398, 3.1415927410125732421875f},
        {1024, 768, 3.0f},   {1234, 896, 4.0f}, {1234, 1024, 5.110000133514404296875f},
        {1234, 1624, 11.0f},
    };
    TFakeCounter counter(10'000'000, {1000, 2000});

    RunBenchmark(counter);

    ASSERT_EQ(gRecorder.CallCount, 2 * std::size(pass));
    for (std::size_t i = 0; i < gRecorder.CallCount; ++i) {
        const TExpectedCall& expected = pass[i % std::size(pass)];
        const TRecordedCall& call = gRecorder.Calls[i];
        SCOPED_TRACE("call " + std::to_string(i) + ": " + std::to_string(expected.Width) + " x " +
                     std::to_string(expected.Height));
        EXPECT_EQ(call.Width, expected.Width);
        EXPECT_EQ(call.Height, expected.Height);
        EXPECT_EQ(call.ScaleFactor, expected.ScaleFactor);  // exactly, not nearly
        EXPECT_EQ(call.Format, pf32bit);
        EXPECT_TRUE(call.IsWhite);
    }
}

TEST_F(RunBenchmarkTest, ScoreIsTheIntervalInSecondsTimes300)
{
    struct TCase {
        const char* Name;
        std::int64_t Frequency;
        std::int64_t Start;
        std::int64_t End;
        double Score;
    };
    const TCase cases[] = {
        {"500000 ticks at 10 MHz score 15", 10'000'000, 1'000'000, 1'500'000, 15.0},
        {"equal readings score 0", 10'000'000, 123'456, 123'456, 0.0},
        {"an interval ending at the top of the range", 1'000'000'000, kInt64Max - 50'000'000, kInt64Max, 15.0},
        {"an interval across zero", 1'000'000, -200, 200, 0.12},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        gRecorder = TRecorder{};
        TFakeCounter counter(c.Frequency, {c.Start, c.End});
        EXPECT_DOUBLE_EQ(RunBenchmark(counter), c.Score);
    }
}

TEST_F(RunBenchmarkTest, ReadsTheCounterRightAroundTheCallsAndTimesNothingElse)
{
    TFakeCounter counter(1'000'000'000, {1000, 2000});

    RunBenchmark(counter);

    ASSERT_EQ(counter.Queries.size(), 3u);
    const TFakeCounter::TQuery& frequency = counter.Queries[0];
    const TFakeCounter::TQuery& start = counter.Queries[1];
    const TFakeCounter::TQuery& end = counter.Queries[2];
    EXPECT_EQ(frequency.Kind, 'F');
    EXPECT_EQ(start.Kind, 'C');
    EXPECT_EQ(end.Kind, 'C');
    EXPECT_EQ(frequency.CallsBefore, 0u);
    EXPECT_EQ(start.CallsBefore, 0u);
    EXPECT_EQ(end.CallsBefore, 14u);
    // The benchmark bitmaps exist before the counter is touched: after the frequency query the
    // harness allocates at most its elapsed-tick list.
    EXPECT_LE(start.Allocations.News - frequency.Allocations.News, 1u);
    // Inside the interval only the candidate allocates, and nothing is freed: every result is
    // still held at the end reading.
    EXPECT_EQ(end.Allocations.News - start.Allocations.News, gRecorder.CandidateNews);
    EXPECT_EQ(end.Allocations.Deletes, start.Allocations.Deletes);
}

TEST_F(RunBenchmarkTest, ReleasesEveryBlockAfterASuccessfulRun)
{
    TFakeCounter counter(1'000'000'000, {1000, 2000});
    const TCounts before = Snapshot();

    RunBenchmark(counter);

    const TCounts after = Snapshot();
    EXPECT_GT(after.News - before.News, 14u);
    EXPECT_EQ(after.News - before.News, after.Deletes - before.Deletes);
}

TEST_F(RunBenchmarkTest, CounterFailuresRaiseTheirMessageAndReleaseEverything)
{
    struct TCase {
        const char* Name;
        std::optional<std::int64_t> Frequency;
        std::vector<std::optional<std::int64_t>> Readings;
        const char* Message;
        std::size_t CallsMade;
    };
    const TCase cases[] = {
        {"failed frequency query calls nothing", std::nullopt, {}, "QueryPerformanceFrequency failed", 0},
        {"zero frequency reported as success calls nothing", 0, {}, "QueryPerformanceFrequency failed", 0},
        {"failed start reading calls nothing", 1'000'000, {std::nullopt}, "QueryPerformanceCounter failed", 0},
        {"failed end reading comes after all calls",
         1'000'000,
         {1000, std::nullopt},
         "QueryPerformanceCounter failed",
         14},
        {"end reading below start reading", 1'000'000, {1000, 999}, "Tick counter wrapped around", 14},
        {"wrap from the top of the range to the bottom",
         1'000'000,
         {kInt64Max, kInt64Min},
         "Tick counter wrapped around",
         14},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        gRecorder = TRecorder{};
        TFakeCounter counter(c.Frequency, c.Readings);

        const TFailedRun run = RunExpectingFailure(counter);

        EXPECT_EQ(run.Message, c.Message);
        EXPECT_EQ(gRecorder.CallCount, c.CallsMade);
        EXPECT_EQ(run.BlocksLeft, 0);
    }
}

TEST_F(RunBenchmarkTest, FailureOfTheImplementationPassesOutUnchangedAndEverythingIsReleased)
{
    gRecorder.FailOnCall = 2;  // bitmap 3 of the first pass
    TFakeCounter counter(1'000'000, {1000, 2000});

    const TFailedRun run = RunExpectingFailure(counter);

    EXPECT_TRUE(run.IsCandidateFailure);
    EXPECT_EQ(run.Message, "candidate failed on purpose");
    ASSERT_EQ(gRecorder.CallCount, 3u);  // two results returned, the third call raised
    EXPECT_EQ(gRecorder.Calls[2].Width, 723);
    EXPECT_EQ(gRecorder.Calls[2].Height, 398);
    EXPECT_EQ(run.BlocksLeft, 0);           // the seven bitmaps and both results were freed
    ASSERT_EQ(counter.Queries.size(), 2u);  // frequency and start only: no end reading
}

TEST_F(RunBenchmarkTest, ReadsSelectedScaleDownAfreshForEveryCall)
{
    SelectedScaleDown = &SwitchingScaleDown;
    TFakeCounter counter(1'000'000, {1000, 2000});

    RunBenchmark(counter);

    ASSERT_EQ(gRecorder.CallCount, 14u);
    EXPECT_EQ(gRecorder.Calls[0].Candidate, 'S');
    for (std::size_t i = 1; i < gRecorder.CallCount; ++i) {
        SCOPED_TRACE("call " + std::to_string(i));
        EXPECT_EQ(gRecorder.Calls[i].Candidate, 'R');
    }
}

TEST_F(RunBenchmarkTest, NoSelectedImplementationRaisesInsteadOfCallingNothing)
{
    SelectedScaleDown = nullptr;
    TFakeCounter counter(1'000'000, {1000, 2000});

    const TFailedRun run = RunExpectingFailure(counter);

    EXPECT_EQ(run.Message, "No ScaleDown function selected");
    EXPECT_EQ(run.BlocksLeft, 0);
}

TEST_F(RunBenchmarkTest, TheSystemCounterGivesAFiniteScore)
{
    const double score = RunBenchmark();

    EXPECT_EQ(gRecorder.CallCount, 14u);
    EXPECT_TRUE(std::isfinite(score));
    EXPECT_GE(score, 0.0);
}

TEST(ScoreFromElapsedTicksTest, TakesTheSmallestMeasurement)
{
    struct TCase {
        const char* Name;
        std::vector<std::int64_t> ElapsedTicks;
        std::int64_t Frequency;
        double Score;
    };
    const TCase cases[] = {
        {"500, 400, 400 at 1 MHz score 0.12", {500, 400, 400}, 1'000'000, 0.12},
        {"minimum in the middle", {300, 100, 200}, 1'000'000, 0.03},
        {"minimum first", {100, 300, 200}, 1'000'000, 0.03},
        {"minimum last", {300, 200, 100}, 1'000'000, 0.03},
        {"a single zero", {0}, 1'000'000'000, 0.0},
        {"one second", {10'000'000}, 10'000'000, 300.0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_DOUBLE_EQ(ScoreFromElapsedTicks(c.ElapsedTicks, c.Frequency), c.Score);
    }
}

TEST(ScoreFromElapsedTicksTest, DividesTheExactCountsNotTheirDoubleRoundings)
{
    // 2^53 + 1 has no double: converted first it would become 2^53, and 2^53 / 3 is about half
    // a tick short. The exact quotient, 3002399751580331, is a double.
    const std::int64_t ticks = (std::int64_t(1) << 53) + 1;

    EXPECT_EQ(ScoreFromElapsedTicks(std::vector<std::int64_t>{ticks}, 3), 3002399751580331.0 * 300.0);
}

}  // namespace
