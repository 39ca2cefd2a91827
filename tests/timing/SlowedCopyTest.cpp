// The verdicts on real runs: a copy of ScaleDownJVXPas9 that does its work three times over is
// timed against the original through the same runner and benchmark the CLI uses, with this
// test's own benchmark function in place of the program's. What is asserted is the verdict on a
// difference of three times, which no noise of a shared machine turns around in paired rounds;
// no time is.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "scaledown/Registry.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "timing/TimingAnalysis.h"
#include "timing/TimingRuns.h"

namespace {

std::unique_ptr<TBitmap> SlowedScaleDownJVXPas9(const TBitmap& Source, float ScaleFactor)
{
    ScaleDownJVXPas9(Source, ScaleFactor).reset();
    ScaleDownJVXPas9(Source, ScaleFactor).reset();
    return ScaleDownJVXPas9(Source, ScaleFactor);
}

TEST(SlowedCopy, IsFoundSlowerThanTheOriginalAndTheOriginalFasterThanIt)
{
    const std::vector<TScaleDownEntry> timed{*FindScaleDownEntry("ScaleDownJVXPas9"),
                                             {"SlowedScaleDownJVXPas9", &SlowedScaleDownJVXPas9}};
    // Ten rounds: the interval then leaves out the lowest and the highest ratio, so that one
    // round disturbed by the machine cannot decide the verdict.
    const auto results =
        RunInterleaved(timed, 10, [&](int Index) { return BenchmarkEntry(timed[std::size_t(Index)]); }, {});
    ASSERT_TRUE(results[0].Error.empty()) << results[0].Error;
    ASSERT_TRUE(results[1].Error.empty()) << results[1].Error;

    const TTimingSummary againstOriginal = SummarizeTimings({results}, 0);
    ASSERT_TRUE(againstOriginal.Implementations[1].Ratio);
    EXPECT_EQ(againstOriginal.Implementations[1].Ratio->Verdict, statistics::TVerdict::Slower)
        << DescribeVerdict(againstOriginal.Implementations[1]);

    const TTimingSummary againstSlowed = SummarizeTimings({results}, 1);
    ASSERT_TRUE(againstSlowed.Implementations[0].Ratio);
    EXPECT_EQ(againstSlowed.Implementations[0].Ratio->Verdict, statistics::TVerdict::Faster)
        << DescribeVerdict(againstSlowed.Implementations[0]);
    // Without a baseline given, the fastest median is the baseline: the original.
    EXPECT_EQ(SummarizeTimings({results}).Baseline, 0);
}

}  // namespace
