#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "timing/Compare.h"

namespace {

TSavedImplementation Saved(std::string Name, std::vector<std::vector<double>> ProcessMs, std::string Error = {})
{
    return {std::move(Name), '0', std::move(ProcessMs), std::move(Error)};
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
                      Saved("Zero", {{0, 0, 0}})}};
    TSavedTiming now{1,
                     std::nullopt,
                     {Saved("Zero", {{1, 2, 3}}), Saved("New", {runs}), Saved("Empty", {runs}),
                      Saved("Failed", {{80, 81}}, "Destination Bitmap to small"), Saved("Kept", {slower})}};
    const TComparison comparison = CompareSavedTimings(old, "old.json", now, "new.json");
    ASSERT_EQ(comparison.Compared.size(), 1u);
    EXPECT_EQ(comparison.Compared[0].Name, "Kept");
    EXPECT_EQ(comparison.Compared[0].OldRuns, 8u);
    EXPECT_EQ(comparison.Compared[0].Change.Verdict, statistics::TVerdict::Slower);
    EXPECT_EQ(comparison.OnlyInOld, (std::vector<std::string>{"Gone"}));
    EXPECT_EQ(comparison.OnlyInNew, (std::vector<std::string>{"New"}));
    EXPECT_EQ(comparison.Failed, (std::vector<std::string>{"Failed (new.json: Destination Bitmap to small)"}));
    // No runs on one side, or an old median of 0 that no ratio can be formed with.
    EXPECT_EQ(comparison.WithoutRuns, (std::vector<std::string>{"Empty", "Zero"}));
    EXPECT_TRUE(comparison.Warnings.empty());
}

TEST(CompareSavedTimings, WarnsOfEachSidesWarningsAndOfWhatTheTwoWereMeasuredWithThatDiffers)
{
    TSavedTiming old{1, Context("Release", {}), {}};
    TSavedTiming now{1, Context("Debug", {"built as Debug, not Release"}), {}};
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

TEST(ToProcessResults, GivesBackTheRunsOfEachProcessAsScores)
{
    const TSavedTiming saved{1, std::nullopt, {Saved("A", {{10, 20}, {30}}), Saved("B", {{10}}, "boom")}};
    const auto processes = ToProcessResults(saved);
    ASSERT_EQ(processes.size(), 2u);
    EXPECT_EQ(processes[0][0].Scores, (std::vector<double>{3, 6}));  // 10 ms is a score of 3
    EXPECT_EQ(processes[1][0].Scores, (std::vector<double>{9}));
    EXPECT_TRUE(processes[1][1].Scores.empty());
    EXPECT_EQ(processes[1][1].Error, "boom");
}

}  // namespace
