/*
 * Runs the whole deep validation on implementations with known behaviour and checks what it
 * reports. Each test wraps functions into subjects, picks a seed, a number of cases and a number
 * of threads, and reads one result per subject: either the cases passed or the first failing case
 * with its shrunk form and mismatch. Fixtures with one planted fault show that faults are found
 * and shrunk, and recording fixtures show the order and number of calls. The recording and
 * counting fixtures keep static state, so they have to be reset before each run. The rest covers
 * shards, the reproducing command, call limits, progress and the program's own implementations.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "deepvalidation/DeepValidation.h"
#include "platform/Processors.h"
#include "scaledown/Registry.h"
#include "support/ImplementationTable.h"

using namespace std::chrono_literals;

namespace {

// The default edge behaviour is the strict one: where a box leaves the source, the subject has to
// raise what the reference raises. Implementations of the program that are to be judged by their
// own rule go through DeepSubjectOf instead.
TDeepSubject Subject(const char* Name, TScaleDownFunction Function, TEdgeBehaviour Edges = TEdgeBehaviour::AsReference)
{
    return {{Name, Function}, Edges, {}};
}

// By default a run uses each usable processor, so the tests that leave Jobs alone rely on the
// result being the same for any number of threads, which a test below checks with 1 and 4.
TDeepOptions Options(std::uint64_t Seed, int Cases = kDefaultDeepCases, int Jobs = UsableProcessorCount())
{
    TDeepOptions options;
    options.Seed = Seed;
    options.Cases = Cases;
    options.Jobs = Jobs;
    return options;
}

// Used as the trace or message of failed expectations, so that a broken test names the case number
// and the minimal case needed to repeat it. It copes with both outcomes, as Failure is empty for a
// subject that passed.
std::string Describe(const TDeepResult& Result)
{
    if (!Result.Failure)
        return std::string(Result.Subject.Entry.Name) + " passed";
    return std::string(Result.Subject.Entry.Name) + " failed on case " + std::to_string(Result.Failure->CaseIndex) +
           ", minimal " + DescribeMinimalCase(Result.Failure->Minimal) + ": " +
           DescribeMismatch(Result.Failure->Minimal.Mismatch, "reference", "candidate");
}

// ---------------------------------------------------------------------------------------------
// Faults the four fixed series cannot see are found by a default run and shrunk to 8 x 8 at most

struct TFaultRow {
    // Also becomes the suffix of the test's name through the generator at the end of the
    // instantiation, so it has to be unique and made of letters and digits only.
    const char* Name;
    TScaleDownFunction Function;
};

class DeepValidationFindsTheFault : public ::testing::TestWithParam<TFaultRow> {};

// Several seeds are tried so that finding a fault does not hang on one lucky draw. ASSERT comes
// before each access to Results[0] and Failure, since a fault that was missed leaves Failure
// empty.
TEST_P(DeepValidationFindsTheFault, InADefaultRunAndShrinksItToAtMost8x8)
{
    for (const std::uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TDeepSubject subjects[] = {Subject(GetParam().Name, GetParam().Function)};
        const TDeepReport report = RunDeepValidation(subjects, Options(seed));
        ASSERT_EQ(report.Results.size(), 1u);
        const TDeepResult& result = report.Results[0];
        ASSERT_TRUE(result.Failure.has_value()) << "not found in " << kDefaultDeepCases << " cases";
        SCOPED_TRACE(Describe(result));
        EXPECT_LE(result.Failure->Minimal.Case.Width, 8);
        EXPECT_LE(result.Failure->Minimal.Case.Height, 8);
        // The minimal case fails as reported, on its own.
        EXPECT_TRUE(CheckDeepCase(result.Failure->Minimal.Case, result.Subject).has_value());
        // Case numbers start at 0 and a subject stops at its first failure, so the number of the
        // failing case is also the number passed: a failure on case 17 means that cases 0 to 16
        // passed.
        EXPECT_EQ(result.CasesPassed, int(result.Failure->CaseIndex));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeepValidationFindsTheFault,
    ::testing::Values(TFaultRow{"OutputSizeHalfUp", &fixtures::BoxAverage<fixtures::kSizeHalfUp>},
                      TFaultRow{"OutputSizeInSinglePrecision", &fixtures::BoxAverage<fixtures::kSizeInSingle>},
                      TFaultRow{"SamplePointHalfUp", &fixtures::BoxAverage<fixtures::kSampleHalfUp>},
                      TFaultRow{"MirroredUnderFiveColumns", &fixtures::BoxAverage<fixtures::kMirrorNarrow>}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// The same template with no fault switched on has to pass, or the failures of the other
// instantiations could come from the fixture itself and would prove nothing about the faults.
TEST(DeepValidation, TheFixtureWithoutAKnobPassesSoTheKnobsAreTheOnlyDifference)
{
    const TDeepSubject subjects[] = {Subject("SameAsReference", &fixtures::BoxAverage<fixtures::kSameAsReference>)};
    const TDeepReport report = RunDeepValidation(subjects, Options(11, 600));
    EXPECT_FALSE(report.Results[0].Failure.has_value()) << Describe(report.Results[0]);
    EXPECT_EQ(report.Results[0].CasesPassed, 600);
}

TEST(DeepValidation, MinimalCasesOfTheTieFaultsAreTheTiesThemselves)
{
    // Half up instead of to even at the output size: 1 / 2 = 0.5 gives a 1 x 1 result where the
    // reference has none. In single precision, 7 / 2.8 rounds onto the tie 2.5 and down to 2,
    // where the reference's 2.50000004 gives 3.
    const TDeepSubject halfUp[] = {Subject("OutputSizeHalfUp", &fixtures::BoxAverage<fixtures::kSizeHalfUp>)};
    const auto halfUpMinimal = RunDeepValidation(halfUp, Options(1)).Results[0].Failure->Minimal;
    // Only 1 x 1 has a product of 1, so this one check fixes both sides.
    EXPECT_EQ(halfUpMinimal.Case.Width * halfUpMinimal.Case.Height, 1);
    EXPECT_EQ(halfUpMinimal.Case.ScaleFactor, 2.0f);
    // The text is compared as a whole, with the message spelled exactly as the reference raises
    // it.
    EXPECT_EQ(halfUpMinimal.Mismatch.Reference, "raises 'Destination Bitmap to small'");
    EXPECT_EQ(halfUpMinimal.Mismatch.Candidate, "returns a 1x1 bitmap");
}

TEST(DeepValidation, TheSameSeedGivesTheSameFirstFailureAndMinimalCaseWithAnyNumberOfThreads)
{
    // Three subjects that fail for different reasons, so that with four threads their searches and
    // shrinking can overlap. If a failure found early by one thread could win over a lower case
    // number still running on another, the two reports would differ.
    const TDeepSubject subjects[] = {
        Subject("SamplePointHalfUp", &fixtures::BoxAverage<fixtures::kSampleHalfUp>),
        Subject("ScaleDownWQZPas1", ScaleDownFunctions()[0].Function),
        Subject("OutputSizeInSinglePrecision", &fixtures::BoxAverage<fixtures::kSizeInSingle>),
    };
    const TDeepReport one = RunDeepValidation(subjects, Options(5, 1000, 1));
    const TDeepReport four = RunDeepValidation(subjects, Options(5, 1000, 4));
    ASSERT_EQ(one.Results.size(), four.Results.size());
    for (std::size_t i = 0; i < one.Results.size(); ++i) {
        SCOPED_TRACE(Describe(one.Results[i]));
        // Both have to hold a failure before they are dereferenced below, and two passing runs
        // would compare equal without showing anything about the order.
        ASSERT_TRUE(one.Results[i].Failure && four.Results[i].Failure);
        const TDeepFailure& a = *one.Results[i].Failure;
        const TDeepFailure& b = *four.Results[i].Failure;
        EXPECT_EQ(a.CaseIndex, b.CaseIndex);
        EXPECT_EQ(a.Original.Pixels, b.Original.Pixels);
        EXPECT_EQ(a.Minimal.Case.Width, b.Minimal.Case.Width);
        EXPECT_EQ(a.Minimal.Case.Height, b.Minimal.Case.Height);
        EXPECT_EQ(a.Minimal.Case.ScaleFactor, b.Minimal.Case.ScaleFactor);
        EXPECT_EQ(a.Minimal.Case.Pixels, b.Minimal.Case.Pixels);
        EXPECT_EQ(DescribeMismatch(a.Minimal.Mismatch, "r", "c"), DescribeMismatch(b.Minimal.Mismatch, "r", "c"));
    }
}

TEST(DeepValidation, AWrongMessageWhereABoxLeavesTheSourceIsFoundAndShrunkToTheSmallestSuchCase)
{
    // ScaleDownJVXPas2 meets a row past the last in ScanLine: judged as if it had to raise what
    // the reference raises, it fails there. The smallest such case has a box reaching one row
    // past the bottom and none past the right edge: 9 x 8 at 5.2 (h = 3, sample point (5, 5)).
    const TDeepSubject subjects[] = {Subject("ScaleDownJVXPas2", ScaleDownFunctions()[2].Function)};
    for (const std::uint64_t seed : {1u, 2u}) {
        const TDeepReport report = RunDeepValidation(subjects, Options(seed));
        ASSERT_TRUE(report.Results[0].Failure.has_value());
        const TShrunkCase& minimal = report.Results[0].Failure->Minimal;
        SCOPED_TRACE(Describe(report.Results[0]));
        // With h = 3 the box round sample point (5, 5) reaches column and row 8. A width of 9 has
        // columns 0 to 8 and holds it, while a height of 8 ends at row 7, so only the row is past.
        // The bound is on the area, so another shape of at most 72 pixels is accepted too.
        EXPECT_LE(minimal.Case.Width * minimal.Case.Height, 9 * 8);
        EXPECT_EQ(minimal.Mismatch.Reference, "raises 'SrcRow out of range'");
        EXPECT_EQ(minimal.Mismatch.Candidate, "raises 'Scan line index out of range'");
    }
}

// ---------------------------------------------------------------------------------------------
// Calls in case order, failures that do not repeat, shards

// The calls a run of Cases cases of Seed makes, case by case: one per case, and for a
// concurrency case four on it and one on it and on each of its three siblings.
std::vector<fixtures::RecordsItsCalls::TCall> ExpectedCalls(std::uint64_t Seed, TCaseRange Range)
{
    // This list is in the order of a run on one thread. Past the first concurrency case the real
    // order of the calls made at once is open, so callers that go that far sort both sides before
    // comparing.
    std::vector<fixtures::RecordsItsCalls::TCall> calls;
    const auto callOn = [&](const TDeepCase& Case) {
        fixtures::RecordsItsCalls::TCall call{Case.Width, Case.Height, Case.ScaleFactor, 0};
        // The first pixel tells apart cases that share a size and factor. FirstBytes starts at 0
        // and the copy is capped by the length of the row.
        std::memcpy(&call.FirstBytes, Case.Pixels.data(), std::min<std::size_t>(4, std::size_t(Case.Width) * 4));
        calls.push_back(call);
    };
    for (std::uint64_t index = Range.First; index < Range.End; ++index) {
        const TDeepCase drawn = GenerateCase(Seed, index);
        callOn(drawn);
        if (drawn.Shape != TCaseShape::Concurrency)
            continue;
        // The bound is inclusive on purpose: with 4 callers it gives 5 calls, four for the round
        // on the case alone and one for the round shared with the siblings. With the single call
        // above and three siblings, a concurrency case makes 1 + 5 + 3 = 9 calls.
        for (int caller = 0; caller <= kConcurrentCallers; ++caller) callOn(drawn);
        for (int sibling = 0; sibling + 1 < kConcurrentCallers; ++sibling)
            callOn(SiblingCase(drawn, Seed, index, sibling));
    }
    return calls;
}

TEST(DeepValidation, AnImplementationTakesItsCasesInOrderOnOneThreadAtATimeWhateverTheThreads)
{
    // The first 51 cases hold no concurrency case, so no two calls of it may overlap.
    const TDeepSubject subjects[] = {Subject("RecordsItsCalls", &fixtures::RecordsItsCalls::ScaleDown),
                                     DeepSubjectOf(ScaleDownFunctions()[10]), DeepSubjectOf(ScaleDownFunctions()[5])};
    for (const int jobs : {1, 4, 8}) {
        SCOPED_TRACE(std::to_string(jobs) + " threads");
        // The recorder keeps its calls in static storage, so without a reset the second round
        // would hold the calls of both and match nothing.
        fixtures::RecordsItsCalls::Reset();
        const TDeepReport report = RunDeepValidation(subjects, Options(6, int(kConcurrencyCaseOffset), jobs));
        for (const auto& result : report.Results) EXPECT_FALSE(result.Failure.has_value()) << Describe(result);
        EXPECT_EQ(fixtures::RecordsItsCalls::MostAtOnce.load(), 1);
        // Compared without sorting, because the order itself is what is tested here.
        EXPECT_TRUE(fixtures::RecordsItsCalls::Calls == ExpectedCalls(6, {0, kConcurrencyCaseOffset}));
    }
}

TEST(DeepValidation, AResultThatDependsOnEarlierCallsIsNamedSoAndFailsOnTheSameCaseWithAnyNumberOfThreads)
{
    const TDeepSubject subjects[] = {Subject("EverySeventhCallWrong", &fixtures::EverySeventhCallWrong::ScaleDown),
                                     DeepSubjectOf(ScaleDownFunctions()[10])};
    std::optional<std::uint64_t> firstCase;
    for (const int jobs : {1, 4, 8}) {
        SCOPED_TRACE(std::to_string(jobs) + " threads");
        // A new process starts counting at 0, as a run of the CLI does.
        fixtures::EverySeventhCallWrong::Reset();
        const TDeepReport report = RunDeepValidation(subjects, Options(12, 300, jobs));
        ASSERT_TRUE(report.Results[0].Failure.has_value());
        const TDeepFailure& failure = *report.Results[0].Failure;
        EXPECT_EQ(failure.Variation, TDeepVariation::BetweenCalls);
        // The run on one thread sets the expected case, and the runs on 4 and 8 threads are held
        // to it. That works only because the counter is reset each time and the subject's calls
        // come in the same order.
        if (!firstCase)
            firstCase = failure.CaseIndex;
        EXPECT_EQ(failure.CaseIndex, *firstCase);
        // Not shrunk: the case that failed is the one reported.
        EXPECT_EQ(failure.Minimal.Case.Pixels, failure.Original.Pixels);
        const std::string minimal = DescribeMinimalCase(failure);
        EXPECT_NE(minimal.find("not shrunk: results vary between calls of the same case (state kept between calls, "
                               "or not safe to call from several threads)"),
                  std::string::npos)
            << minimal;
        // A note on the fourth byte would be misleading here, as the failure comes from the count
        // of calls and not from the content of the case.
        EXPECT_EQ(minimal.find("fourth byte"), std::string::npos) << minimal;
        // The subject that shares the run keeps no such state and must not be drawn into the
        // failure.
        EXPECT_FALSE(report.Results[1].Failure.has_value()) << Describe(report.Results[1]);
    }
    // The seventh call: the first case whose result is a bitmap to spoil, from the sixth call on.
    EXPECT_LE(*firstCase, 6u + 20u);
}

TEST(DeepValidation, ARaceOnSharedScratchMemoryIsFoundWhenAConcurrencyCaseIsCalledFromSeveralThreadsAtOnce)
{
    const TDeepSubject subjects[] = {Subject("SharesScratchMemory", &fixtures::SharesScratchMemory::ScaleDown)};
    for (const std::uint64_t seed : {1u, 2u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const TDeepReport report = RunDeepValidation(subjects, Options(seed, 300));
        ASSERT_TRUE(report.Results[0].Failure.has_value());
        const TDeepFailure& failure = *report.Results[0].Failure;
        // Taken one at a time, every case before the first concurrency case passes.
        EXPECT_EQ(failure.CaseIndex, kConcurrencyCaseOffset);
        // Cases 0 to kConcurrencyCaseOffset - 1 passed, which shows that the fixture is right when
        // called from one thread at a time and that only the overlap breaks it.
        EXPECT_EQ(report.Results[0].CasesPassed, int(kConcurrencyCaseOffset));
        EXPECT_EQ(failure.Variation, TDeepVariation::UnderConcurrentCalls);
        EXPECT_NE(DescribeMinimalCase(failure).find("called from 4 threads at once it failed"), std::string::npos)
            << DescribeMinimalCase(failure);
    }
}

TEST(DeepValidation, TheShardsOfARunAreDisjointSlicesThatTogetherAreExactlyItsCases)
{
    // The rows cover an even split, remainders and more shards than cases: 7 cases in 3 shards
    // make sizes of 3, 2 and 2, and 3 cases in 5 shards leave two shards empty.
    struct TRow {
        int Cases, Count;
    } rows[] = {{2000, 1}, {2000, 3}, {2000, 7}, {7, 3}, {3, 5}, {1, 1}};
    for (const TRow& row : rows) {
        SCOPED_TRACE(std::to_string(row.Cases) + " cases in " + std::to_string(row.Count) + " shards");
        // The shortest starts at the largest value so that the first shard replaces it. After the
        // loop it cannot exceed the longest, so the unsigned difference below does not wrap.
        std::uint64_t next = 0, shortest = ~0ull, longest = 0;
        for (int index = 1; index <= row.Count; ++index) {
            const TCaseRange range = ShardCases(row.Cases, {index, row.Count});
            // Each shard has to start where the one before it ended. Together with the check that
            // the last ends at Cases, this rules out both gaps and overlaps.
            EXPECT_EQ(range.First, next);
            next = range.End;
            shortest = std::min(shortest, range.Size());
            longest = std::max(longest, range.Size());
        }
        EXPECT_EQ(next, std::uint64_t(row.Cases));
        EXPECT_LE(longest - shortest, 1u);
    }

    // The calls of three shards are the calls of the whole run, case for case (sorted: the
    // concurrent calls of a concurrency case come in any order).
    const TDeepSubject subjects[] = {Subject("RecordsItsCalls", &fixtures::RecordsItsCalls::ScaleDown)};
    fixtures::RecordsItsCalls::Reset();
    RunDeepValidation(subjects, Options(7, 160));
    auto whole = fixtures::RecordsItsCalls::Calls;
    auto expected = ExpectedCalls(7, {0, 160});
    std::sort(whole.begin(), whole.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_TRUE(whole == expected);
    std::vector<fixtures::RecordsItsCalls::TCall> shards;
    for (int index = 1; index <= 3; ++index) {
        fixtures::RecordsItsCalls::Reset();
        TDeepOptions options = Options(7, 160);
        options.Shard = {index, 3};
        const TDeepReport report = RunDeepValidation(subjects, options);
        // A shard counts only its own cases: 160 in three shards are 53 or 54 each, never 160.
        EXPECT_EQ(report.Results[0].CasesPassed, int(ShardCases(160, options.Shard).Size()));
        shards.insert(shards.end(), fixtures::RecordsItsCalls::Calls.begin(), fixtures::RecordsItsCalls::Calls.end());
    }
    std::sort(shards.begin(), shards.end());
    EXPECT_TRUE(shards == whole);
}

TEST(DeepValidation, TheReproducingCommandRunsTheSameCasesOfTheSameShardForThatImplementationAlone)
{
    TDeepOptions options = Options(9, 300);
    // The functions can be null because only the text of the command is built. The number of
    // threads is left out of it, as it does not change which case fails, and the shard appears
    // only once one is set.
    EXPECT_EQ(DeepReproduceCommand({"ScaleDownJVXPas5", nullptr}, options),
              "scaledown-cli validate ScaleDownJVXPas5 --deep --seed 9 --cases 300");
    options.Shard = {2, 3};
    TScaleDownEntry candidate{"Mine", nullptr};
    // The space in the path has to bring quotes into the command, or a shell would split it into
    // two arguments.
    candidate.File = "my dir/mine.so";
    EXPECT_EQ(DeepReproduceCommand(candidate, options),
              "scaledown-cli --candidate 'my dir/mine.so' validate Mine --deep --seed 9 --cases 300 --shard 2/3");
}

TEST(DeepValidation, TheFirstFailureOfARunIsTheFirstOfItsShardsWithTheSameMinimalCase)
{
    const TDeepSubject subjects[] = {Subject("SamplePointHalfUp", &fixtures::BoxAverage<fixtures::kSampleHalfUp>)};
    const TDeepReport whole = RunDeepValidation(subjects, Options(3));
    ASSERT_TRUE(whole.Results[0].Failure.has_value());
    std::optional<TDeepFailure> first;
    for (int index = 1; index <= 4; ++index) {
        TDeepOptions options = Options(3);
        options.Shard = {index, 4};
        const TDeepReport shard = RunDeepValidation(subjects, options);
        // Shards are visited in rising order and hold rising case numbers, so the first one that
        // fails holds the lowest failing case. Later shards may fail as well and are ignored.
        if (shard.Results[0].Failure && !first)
            first = shard.Results[0].Failure;
    }
    ASSERT_TRUE(first.has_value());
    // The number reported by a shard counts from the start of the whole run and not from the start
    // of the shard, or the two could not be equal.
    EXPECT_EQ(first->CaseIndex, whole.Results[0].Failure->CaseIndex);
    EXPECT_EQ(first->Minimal.Case.Pixels, whole.Results[0].Failure->Minimal.Case.Pixels);
    EXPECT_EQ(first->Minimal.Case.ScaleFactor, whole.Results[0].Failure->Minimal.Case.ScaleFactor);
}

// ---------------------------------------------------------------------------------------------
// The program's own implementations

// The implementations of the list whose colours the table says are the reference's.
std::vector<TDeepSubject> ExactSubjects()
{
    std::vector<TDeepSubject> subjects;
    // DeepSubjectOf is used here and not Subject, so that each implementation is judged by the
    // edge rule of its own entry.
    for (const auto& entry : ListedImplementations(TExactness::Exact)) subjects.push_back(DeepSubjectOf(entry));
    return subjects;
}

TEST(DeepValidation, TheExactImplementationsPassUnderTheirOwnEdgeRules)
{
    const std::vector<TDeepSubject> subjects = ExactSubjects();
    // An empty list would pass the loop below without checking anything.
    ASSERT_FALSE(subjects.empty());
    // Kept modest: this suite also runs under the sanitizers. The CLI's tests run the default count.
    const TDeepReport report = RunDeepValidation(subjects, Options(21, 300));
    for (const auto& result : report.Results) EXPECT_FALSE(result.Failure.has_value()) << Describe(result);
}

TEST(DeepValidation, TheBlockAverageFailsAtOnceWithAOnePixelCase)
{
    const TDeepSubject subjects[] = {DeepSubjectOf(*FindScaleDownEntry("ScaleDownWQZPas1"))};
    ASSERT_EQ(subjects[0].Entry.Exactness, TExactness::Inexact);
    const TDeepReport report = RunDeepValidation(subjects, Options(1, 50));
    ASSERT_TRUE(report.Results[0].Failure.has_value());
    const TShrunkCase& minimal = report.Results[0].Failure->Minimal;
    SCOPED_TRACE(Describe(report.Results[0]));
    EXPECT_EQ(minimal.Case.Width, 1);
    EXPECT_EQ(minimal.Case.Height, 1);
    EXPECT_EQ(minimal.Case.ScaleFactor, 1.0f);
    ASSERT_TRUE(minimal.Mismatch.HasPixel);
    // One channel of 1 that comes out as 0: the fixed-point average's one-too-low.
    const TBGRTriple& expected = minimal.Mismatch.ReferencePixel;
    // Channels are unsigned bytes, so a sum of 1 means one channel of 1 and two of 0, whichever
    // channel it is. At factor 1 the single result pixel should equal the source pixel.
    EXPECT_EQ(expected[0] + expected[1] + expected[2], 1);
    EXPECT_EQ(minimal.Mismatch.CandidatePixel, (TBGRTriple{0, 0, 0}));
    EXPECT_FALSE(minimal.FourthByteMatters);
}

TEST(DeepValidation, ASubjectThatFailsDoesNotStopTheOthers)
{
    // The failing subject comes first, so a run that ended with it would leave the second short of
    // its 200 cases.
    const TDeepSubject subjects[] = {
        Subject("ReturnsNothing", &fixtures::ReturnsNothing),
        DeepSubjectOf(ScaleDownFunctions()[10]),
    };
    const TDeepReport report = RunDeepValidation(subjects, Options(3, 200));
    ASSERT_TRUE(report.Results[0].Failure.has_value());
    EXPECT_EQ(report.Results[0].Failure->Minimal.Mismatch.Candidate, "returns no bitmap");
    EXPECT_FALSE(report.Results[1].Failure.has_value()) << Describe(report.Results[1]);
    EXPECT_EQ(report.Results[1].CasesPassed, 200);
}

TEST(DeepValidation, AnImplementationThatWritesIntoItsSourceFails)
{
    const TDeepSubject subjects[] = {
        Subject("WritesSource", &fixtures::BoxAverage<fixtures::kWritesSource>),
        DeepSubjectOf(ScaleDownFunctions()[1]),
    };
    const TDeepReport report = RunDeepValidation(subjects, Options(3, 200));
    ASSERT_TRUE(report.Results[0].Failure.has_value());
    // The mismatch records the damage to the source apart from the pixels of the result, which may
    // well be right in such an implementation.
    EXPECT_TRUE(report.Results[0].Failure->Minimal.Mismatch.SourceChanged);
    // The next implementation on the same case got a clean source again.
    EXPECT_FALSE(report.Results[1].Failure.has_value()) << Describe(report.Results[1]);
}

// A subject whose calls are made elsewhere (a candidate, in its host): how each call was asked for.
struct TAskedCall {
    int Width = 0;
    bool Fresh = false;
    std::chrono::milliseconds Limit{};
};

// A fault ends the process the call ran in, so the case is run again, and shrunk, with every
// call in a fresh one; the fault is the failure, with the case it happened on.
TEST(DeepValidation, AFaultIsAFailingCaseRunAgainAndShrunkWithEveryCallInAFreshProcess)
{
    // Calls may come from several threads, at the latest in a concurrency case, so the list needs
    // a lock.
    std::mutex mutex;
    std::vector<TAskedCall> asked;
    TDeepSubject subject = Subject("CrashesWhenWide", nullptr);
    // Captures by reference are fine because RunDeepValidation has finished with its calls before
    // the list and the mutex go out of scope. The null function above is never called, since Call
    // takes its place.
    subject.Call = [&](const TBitmap& Source, float ScaleFactor, std::chrono::milliseconds Limit, bool Fresh) {
        {
            // The inner block ends the lock before the scaling starts, so calls meant to overlap
            // still can.
            const std::lock_guard lock(mutex);
            asked.push_back({Source.Width(), Fresh, Limit});
        }
        if (Source.Width() <= 20)
            return RunScaleDown(DeepReference().Function, Source, ScaleFactor);
        TOutcome crashed;
        // Both flags are set: the call gave no result, and the reason was the end of its process
        // and not an exception with a message to compare.
        crashed.Raised = crashed.Fault = true;
        crashed.Message = "crashed with SIGSEGV while scaling a " + std::to_string(Source.Width()) + " x " +
                          std::to_string(Source.Height()) + " bitmap";
        return crashed;
    };
    const TDeepSubject subjects[] = {subject};
    const TDeepReport report = RunDeepValidation(subjects, Options(1, 500));
    ASSERT_TRUE(report.Results[0].Failure.has_value());
    const TDeepFailure& failure = *report.Results[0].Failure;
    EXPECT_EQ(failure.Variation, TDeepVariation::None);
    EXPECT_GT(failure.Original.Width, 20);
    // The crash starts at 21 columns and does not depend on the height or the pixels, so shrinking
    // has to end exactly at 21 x 1.
    EXPECT_EQ(failure.Minimal.Case.Width, 21);
    EXPECT_EQ(failure.Minimal.Case.Height, 1);
    EXPECT_TRUE(failure.Minimal.Mismatch.Fault);
    const std::string text = DescribeMismatch(failure.Minimal.Mismatch, "reference", "candidate");
    EXPECT_NE(text.find(", candidate crashed with SIGSEGV while scaling a 21 x 1 bitmap"), std::string::npos) << text;

    // The calls of the cases in order until the first fault, then only fresh ones, each given at
    // least a second.
    const auto firstFault =
        std::find_if(asked.begin(), asked.end(), [](const TAskedCall& Call) { return Call.Width > 20; });
    ASSERT_NE(firstFault, asked.end());
    // The range ends one past the first fault, so that call too has to be an ordinary one: fresh
    // processes begin only after something has gone wrong.
    EXPECT_TRUE(std::none_of(asked.begin(), firstFault + 1, [](const TAskedCall& Call) { return Call.Fresh; }));
    EXPECT_TRUE(std::all_of(firstFault + 1, asked.end(), [](const TAskedCall& Call) { return Call.Fresh; }));
    // The distance counts the fault itself, so 3 stands for the fault and its two repeats.
    EXPECT_GE(asked.end() - firstFault, 3) << "run again twice, then shrunk";
    EXPECT_TRUE(std::all_of(asked.begin(), asked.end(), [](const TAskedCall& Call) { return Call.Limit >= 1s; }));
}

// A result starts with a fill of the call's own: a pixel left unwritten holds another fill on
// every call, yet the failure repeats, is shrunk and is named for what it is.
TEST(DeepValidation, APixelLeftUnwrittenIsNamedSoAndRepeatsThoughItsFillDiffersFromCallToCall)
{
    // Atomic because the calls of a concurrency case run at the same time.
    std::atomic<int> calls{0};
    TDeepSubject subject = Subject("LeavesTheFirstPixel", nullptr);
    subject.Call = [&](const TBitmap& Source, float ScaleFactor, std::chrono::milliseconds, bool) {
        TOutcome outcome = RunScaleDown(DeepReference().Function, Source, ScaleFactor);
        if (!outcome.Result)
            return outcome;
        std::uint8_t* first = outcome.Result->ScanLine(0);
        // The mask is never 0, so the blue byte always differs from the reference's: for a blue of
        // 0 the first calls give 0x80, 0x81 and so on. The fill comes round again only after 128
        // calls, and green and red stay right.
        const TBGRTriple fill{std::uint8_t(first[0] ^ (0x80 | (calls.fetch_add(1) & 0x7F))), first[1], first[2]};
        std::memcpy(first, fill.data(), 3);
        // The fill is captured by value, as this function is used after the call has returned. It
        // answers yes only for the first pixel with this call's own fill.
        outcome.Unwritten = [fill](int Column, int Row, const TBGRTriple& Pixel) {
            return Column == 0 && Row == 0 && Pixel == fill;
        };
        return outcome;
    };
    const TDeepSubject subjects[] = {subject};
    const TDeepReport report = RunDeepValidation(subjects, Options(2, 100));
    ASSERT_TRUE(report.Results[0].Failure.has_value());
    const TDeepFailure& failure = *report.Results[0].Failure;
    EXPECT_EQ(failure.Variation, TDeepVariation::None) << DescribeMinimalCase(failure);
    EXPECT_EQ(failure.Minimal.Case.Width * failure.Minimal.Case.Height, 1);
    EXPECT_TRUE(failure.Minimal.Mismatch.LeftUnwritten);
    const std::string text = DescribeMismatch(failure.Minimal.Mismatch, "reference", "candidate");
    // The text names no colour for the candidate, as the fill changes from call to call and would
    // make the same failure read differently each time.
    EXPECT_NE(text.find("first difference at column 0, row 0: reference blue 0 green 0 red 0, candidate left it "
                        "unwritten"),
              std::string::npos)
        << text;
}

TEST(DeepValidation, ACallMayTakeAGenerousMultipleOfTheReferencesTimeAndAtLeastASecond)
{
    // The limit is 100 times the reference's time but not under a second: 2 ms would give 200 ms
    // and is raised to 1 s, while 50 ms gives 5 s.
    const struct {
        std::chrono::nanoseconds Reference;
        std::chrono::milliseconds Limit;
    } cases[] = {{0ns, 1s}, {2ms, 1s}, {50ms, 5s}, {1s, 100s}};
    for (const auto& c : cases) EXPECT_EQ(DeepCallLimit(c.Reference), c.Limit) << c.Reference.count() << " ns";
}

TEST(DeepValidation, ProgressIsReportedOnTheCallingThreadWithCountsThatOnlyGrow)
{
    const std::vector<TDeepSubject> subjects = ExactSubjects();
    const auto caller = std::this_thread::get_id();
    int last = 0;
    bool otherThread = false;
    // The callback changes plain variables without a lock, which is sound only while it runs on
    // the calling thread. The flag keeps a single stray call visible until the end of the run.
    RunDeepValidation(subjects, Options(8, 100, 2), [&](const TDeepProgress& Progress) {
        otherThread = otherThread || std::this_thread::get_id() != caller;
        if (Progress.Phase == TDeepProgress::TPhase::Cases) {
            // Equal counts in a row are allowed, as progress may be reported without a new case
            // being done; only a step back is wrong.
            EXPECT_GE(Progress.Done, last);
            EXPECT_LE(Progress.Done, Progress.Total);
            last = Progress.Done;
        }
    });
    EXPECT_FALSE(otherThread);
}

}  // namespace
