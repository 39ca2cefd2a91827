// The main window's "Deep validation" check box, and the box that says where a validation
// failed: a deep validation's minimal case with its reproducing command, a series' first
// difference, its text selectable and copied whole by its Copy button.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <string>
#include <vector>

#include "MainFormFixture.h"
#include "ModalBoxes.h"

namespace {

// What a box of failures showed before the handler pressed Press ("OK" or "Copy").
struct TFailureBox {
    QString Text;
    Qt::TextInteractionFlags Flags;
    // Labels without their mnemonic '&', in the order the box lists its buttons.
    QStringList Buttons;
};

// Builds a handler for DriveModals that copies the box's state into Seen and then presses the
// button labelled Press. Seen is held by reference and must outlive the handler, while Press is
// copied. A failed ASSERT inside leaves only the handler, not the test that uses it.
std::function<void(QWidget*)> RecordFailureBox(TFailureBox& Seen, const QString& Press)
{
    return [&Seen, Press](QWidget* Modal) {
        auto* box = qobject_cast<QMessageBox*>(Modal);
        ASSERT_NE(box, nullptr);
        Seen.Text = box->text();
        Seen.Flags = box->textInteractionFlags();
        QAbstractButton* pressed = nullptr;
        // The loop does not stop at a match, so Seen.Buttons gets the full set of labels even when
        // the wanted button comes first.
        for (QAbstractButton* button : box->buttons()) {
            // text() returns a copy, so removing the '&' does not change the button itself.
            Seen.Buttons << button->text().remove('&');
            if (button->text().remove('&') == Press)
                pressed = button;
        }
        ASSERT_NE(pressed, nullptr) << Press.toStdString();
        // The press comes last, once everything has been read, because it ends the box.
        pressed->click();
    };
}

// One string used both as the fake's verdict and as the expected box and clipboard text, so a lost
// line break or a shortened line on the way would show.
const std::string kDeepFailure =
    "ScaleDownWQZPas1: deep validation failed on case 3 of seed 5 (7x2, factor 2.5)\n"
    "minimal case: 1x1, factor 1, pixels as blue,green,red row by row: 0,0,1\n"
    "first difference at column 0, row 0: ScaleDownJVXPas1 blue 0 green 0 red 1, ScaleDownWQZPas1 blue 0 green 0 red "
    "0\n"
    "reproduce: scaledown-cli validate ScaleDownWQZPas1 --deep --seed 5 --cases 2000";

TEST_F(MainFormTest, WithDeepValidationCheckedValidateRunsItAndShowsItsFailureInACopyableBox)
{
    std::vector<std::string> deepValidated;
    // Replacing Deep after the window was built works because the service looks it up at each
    // call. The list records which functions were asked for, and so also that none were.
    fake.Deep = [&](const TScaleDownEntry& Entry) {
        deepValidated.emplace_back(Entry.Name);
        return TDeepVerdict{false, kDeepFailure};
    };
    // Unchecked, the series alone: no deep validation, no box.
    EXPECT_EQ(DriveModals([&] { form->ValidateButton->click(); }, {}), 0);
    EXPECT_TRUE(deepValidated.empty());

    form->DeepValidationCheckBox->click();
    ASSERT_TRUE(form->DeepValidationChecked());
    // Emptied first, so that text left on the clipboard by something else cannot satisfy the check
    // after Copy.
    QGuiApplication::clipboard()->clear();
    TFailureBox seen;
    EXPECT_EQ(DriveModals([&] { form->ValidateButton->click(); }, {RecordFailureBox(seen, "Copy")}), 1);
    // Exactly one entry: the unchecked click added none and the checked one validated the selected
    // function once.
    EXPECT_EQ(deepValidated, std::vector<std::string>{"ScaleDownWQZPas1"});
    EXPECT_EQ(seen.Text.toStdString(), kDeepFailure);
    EXPECT_TRUE(seen.Flags.testFlag(Qt::TextSelectableByMouse));
    EXPECT_TRUE(seen.Buttons.contains("Copy"));
    EXPECT_TRUE(seen.Buttons.contains("OK"));
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), kDeepFailure);
    // The report line keeps its three fields.
    ASSERT_EQ(form->Commands().Report().Count(), 2);
    EXPECT_EQ(form->Commands().Report().Strings(1), "ScaleDownWQZPas1\t" + Tag() + "\tFailed");
    EXPECT_EQ(BaseColor(form->ValidationEdit), ToQColor(clRed));
}

TEST_F(MainFormTest, ValidateAllWithDeepValidationShowsAllItsFailuresInOneBoxAtItsEnd)
{
    form->DeepValidationCheckBox->click();
    fake.Deep = [](const TScaleDownEntry& Entry) {
        const std::string name(Entry.Name);
        // Two failures with passing functions between them show that the loop goes on after the
        // first and gathers the texts in list order, parted by an empty line.
        if (name == "ScaleDownJVXPas3" || name == "ScaleDownJVXPas7")
            return TDeepVerdict{false, name + ": deep validation failed"};
        return TDeepVerdict{};
    };
    TFailureBox seen;
    // A single handler and a count of 1: a box for each failure would make it 2.
    EXPECT_EQ(DriveModals([&] { form->ValidateAllButton->click(); }, {RecordFailureBox(seen, "OK")}), 1);
    EXPECT_EQ(seen.Text.toStdString(),
              "ScaleDownJVXPas3: deep validation failed\n\nScaleDownJVXPas7: deep validation failed");
    // Failing functions keep their report line too, so there is one for each function.
    EXPECT_EQ(form->Commands().Report().Count(), kScaleDownFunctionCount);
    EXPECT_EQ(form->ValidateAllButton->text(), "Validate All");
}

TEST(MainFormRealDeepTest, AFailingSeriesShowsItsFirstDifferenceAsValidateExplainDoes)
{
    // Built without the fake, so the real series runs. The deep check box stays unchecked, and the
    // box therefore comes from the series itself.
    TMainForm form;
    TFailureBox seen;
    EXPECT_EQ(DriveModals([&] { form.ValidateButton->click(); }, {RecordFailureBox(seen, "OK")}), 1);
    // The block average already differs on the 1 x 1 unit scale.
    EXPECT_TRUE(
        seen.Text.startsWith("ScaleDownWQZPas1: TestUnitScale: source 1x1, factor 1, first difference at column "
                             "0, row 0: reference blue 1 green 2 red 3, candidate "))
        << seen.Text.toStdString();
    // 17 characters are the 16 of the name plus the tab after it.
    EXPECT_EQ(form.Commands().Report().Strings(0).substr(0, 17), "ScaleDownWQZPas1\t");
}

TEST(MainFormRealDeepTest, TheRealDeepValidationOfAnExactMemberPassesWithoutABox)
{
    TMainForm form;
    // Selects ScaleDownJVXPas10, and with it SelectedScaleDown, from which the expected tag is
    // read below.
    form.SetItemIndex(10);
    form.DeepValidationCheckBox->click();
    // No handlers are given, as a pass must open no box.
    EXPECT_EQ(DriveModals([&] { form.ValidateButton->click(); }, {}), 0);
    ASSERT_EQ(form.Commands().Report().Count(), 1);
    EXPECT_EQ(form.Commands().Report().Strings(0),
              "ScaleDownJVXPas10\t" + std::string(1, AlignmentTag(SelectedScaleDown)) + "\tPassed");
}

}  // namespace
