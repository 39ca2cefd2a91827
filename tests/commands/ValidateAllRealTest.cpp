#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeMainView.h"
#include "commands/Commands.h"
#include "scaledown/Registry.h"
#include "validation/Validation.h"

namespace {

// The real series against the real implementations: the block average rounds differently from
// the reference and fails, the reference and its nine variants pass. Takes several seconds.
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
        EXPECT_EQ(commands.Report().Strings(i),
                  MakeReportLine(entry.Name, AlignmentTag(entry.Function), i == 0 ? "Failed" : "Passed"));
    }
    EXPECT_TRUE(sweepMessages.empty());
    EXPECT_EQ(view.itemIndex, 10);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[10].Function);
    EXPECT_EQ(view.validationColor, clGreen);
    EXPECT_TRUE(view.CaptionsAtRest());
}

}  // namespace
