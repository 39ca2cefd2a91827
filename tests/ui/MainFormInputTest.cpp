// The keyboard and the mouse: the tab order, the function list's items, the keys of the tool
// buttons, and the input that a running command discards.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <functional>

#include "MainFormFixture.h"
#include "ModalBoxes.h"
#include "platform/Exception.h"
#include "ui/ChartUnit.h"
#include "ui/ImageUnit.h"

namespace {

TEST_F(MainFormTest, TabVisitsTheControlsInTheirOrderAndStartsAgain)
{
    // The window's own focus child, which it keeps whether or not it is the active window
    // (under a bare X server nothing activates it).
    form->show();
    EXPECT_EQ(ObjectNameOf(form->focusWidget()), "BenchmarkAllButton");

    const QStringList expected = {
        "ValidateAllButton",
        "BenchTestButton",
        "BenchmarkButton",
        "ValidateButton",
        "SpreadTestButton",
        "BitBtn1",
        "FunctionSelectionRadioGroup",
        "ClearButton",
        "AlignFunctionName1Edit",
        "AlignFunctionName2Edit",
        "AlignMaxSpreadBenchPercentageEdit",
        "CleanResultsButton",
        "AlignmentVariantsCheckBox",
        "DeepValidationCheckBox",
        "BenchmarkAllButton",
        "ValidateAllButton",
    };
    QStringList visited;
    for (int i = 0; i < expected.size(); ++i) {
        QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
        visited << ObjectNameOf(form->focusWidget());
    }
    EXPECT_EQ(visited, expected);

    // The group's stop is its checked item, whichever that is.
    form->SetItemIndex(6);
    form->BitBtn1->setFocus();
    QTest::keyClick(form->BitBtn1, Qt::Key_Tab);
    EXPECT_EQ(form->focusWidget(), form->FunctionSelectionButtons->button(6));
    QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(form->focusWidget(), form->ClearButton);
}

void ClickIndicator(QAbstractButton* Radio)
{
    // The centre of a radio button wider than its text is empty space, which takes no click.
    QTest::mouseClick(Radio, Qt::LeftButton, {}, QPoint(7, Radio->height() / 2));
}

TEST_F(MainFormTest, ClickingAnItemSelectsItsImplementationOnlyWhenTheItemChanges)
{
    form->show();
    ClickIndicator(form->FunctionSelectionButtons->button(3));
    EXPECT_EQ(form->ItemIndex(), 3);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[3].Function);

    // A click on the checked item runs no selection: the global stays as planted.
    SelectedScaleDown = ScaleDownFunctions()[7].Function;
    ClickIndicator(form->FunctionSelectionButtons->button(3));
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[7].Function);

    form->SetItemIndex(10);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[10].Function);
    SelectedScaleDown = ScaleDownFunctions()[2].Function;
    form->SetItemIndex(10);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[2].Function);

    // No item checked: the selection refuses and keeps the implementation it had.
    form->SetItemIndex(-1);
    EXPECT_EQ(form->ItemIndex(), -1);
    try {
        form->FunctionSelectionRadioGroupClick();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Invalid Function Number");
    }
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[2].Function);
}

TEST_F(MainFormTest, ArrowKeysMoveTheCheckThroughTheGroup)
{
    form->show();
    form->activateWindow();
    // Qt moves radio focus only within the active window; a bare X server activates none.
    if (!QTest::qWaitForWindowActive(form.get()))
        GTEST_SKIP() << "the window cannot be activated here";
    form->SetItemIndex(10);
    form->FunctionSelectionButtons->button(10)->setFocus();
    QTest::keyClick(form->FunctionSelectionButtons->button(10), Qt::Key_Up);
    EXPECT_EQ(form->ItemIndex(), 9);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[9].Function);
    // The new item is the group's tab stop now.
    EXPECT_EQ(form->FunctionSelectionButtons->button(9)->focusPolicy(), Qt::StrongFocus);
    EXPECT_EQ(form->FunctionSelectionButtons->button(10)->focusPolicy(), Qt::ClickFocus);
}

TEST_F(MainFormTest, TheFirstControlShowsTheFocusMarkFromTheStart)
{
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        GTEST_SKIP() << "the window cannot be activated here";
    ASSERT_EQ(QApplication::focusWidget(), form->BenchmarkAllButton);
    // The style draws the mark once the window says the keyboard moves the focus.
    EXPECT_TRUE(form->testAttribute(Qt::WA_KeyboardFocusChange));
    const QImage marked = form->BenchmarkAllButton->grab().toImage();
    form->BenchmarkAllButton->clearFocus();
    EXPECT_NE(form->BenchmarkAllButton->grab().toImage(), marked) << "the focused button looks unfocused";
}

TEST_F(MainFormTest, CtrlKeysReachTheToolButtons)
{
    TImageForm imageForm;
    form->SetImageForm(&imageForm);
    form->show();
    // Pressed on the window, as the window system delivers keys, so that they pass the window's
    // shortcuts, which answer only in the active window. The button's click follows its key
    // after a short press animation.
    const auto press = [](QWidget* Window, Qt::Key Key) {
        Window->activateWindow();
        if (!QTest::qWaitForWindowActive(Window))
            return false;
        QTest::keyClick(Window->windowHandle(), Key, Qt::ControlModifier);
        QTest::qWait(300);
        return true;
    };
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form.get()))
        GTEST_SKIP() << "the window cannot be activated here";

    // Ctrl+P on an empty report says there is nothing to print; Ctrl+S opens the save dialog.
    TSeenBox seen;
    EXPECT_EQ(DriveModals([&] { press(form.get(), Qt::Key_P); }, {RecordBox(seen)}), 1);
    EXPECT_EQ(seen.Text, "The report is empty: there is nothing to print.");
    QString dialogClass;
    EXPECT_EQ(DriveModals([&] { press(form.get(), Qt::Key_S); }, {[&](QWidget* Modal) {
                              dialogClass = Modal->metaObject()->className();
                              static_cast<QDialog*>(Modal)->reject();
                          }}),
              1);
    EXPECT_EQ(dialogClass, "QFileDialog");

    ASSERT_TRUE(press(form.get(), Qt::Key_I));
    EXPECT_TRUE(QTest::qWaitFor([&] { return imageForm.isVisible(); }, 5000));
    ASSERT_TRUE(press(form.get(), Qt::Key_G));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ChartForm() && form->ChartForm()->isVisible(); }, 5000));

    bool asked = false;
    imageForm.ChoosePictureFile = [&] {
        asked = true;
        return QString();
    };
    ASSERT_TRUE(press(&imageForm, Qt::Key_O));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
    EXPECT_EQ(imageForm.SpeedButton1->toolTip(), "Open a picture (Ctrl+O)");
}

TEST_F(MainFormTest, InputMadeWhileACommandRunsIsDiscardedNotCarriedOutLater)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    // Distinct scores: equal ones make every pair a new maximum, each repainted.
    fake.Scores.clear();
    for (int run = 0; run < 132; ++run) fake.Scores.push_back(10000 - run);
    int runs = 0;
    fake.DuringRun = [&] {
        ++runs;
        if (runs == 3) {
            // Delivered at once, and queued for the next repaint point.
            QTest::mouseClick(form->ClearButton, Qt::LeftButton);
            QueueClick(form->ClearButton);
            QueueClick(form->BenchmarkAllButton);
            QueueKey(form->BenchTestButton, Qt::Key_Space);
        }
        // Still queued when the last run ends: discarded as the command ends. A click on an
        // item would otherwise move the check away from the implementation the command left
        // selected.
        if (runs == 132) {
            QueueClick(form->ClearButton);
            QueueClick(form->FunctionSelectionButtons->button(5));
        }
    };
    form->BenchTestButton->click();
    // What the event loop would deliver once the handler has returned.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();

    EXPECT_EQ(runs, 132);
    EXPECT_EQ(form->Commands().Report().Count(), 132);
    EXPECT_EQ(form->ReportRichEdit->document()->blockCount(), 132);
    EXPECT_EQ(form->BenchTestButton->text(), "Bench Test");
    EXPECT_EQ(form->ItemIndex(), 10);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[10].Function);
    // Input reaches the window again once the command has ended.
    QueueClick(form->ClearButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Commands().Report().Count(), 0);
}

TEST_F(MainFormTest, EscOrACloseRequestStopsALoopCommandAfterTheRunInProgress)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    struct TCase {
        const char* Name;
        std::function<void()> Ask;
    };
    const TCase cases[] = {
        {"Esc", [&] { QueueKey(form->BenchTestButton, Qt::Key_Escape); }},
        {"close request", [&] { form->close(); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        form->Commands().ClearButtonClick();
        fake.Scores.clear();
        for (int run = 0; run < 132; ++run) fake.Scores.push_back(10000 - run);
        fake.Next = 0;
        int runs = 0;
        fake.DuringRun = [&] {
            if (++runs == 45)
                c.Ask();
        };
        form->BenchTestButton->click();
        EXPECT_EQ(runs, 45);
        EXPECT_EQ(form->Commands().Report().Count(), 45);
        EXPECT_EQ(form->ProgressLabel->text(), "Bench Test stopped after 45 of 132 runs");
        EXPECT_LE(form->ProgressLabel->fontMetrics().horizontalAdvance(form->ProgressLabel->text()),
                  form->ProgressLabel->width());
        EXPECT_EQ(form->BenchTestButton->text(), "Bench Test");
        EXPECT_TRUE(form->isVisible());
    }
    // Asked with no command running, the window closes.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormTest, ACloseRequestDuringASingleCommandIsDiscarded)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    bool closed = true;
    fake.DuringRun = [&] { closed = form->close(); };
    form->BenchmarkButton->click();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->Commands().Report().Count(), 1);
}

TEST_F(MainFormTest, ABoxThatTheCommandOpensTakesItsInput)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    bool answered = false;
    fake.Validation = [&] {
        QMessageBox box(QMessageBox::NoIcon, "Exception", "Help me", QMessageBox::Ok, form.get());
        answered = box.exec() == QMessageBox::Ok;
        return true;
    };
    const int boxes = DriveModals([&] { form->ValidateButton->click(); },
                                  {[](QWidget* Modal) { QTest::keyClick(Modal, Qt::Key_Return); }});
    EXPECT_EQ(boxes, 1);
    EXPECT_TRUE(answered);
    EXPECT_EQ(form->Commands().Report().Count(), 1);
}

}  // namespace
