// Validate from the main window: the indicator, the report line and the boxes a validation
// opens.

#include <gtest/gtest.h>

#include <QMessageBox>
#include <functional>
#include <memory>
#include <string>

#include "MainFormFixture.h"
#include "ModalBoxes.h"
#include "platform/Exception.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "validation/ValidationDetail.h"

namespace {

// Runs on the form's own services instead of the fake ones: item 1 is the function that also
// serves as the validation's reference, so candidate and reference agree and the result is known
// beforehand.
TEST(MainFormRealTest, ValidatingTheReferencePassesAndTurnsTheIndicatorGreen)
{
    TMainForm form;
    form.SetItemIndex(1);
    form.ValidateButton->click();
    ASSERT_EQ(form.Commands().Report().Count(), 1);
    EXPECT_EQ(form.Commands().Report().Strings(0),
              "ScaleDownJVXPas1\t" + std::string(1, AlignmentTag(ScaleDownFunctions()[1].Function)) + "\tPassed");
    EXPECT_EQ(BaseColor(form.ValidationEdit), ToQColor(clGreen));
    EXPECT_EQ(form.ValidateButton->text(), "Validate");
    EXPECT_EQ(form.ReportRichEdit->toPlainText().toStdString(), form.Commands().Report().Strings(0));
}

// Three ways a validation can end. An exception inside it counts as a failed series: it gives a
// Failed line and a red indicator, no box.
TEST_F(MainFormTest, ValidateShowsItsOutcomeInTheIndicatorAndTheReport)
{
    struct TCase {
        const char* Name;
        std::function<bool()> Validation;
        const char* Outcome;
        TColor Color;
    } cases[] = {
        {"all series pass", [] { return true; }, "Passed", clGreen},
        {"a series fails", [] { return false; }, "Failed", clRed},
        {"a series raises", []() -> bool { throw Exception("Bitmap too small"); }, "Failed", clRed},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        fake.Validation = test.Validation;
        form->ClearButton->click();
        QColor running;
        // Looks at the window from inside the validation, the one moment at which the blue
        // indicator and "Running" can be seen. The lambda keeps its own copy of the case's
        // function, since it replaces the one in fake.
        fake.Validation = [&, inner = test.Validation] {
            running = BaseColor(form->ValidationEdit);
            EXPECT_EQ(form->ValidateButton->text(), "Running");
            return inner();
        };
        form->ValidateButton->click();
        // Stays an invalid colour, and fails here, if the validation was never called.
        EXPECT_EQ(running, ToQColor(clBlue));
        ASSERT_EQ(form->Commands().Report().Count(), 1);
        EXPECT_EQ(form->ReportRichEdit->toPlainText().toStdString(),
                  "ScaleDownWQZPas1\t" + Tag() + "\t" + test.Outcome);
        EXPECT_EQ(BaseColor(form->ValidationEdit), ToQColor(test.Color));
        EXPECT_EQ(form->ValidateButton->text(), "Validate");
    }
}

TEST_F(MainFormTest, AFullReportStopsValidateWithTheInsertionErrorBox)
{
    // Fill the report to the brim with the line Validate would write, then one more run.
    const std::string line = "ScaleDownWQZPas1\t" + Tag() + "\tPassed";
    // Runs until Add throws, so the test does not need to know how many lines a report can hold.
    while (true) {
        try {
            form->Commands().Report().Add(line);
        } catch (const Exception&) {
            break;
        }
    }
    const int before = form->Commands().Report().Count();
    TSeenBox seen;
    EXPECT_EQ(DriveModals([&] { form->ValidateButton->click(); }, {RecordBox(seen)}), 1);
    EXPECT_EQ(seen.Text, "RichEdit line insertion error.");
    EXPECT_EQ(form->Commands().Report().Count(), before);
    // The pane keeps one block per report line, so a refused line must be missing from both.
    EXPECT_EQ(form->ReportRichEdit->document()->blockCount(), before);
}

// A reference that raises once, on the sweep's first source, so the window's box shows once.
std::unique_ptr<TBitmap> ReferenceRaisingOnTheFirstSource(const TBitmap& Source, float ScaleFactor)
{
    // Source size and factor together single out one call of the sweep; the others go on to the
    // real reference.
    if (Source.Width() == 10 && Source.Height() == 10 && ScaleFactor == 1.0f)
        throw Exception("the reference refused");
    return ScaleDownJVXPas1(Source, ScaleFactor);
}

TEST_F(MainFormTest, AReferenceFailureInTheSweepShowsTheWindowsModalBoxAndTheSweepGoesOn)
{
    const TScaleDownFunction previous = SelectedScaleDown;
    // Candidate and reference are then the same function, so the comparisons after the refused
    // source agree.
    SelectedScaleDown = &ScaleDownJVXPas1;
    TSeenBox seen;
    bool passed = false;
    const int boxes = DriveModals([&] { passed = validation_detail::FactorSweep(&ReferenceRaisingOnTheFirstSource); },
                                  {RecordBox(seen)});
    // Put back before the checks, because the global outlives this test.
    SelectedScaleDown = previous;

    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(seen.Title, "Exception");
    EXPECT_EQ(seen.Text, "Help me ;-) Height: 10 Width: 10");
    EXPECT_EQ(seen.Icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.ButtonCount, 1);
    // Before any reference result exists the candidate is compared with the empty bitmap, which
    // matches anything; every later source is compared for real.
    EXPECT_TRUE(passed);
}

}  // namespace
