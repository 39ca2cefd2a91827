#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "timing/Compare.h"
#include "timing/Gates.h"

namespace {

TSavedImplementation Saved(std::string Name, std::vector<std::vector<double>> ProcessMs, std::string Error = {})
{
    return {std::move(Name), '0', std::move(ProcessMs), std::move(Error), 0};
}

TSavedContext Context(std::string BuildType, std::vector<std::string> Warnings)
{
    TSavedContext context;
    context.Context.BuildType = BuildType;
    context.Warnings = std::move(Warnings);
    context.Facts = {{"cpu_model", "AMD EPYC"}, {"logical_cpus", "15"}, {"build_type", BuildType}};
    return context;
}

TEST(CompareSavedTimings, JudgesWhatBothHoldAndNamesTheRest)
{
    const std::vector<double> runs{80, 81, 82, 80, 81, 82, 80, 81};
    std::vector<double> slower;
    for (const double ms : runs) slower.push_back(ms * 1.5);
    TSavedTiming old{1,
                     std::nullopt,
                     {Saved("Kept", {runs}), Saved("Gone", {runs}), Saved("Failed", {runs}), Saved("Empty", {{}, {}}),
                      Saved("Zero", {{0, 0, 0}})},
                     {}};
    TSavedTiming now{1,
                     std::nullopt,
                     {Saved("Zero", {{1, 2, 3}}), Saved("New", {runs}), Saved("Empty", {runs}),
                      Saved("Failed", {{80, 81}}, "Destination Bitmap to small"), Saved("Kept", {slower})},
                     {}};
    const TComparison comparison = CompareSavedTimings(old, "old.json", now, "new.json");
    ASSERT_EQ(comparison.Compared.size(), 1u);
    EXPECT_EQ(comparison.Compared[0].Name, "Kept");
    EXPECT_EQ(comparison.Compared[0].OldRuns, 8u);
    EXPECT_EQ(comparison.Compared[0].Change.Verdict, statistics::TVerdict::Slower);
    // These files name no baseline: there is no paired mark, only the absolute change.
    EXPECT_FALSE(comparison.Compared[0].Paired);
    EXPECT_EQ(comparison.Compared[0].Verdict(), statistics::TVerdict::TooFewProcesses);
    EXPECT_EQ(comparison.OnlyInOld, (std::vector<std::string>{"Gone"}));
    EXPECT_EQ(comparison.OnlyInNew, (std::vector<std::string>{"New"}));
    EXPECT_EQ(comparison.Failed, (std::vector<std::string>{"Failed (new.json: Destination Bitmap to small)"}));
    // No runs on one side, or an old median of 0 that no ratio can be formed with.
    EXPECT_EQ(comparison.WithoutRuns, (std::vector<std::string>{"Empty", "Zero"}));
    EXPECT_TRUE(comparison.Warnings.empty());
}

TEST(CompareSavedTimings, WarnsOfEachSidesWarningsAndOfWhatTheTwoWereMeasuredWithThatDiffers)
{
    TSavedTiming old{1, Context("Release", {}), {}, {}};
    TSavedTiming now{1, Context("Debug", {"built as Debug, not Release"}), {}, {}};
    now.Context->Facts["logical_cpus"] = "16";
    now.Context->Facts.erase("cpu_model");  // a fact one side lacks is not compared
    EXPECT_EQ(
        CompareSavedTimings(old, "a", now, "b").Warnings,
        (std::vector<std::string>{
            "new: built as Debug, not Release",
            "another logical CPUs (old 15, new 16): the change may come from it rather than from the code",
            "another build type (old Release, new Debug): the change may come from it rather than from the code"}));
    // Without a context on one side, only the other's own warnings.
    now.Context->Warnings = {"w"};
    old.Context.reset();
    EXPECT_EQ(CompareSavedTimings(old, "a", now, "b").Warnings, (std::vector<std::string>{"new: w"}));
}

// Three processes of twenty rounds each: the baseline's times (20 ms, within 1 % or so), and
// another's at Factor times them with a little noise of its own; Machine scales both, as a
// slower machine would.
std::vector<std::vector<double>> Processes(double Factor, double Machine, double Seed)
{
    std::vector<std::vector<double>> processes;
    for (int p = 0; p < 3; ++p) {
        std::vector<double> runs;
        for (int r = 0; r < 20; ++r)
            runs.push_back(Machine * Factor * 20.0 * (1.0 + 0.002 * ((r * 7 % 11) - 5) + 0.003 * p) *
                           (Factor == 1.0 ? 1.0 : 1.0 + 0.004 * std::sin(Seed + r * 1.7 + p)));
        processes.push_back(runs);
    }
    return processes;
}

TSavedTiming PairedFile(double Factor, double Machine, double Seed, std::string Name = "A")
{
    TSavedTiming saved{
        2,
        std::nullopt,
        {Saved("Base", Processes(1.0, Machine, Seed)), Saved(std::move(Name), Processes(Factor, Machine, Seed))},
        "Base"};
    return saved;
}

TEST(CompareSavedTimings, PairsWithTheBaselineSoThatASlowerMachineCancelsOut)
{
    // The new file's machine ran 1.5 times slower throughout: the absolute times say +50 %, the
    // paired ratio says nothing changed.
    const TComparison same = CompareSavedTimings(PairedFile(1.1, 1.0, 0), "a", PairedFile(1.1, 1.5, 1), "b");
    ASSERT_EQ(same.Baseline, "Base");
    ASSERT_EQ(same.Compared.size(), 2u);
    EXPECT_TRUE(same.Compared[0].IsBaseline);
    EXPECT_FALSE(same.Compared[0].Paired);
    const auto& unchanged = same.Compared[1];
    EXPECT_NEAR(unchanged.Change.ChangePercent(), 50.0, 1.0);
    ASSERT_TRUE(unchanged.Paired);
    EXPECT_EQ(unchanged.Paired->Verdict, statistics::TVerdict::NoClearDifference);
    EXPECT_NEAR(unchanged.Paired->ChangePercent(), 0.0, 0.5);
    EXPECT_LT(unchanged.Paired->FloorPercent(), 2.0);
    EXPECT_EQ(same.Comparisons, 1);

    // Slowed by 10 % on a machine that is faster this time: slower, by about 10 %.
    const TComparison slowed = CompareSavedTimings(PairedFile(1.1, 1.0, 0), "a", PairedFile(1.21, 0.8, 2), "b");
    EXPECT_EQ(slowed.Compared[1].Verdict(), statistics::TVerdict::Slower);
    EXPECT_NEAR(slowed.Compared[1].Paired->ChangePercent(), 10.0, 0.5);
    EXPECT_EQ(GateExitStatus(GateOnSlower(slowed, 5)), kGateExceeded);
    EXPECT_EQ(GateExitStatus(GateOnSlower(slowed, 20)), kGatePassed);
}

// A machine that flips between 20 and 30 ms, at which the other implementation's ratio is 1.10
// and 1.04: the old file ran mostly at the slow speed, the new one mostly at the fast. The ratios
// of all rounds would differ by some 4 %; speed by speed nothing changed.
TEST(CompareSavedTimings, ComparesEachSpeedWithItselfWhenTheMachineFlipsBetweenTwo)
{
    // SlowRounds of each process's twenty at the slow speed, but LastFast of the last one's at
    // the fast when given.
    const auto file = [](int SlowRounds, double Seed, int LastFast = 0) {
        std::vector<std::vector<double>> base, other;
        for (int p = 0; p < 3; ++p) {
            auto& b = base.emplace_back();
            auto& o = other.emplace_back();
            for (int r = 0; r < 20; ++r) {
                const bool slow = p == 2 && LastFast > 0 ? r >= LastFast : (r + p) % 20 < SlowRounds;
                const double time = (slow ? 30.0 : 20.0) * (1.0 + 0.003 * std::sin(Seed + r * 1.3 + p));
                b.push_back(time);
                o.push_back(time * (slow ? 1.04 : 1.10) * (1.0 + 0.002 * std::cos(Seed + r * 0.7 + p)));
            }
        }
        TSavedTiming saved{2, std::nullopt, {Saved("Base", base), Saved("A", other)}, "Base"};
        return saved;
    };
    const TComparison comparison = CompareSavedTimings(file(15, 0), "a", file(5, 1), "b");
    ASSERT_TRUE(comparison.BaselineSpeeds);
    EXPECT_NEAR(comparison.BaselineSpeeds->Fast, 20.0, 0.2);
    EXPECT_NEAR(comparison.BaselineSpeeds->Slow, 30.0, 0.2);
    const TPairedChange& paired = *comparison.Compared[1].Paired;
    EXPECT_TRUE(paired.BySpeed);
    EXPECT_NEAR(paired.ChangePercent(), 0.0, 0.3);

    // Every round of the old file at the slow speed, and only two of each new process: no speed
    // has three processes with three rounds at it in both files, and there is no mark.
    const TComparison apart = CompareSavedTimings(file(20, 0), "a", file(2, 1), "b");
    EXPECT_EQ(apart.Compared[1].Verdict(), statistics::TVerdict::TooFewProcesses);
    EXPECT_NE(apart.Compared[1].Paired->Reason.find("the baseline ran at two speeds (20.0 and 30.0 ms)"),
              std::string::npos);

    // One old process ran a few rounds at the fast speed too, which tells what the speeds do
    // (1.10 against 1.04, 5.8 %), though no speed has three processes in both files: the change
    // of all rounds is widened by that much either side and shows no change.
    const TComparison widened = CompareSavedTimings(file(20, 0, 5), "a", file(2, 1), "b");
    const TPairedChange& allowed = *widened.Compared[1].Paired;
    EXPECT_FALSE(allowed.BySpeed);
    EXPECT_NEAR(allowed.SpeedAllowancePercent, (1.10 / 1.04 - 1) * 100, 0.3);
    EXPECT_EQ(allowed.Verdict, statistics::TVerdict::NoClearDifference);
}

TEST(CompareSavedTimings, OneOrTwoProcessesGiveNoMarkAndSayWhatToRun)
{
    TSavedTiming single = PairedFile(1.1, 1.0, 0);
    for (auto& implementation : single.Implementations) implementation.ProcessMs.resize(1);
    TSavedTiming two = PairedFile(1.5, 1.0, 0);
    for (auto& implementation : two.Implementations) implementation.ProcessMs.resize(2);
    const TComparison one = CompareSavedTimings(single, "a.json", PairedFile(1.5, 1.0, 1), "b.json");
    ASSERT_TRUE(one.Compared[1].Paired);
    EXPECT_EQ(one.Compared[1].Verdict(), statistics::TVerdict::TooFewProcesses);
    EXPECT_EQ(one.Compared[1].Paired->Reason,
              "one process in a.json: a single invocation cannot show what varies between invocations; save "
              "results of bench --processes 3 or more");
    const TComparison twoProcesses = CompareSavedTimings(PairedFile(1.1, 1.0, 0), "a.json", two, "b.json");
    EXPECT_EQ(twoProcesses.Compared[1].Paired->Reason,
              "2 processes in b.json: too few to claim any confidence; save results of bench --processes 3 or more");
    EXPECT_EQ(GateExitStatus(GateOnSlower(twoProcesses, 5)), kGateUnjudged);
}

TEST(CompareSavedTimings, ABaselineBothHoldARenamedCandidateAndTheChoicesWithoutOne)
{
    // The candidate was renamed between the files; --rename pairs it.
    const TComparison renamed =
        CompareSavedTimings(PairedFile(1.1, 1.0, 0, "Mine"), "a", PairedFile(1.1, 1.0, 1, "Mine2"), "b",
                            {std::nullopt, {{"Mine", "Mine2"}}});
    ASSERT_EQ(renamed.Compared.size(), 2u);
    EXPECT_EQ(renamed.Compared[1].NewName, "Mine2");
    EXPECT_TRUE(renamed.OnlyInNew.empty());
    EXPECT_EQ(renamed.Compared[1].Verdict(), statistics::TVerdict::NoClearDifference);

    // The old baseline is not in the new file: no marks, and the names that could be used.
    TSavedTiming other = PairedFile(1.1, 1.0, 1);
    other.Implementations[0].Name = "Other";
    const TComparison without = CompareSavedTimings(PairedFile(1.1, 1.0, 0), "a", other, "b");
    EXPECT_TRUE(without.Baseline.empty());
    EXPECT_EQ(without.NoBaselineReason, "the baseline of a, Base, is not in b");
    EXPECT_EQ(without.BaselineChoices, (std::vector<std::string>{"A"}));
    EXPECT_FALSE(without.Compared[0].Paired);
    EXPECT_EQ(GateExitStatus(GateOnSlower(without, 5)), kGateUnjudged);

    // --baseline picks another one both hold.
    const TComparison chosen =
        CompareSavedTimings(PairedFile(1.1, 1.0, 0), "a", PairedFile(1.1, 1.0, 1), "b", {std::string("A"), {}});
    EXPECT_EQ(chosen.Baseline, "A");
    EXPECT_TRUE(chosen.Compared[1].IsBaseline);
    EXPECT_TRUE(chosen.Compared[0].Paired);
}

TEST(ToProcessResults, GivesBackTheRunsOfEachProcessAsScores)
{
    const TSavedTiming saved{1, std::nullopt, {Saved("A", {{10, 20}, {30}}), Saved("B", {{10}}, "boom")}, {}};
    const auto processes = ToProcessResults(saved);
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0][0].Scores, (std::vector<double>{3, 6}));  // 10 ms is a score of 3
    EXPECT_EQ(processes[1][0].Scores, (std::vector<double>{9}));
    EXPECT_TRUE(processes[1][1].Scores.empty());
    EXPECT_EQ(processes[1][1].Error, "boom");
}

}  // namespace
