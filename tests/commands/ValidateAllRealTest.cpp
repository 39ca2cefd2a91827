#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeMainView.h"
#include "commands/Commands.h"
#include "scaledown/Registry.h"
#include "validation/Validation.h"

namespace {

// The real series against the real implementations: the exact ones pass, and the block average,
// whose arithmetic is its own (inexact, the table says), fails. Takes several seconds.
TEST(ValidateAllRealSeries, WritesElevenLinesInListOrder)
{
    std::vector<std::string> sweepMessages;
    SetFactorSweepMessageHook([&](const std::string&, const std::string& Text) { sweepMessages.push_back(Text); });
    TFakeMainView view;
    TMainCommands commands(view);
    view.Attach(commands);
    commands.FormCreate();

    commands.ValidateAllButtonClick();
    SetFactorSweepMessageHook({});

    ASSERT_EQ(commands.Report().Count(), kScaleDownFunctionCount);
    for (int i = 0; i < kScaleDownFunctionCount; ++i) {
        const auto& entry = ScaleDownFunctions()[std::size_t(i)];
        SCOPED_TRACE(std::string(entry.Name));
        const char* expected = entry.Exactness == TExactness::Exact ? "Passed" : "Failed";
        EXPECT_EQ(commands.Report().Strings(i), MakeReportLine(entry.Name, AlignmentTag(entry.Function), expected));
    }
    EXPECT_TRUE(sweepMessages.empty());
    EXPECT_EQ(view.itemIndex, kScaleDownFunctionCount - 1);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[kScaleDownFunctionCount - 1].Function);
    EXPECT_EQ(view.validationColor, clGreen);
    EXPECT_TRUE(view.CaptionsAtRest());
}

}  // namespace
