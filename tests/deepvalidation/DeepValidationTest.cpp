#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "Fixtures.h"
#include "deepvalidation/DeepValidation.h"
#include "platform/Processors.h"
#include "scaledown/Registry.h"
#include "support/ImplementationTable.h"

namespace {

TDeepSubject Subject(const char* Name, TScaleDownFunction Function, TEdgeBehaviour Edges = TEdgeBehaviour::AsReference)
{
    return {{Name, Function}, Edges};
}

TDeepOptions Options(std::uint64_t Seed, int Cases = kDefaultDeepCases, int Jobs = UsableProcessorCount())
{
    TDeepOptions options;
    options.Seed = Seed;
    options.Cases = Cases;
    options.Jobs = Jobs;
    return options;
}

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
    const char* Name;
    TScaleDownFunction Function;
};

class DeepValidationFindsTheFault : public ::testing::TestWithParam<TFaultRow> {};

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
    EXPECT_EQ(halfUpMinimal.Case.Width * halfUpMinimal.Case.Height, 1);
    EXPECT_EQ(halfUpMinimal.Case.ScaleFactor, 2.0f);
    EXPECT_EQ(halfUpMinimal.Mismatch.Reference, "raises 'Destination Bitmap to small'");
    EXPECT_EQ(halfUpMinimal.Mismatch.Candidate, "returns a 1x1 bitmap");
}

TEST(DeepValidation, TheSameSeedGivesTheSameFirstFailureAndMinimalCaseWithAnyNumberOfThreads)
{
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
        EXPECT_LE(minimal.Case.Width * minimal.Case.Height, 9 * 8);
        EXPECT_EQ(minimal.Mismatch.Reference, "raises 'SrcRow out of range'");
        EXPECT_EQ(minimal.Mismatch.Candidate, "raises 'Scan line index out of range'");
    }
}

// ---------------------------------------------------------------------------------------------
// The program's own implementations

// The implementations of the list whose colours the table says are the reference's.
std::vector<TDeepSubject> ExactSubjects()
{
    std::vector<TDeepSubject> subjects;
    for (const auto& entry : ListedImplementations(TExactness::Exact)) subjects.push_back(DeepSubjectOf(entry));
    return subjects;
}

TEST(DeepValidation, TheExactImplementationsPassUnderTheirOwnEdgeRules)
{
    const std::vector<TDeepSubject> subjects = ExactSubjects();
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
    EXPECT_EQ(expected[0] + expected[1] + expected[2], 1);
    EXPECT_EQ(minimal.Mismatch.CandidatePixel, (TBGRTriple{0, 0, 0}));
    EXPECT_FALSE(minimal.FourthByteMatters);
}

TEST(DeepValidation, ASubjectThatFailsDoesNotStopTheOthers)
{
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
    EXPECT_TRUE(report.Results[0].Failure->Minimal.Mismatch.SourceChanged);
    // The next implementation on the same case got a clean source again.
    EXPECT_FALSE(report.Results[1].Failure.has_value()) << Describe(report.Results[1]);
}

TEST(DeepValidation, ProgressIsReportedOnTheCallingThreadWithCountsThatOnlyGrow)
{
    const std::vector<TDeepSubject> subjects = ExactSubjects();
    const auto caller = std::this_thread::get_id();
    int last = 0;
    bool otherThread = false;
    RunDeepValidation(subjects, Options(8, 100, 2), [&](const TDeepProgress& Progress) {
        otherThread = otherThread || std::this_thread::get_id() != caller;
        if (Progress.Phase == TDeepProgress::TPhase::Cases) {
            EXPECT_GE(Progress.Done, last);
            EXPECT_LE(Progress.Done, Progress.Total);
            last = Progress.Done;
        }
    });
    EXPECT_FALSE(otherThread);
}

}  // namespace
