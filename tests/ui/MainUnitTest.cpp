/*
 * Drives the main window the way a user does, then compares the report, the pane that shows it,
 * the coloured fields and the selected function. MainFormTest puts a window on TFakeServices,
 * which reads its scores, hook, priority result and validation at the moment of a call, so a test
 * can change them after the window exists. The hook runs inside a benchmark run and serves to look
 * at, or send input to, a busy window. A click that opens a modal box returns only when it closes,
 * so such clicks run inside DriveModals with the steps that answer the boxes.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPageLayout>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModalBoxes.h"
#include "platform/Exception.h"
#include "report/Analysis.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDownJVXUnit.h"
#include "ui/ChartUnit.h"
#include "ui/FormStyle.h"
#include "ui/ImageUnit.h"
#include "ui/MainUnit.h"
#include "validation/ValidationDetail.h"

namespace {

QString ObjectNameOf(const QWidget* Widget)
{
    // A radio item stands for its group, which is one stop in the tab order.
    if (qobject_cast<const QRadioButton*>(Widget))
        return Widget->parentWidget()->objectName();
    return Widget ? Widget->objectName() : QString("<none>");
}

// Base is the palette role behind the text of edits and of the report pane, the colour the
// commands change to show a state.
QColor BaseColor(const QWidget* Widget)
{
    return Widget->palette().color(QPalette::Base);
}
QColor ToQColor(TColor Color)
{
    return QColor(RedOf(Color), GreenOf(Color), BlueOf(Color));
}

// Binary mode keeps carriage returns visible to the caller. A file that cannot be opened reads as
// an empty string.
std::string ReadFile(const QString& Path)
{
    std::ifstream file(Path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Scores handed out in turn by the fake benchmark; the last one repeats.
struct TFakeServices {
    // Needs at least one entry when a run asks for a score, because the index is capped at size()
    // - 1.
    std::vector<double> Scores{100};
    // Counts the runs since construction and is not reset by a command; a test that wants its
    // scores from the start again sets it to 0.
    std::size_t Next = 0;
    // Called inside a run before its score is taken, while the window's command is still in
    // progress.
    std::function<void()> DuringRun;
    TPriorityOutcome Priority = TPriorityOutcome::Raised;
    std::function<bool()> Validation = [] { return true; };

    // The functions capture this and read the members when called, not now. So later changes to
    // the fake take effect, and the fake must stay where it is for as long as the window built on
    // it lives.
    TCommandServices Make()
    {
        return {
            [this] {
                if (DuringRun)
                    DuringRun();
                // Past the end the last score repeats: with {100.5, 99, 101} the fourth run has
                // Next 3, min(3, 2) is 2, and it gets 101.
                const double score = Scores[std::min(Next, Scores.size() - 1)];
                ++Next;
                return score;
            },
            [this] { return Priority; },
            [this] { return Validation(); },
        };
    }
};

// Gives each test a fresh fake and a fresh window on it. The members are destroyed in reverse
// order, so fake, declared first, outlives the form that calls into it.
class MainFormTest : public ::testing::Test {
protected:
    TFakeServices fake;
    std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(fake.Make());

    // The tag of whatever function is selected now. Expected lines built with it are right only
    // while the selection that made the line still stands.
    std::string Tag() const { return std::string(1, AlignmentTag(SelectedScaleDown)); }
};

TEST_F(MainFormTest, StartsWithEmptyReportAndEditsAndTheFirstItemSelected)
{
    EXPECT_EQ(form->windowTitle(), "ScaleDown Benchmark & Validation Tool for Zarnic Version 0.3");
    EXPECT_EQ(form->size(), QSize(792, 549));
    EXPECT_EQ(form->Commands().Report().Count(), 0);
    EXPECT_TRUE(form->ReportRichEdit->toPlainText().isEmpty());
    const auto edits = form->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(edits.size(), 9);
    for (const QLineEdit* edit : edits) {
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_EQ(BaseColor(edit), ToQColor(clInfoBk));
    }
    EXPECT_EQ(form->ItemIndex(), 0);
    EXPECT_TRUE(form->FunctionSelectionButtons->button(0)->isChecked());
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[0].Function);
    EXPECT_EQ(form->ItemCount(), 11);
    for (int i = 0; i < form->ItemCount(); ++i) EXPECT_EQ(form->ItemText(i), ScaleDownFunctions()[i].Name);
}

TEST_F(MainFormTest, AFirstBenchmarkUsesTheFirstImplementation)
{
    // The selection of FormCreate, not a click, makes item 0 the candidate.
    SelectedScaleDown = ScaleDownFunctions()[4].Function;
    // Separate from the fixture's fake, so its first score is 100; declared before the form, so it
    // is destroyed after it.
    TFakeServices other;
    TMainForm fresh(other.Make());
    fresh.BenchmarkButton->click();
    ASSERT_EQ(fresh.Commands().Report().Count(), 1);
    EXPECT_EQ(fresh.Commands().Report().Strings(0), "ScaleDownWQZPas1\t" + Tag() + "\t100");
}

// A row of the layout: the object name to look up, and what the widget found must show. An empty
// Text or Hint is checked as well, so the row says that the control has none.
struct TControlCase {
    const char* Name;
    QRect Geometry;  // in the client area; the tool buttons in Panel1
    const char* Text;
    const char* Hint;
};

// Written out as literals rather than taken from the form, so that a shifted control is noticed.
// The tests for captions and for the check box walk the same rows: a control added to the window
// needs a row here to be checked for overlap and width.
const TControlCase kControls[] = {
    {"Panel1", {0, 0, 792, 41}, "", ""},
    {"SaveReportSpeedButton", {16, 8, 23, 22}, "", "Save the report (Ctrl+S)"},
    {"PrintReportSpeedButton", {48, 8, 23, 22}, "", "Print the report (Ctrl+P)"},
    {"ShowImageFormSpeedButton", {96, 8, 23, 22}, "", "Show Image Form (Ctrl+I)"},
    {"ShowChartFormSpeedButton", {128, 8, 23, 22}, "", "Show Score Chart (Ctrl+G)"},
    {"Label1", {8, 56, 46, 13}, "Validation", ""},
    {"ValidationEdit", {8, 72, 121, 21}, "", ""},
    {"ValidateButton", {32, 104, 75, 25}, "Validate", ""},
    {"Label2", {8, 144, 54, 13}, "Benchmark", ""},
    {"RuntimeEdit", {8, 160, 121, 21}, "", ""},
    {"BenchmarkButton", {32, 192, 75, 25}, "Benchmark", ""},
    {"FunctionSelectionRadioGroup", {136, 56, 169, 433}, "Function Selection", ""},
    {"ReportRichEdit", {312, 56, 329, 425}, "", ""},
    {"ClearButton", {320, 488, 75, 25}, "Clear", ""},
    {"ValidateAllButton", {416, 488, 97, 41}, "Validate All", ""},
    {"BenchmarkAllButton", {536, 488, 97, 41}, "Benchmark All", ""},
    {"Label3", {656, 56, 37, 13}, "Bench1", ""},
    {"Bench1Edit", {656, 72, 121, 21}, "", ""},
    {"Label4", {656, 104, 37, 13}, "Bench2", ""},
    {"Bench2Edit", {656, 120, 121, 21}, "", ""},
    {"Label5", {656, 152, 74, 13}, "Max Spread [%]", ""},
    {"MaxSpreadBenchPercentageEdit", {656, 168, 121, 21}, "", ""},
    {"Label6", {656, 200, 72, 13}, "Function Name", ""},
    {"FunctionNameEdit", {656, 216, 121, 21}, "", ""},
    {"SpreadTestButton", {680, 248, 75, 25}, "Spread Test", ""},
    {"BenchTestButton", {680, 280, 75, 25}, "Bench Test", ""},
    {"Label7", {656, 320, 97, 13}, "Alignment Spread[%]", ""},
    {"AlignMaxSpreadBenchPercentageEdit",
     {656, 336, 121, 21},
     "",
     "Spread due to differences in code alignment inclusive measurement errors"},
    {"Label8", {656, 360, 81, 13}, "Function Name 1", ""},
    {"AlignFunctionName1Edit", {656, 376, 121, 21}, "", ""},
    {"Label9", {656, 400, 81, 13}, "Function Name 2", ""},
    {"AlignFunctionName2Edit", {656, 416, 121, 21}, "", ""},
    {"CleanResultsButton",
     {680, 456, 75, 25},
     "Clean Results",
     "Removes multiple results from same function. Preserves the fastest result"},
    {"BitBtn1", {696, 496, 75, 25}, "&Close", ""},
};

// QAbstractButton covers push buttons and tool buttons in one case. What matches none of the four,
// such as the report pane, returns a null string, equal to "" in a comparison.
QString CaptionOf(const QWidget* Widget)
{
    if (const auto* label = qobject_cast<const QLabel*>(Widget))
        return label->text();
    if (const auto* button = qobject_cast<const QAbstractButton*>(Widget))
        return button->text();
    if (const auto* group = qobject_cast<const QGroupBox*>(Widget))
        return group->title();
    if (const auto* edit = qobject_cast<const QLineEdit*>(Widget))
        return edit->text();
    return {};
}

TEST_F(MainFormTest, EveryControlStandsWhereTheLayoutPutsItWithItsCaptionAndHint)
{
    for (const TControlCase& control : kControls) {
        SCOPED_TRACE(control.Name);
        // Searches the whole tree below the form, so the tool buttons are found although they lie
        // in Panel1.
        const QWidget* widget = form->findChild<QWidget*>(control.Name);
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->geometry(), control.Geometry);
        EXPECT_EQ(CaptionOf(widget), control.Text);
        EXPECT_EQ(widget->toolTip(), control.Hint);
    }
    for (const char* tool :
         {"SaveReportSpeedButton", "PrintReportSpeedButton", "ShowImageFormSpeedButton", "ShowChartFormSpeedButton"}) {
        SCOPED_TRACE(tool);
        const auto* button = form->findChild<QToolButton*>(tool);
        EXPECT_EQ(button->parentWidget(), form->Panel1);
        EXPECT_TRUE(button->autoRaise());
        // NoFocus keeps the tool buttons out of the tab order; the keyboard reaches them through
        // the Ctrl keys named in their hints.
        EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
        // Both states are drawn by us; a missing resource would leave the icon empty.
        EXPECT_FALSE(button->icon().pixmap(16, 16, QIcon::Normal).isNull());
        EXPECT_FALSE(button->icon().pixmap(16, 16, QIcon::Disabled).isNull());
        EXPECT_NE(button->icon().pixmap(16, 16, QIcon::Normal).toImage(),
                  button->icon().pixmap(16, 16, QIcon::Disabled).toImage());
    }
    EXPECT_FALSE(form->windowIcon().isNull());
    EXPECT_FALSE(form->BitBtn1->icon().isNull());
}

TEST_F(MainFormTest, TheAlignmentVariantsCheckBoxSitsInFreeSpaceUncheckedWithItsCaptionFitting)
{
    const QCheckBox* box = form->AlignmentVariantsCheckBox;
    ASSERT_EQ(form->findChild<QCheckBox*>("AlignmentVariantsCheckBox"), box);
    EXPECT_EQ(box->text(), "Alignment variants");
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(form->AlignmentVariantsChecked());
    EXPECT_FALSE(box->toolTip().isEmpty());
    EXPECT_TRUE(CaptionFits(box, form->font()));
    // Inside the client area and on no control of the layout; the tool buttons lie in Panel1 and
    // the items in the function list, so missing those two misses them too.
    EXPECT_TRUE(QRect(0, 0, TMainForm::kClientWidth, TMainForm::kClientHeight).contains(box->geometry()));
    for (const TControlCase& control : kControls) {
        const QWidget* widget = form->findChild<QWidget*>(control.Name);
        // The tool buttons have positions relative to Panel1, which cannot be compared with those
        // of a child of the form.
        if (widget->parentWidget() != form.get())
            continue;
        SCOPED_TRACE(control.Name);
        EXPECT_FALSE(box->geometry().intersects(widget->geometry()));
    }
}

// At 1000 by 700 the panel and the status line have to take the new width, and the other controls
// looked at keep their design places.
TEST_F(MainFormTest, OnlyThePanelFollowsTheWindowWidth)
{
    form->show();
    form->resize(1000, 700);
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, 1000, 41));
    EXPECT_EQ(form->BitBtn1->geometry(), QRect(696, 496, 75, 25));
    EXPECT_EQ(form->ReportRichEdit->geometry(), QRect(312, 56, 329, 425));
    EXPECT_EQ(form->StatusLine->geometry().bottom(), 699);
    EXPECT_EQ(form->StatusLine->width(), 1000);

    // At the design size the status line sits below every control.
    form->resize(TMainForm::kClientWidth, TMainForm::kClientHeight);
    for (const QWidget* widget : form->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // The status line would meet itself, and a child that is a window of its own, such as a
        // dialog, has desktop coordinates.
        if (widget == form->StatusLine || widget->isWindow())
            continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        EXPECT_FALSE(widget->geometry().intersects(form->StatusLine->geometry()));
    }
}

TEST_F(MainFormTest, ShowsCentredOnTheDesktop)
{
    form->show();
    const QRect desktop = form->screen()->availableGeometry();
    // Uses the frame, not the client area, so the title bar counts towards the centre. Two pixels
    // are allowed, one of rounding in each direction.
    const QPoint offset = form->frameGeometry().center() - desktop.center();
    EXPECT_LE(offset.manhattanLength(), 2) << offset.x() << ", " << offset.y();
}

TEST_F(MainFormTest, EveryCaptionFitsItsBoxInTheChosenFont)
{
    const QFontMetrics metrics(form->font());
    EXPECT_LE(form->font().pixelSize(), 11);
    // The font of the window reaches every control and the report.
    EXPECT_EQ(form->ReportRichEdit->font(), form->font());
    for (const TControlCase& control : kControls) {
        const QWidget* widget = form->findChild<QWidget*>(control.Name);
        const QString text = CaptionOf(widget).remove('&');
        if (text.isEmpty() || qobject_cast<const QLineEdit*>(widget))
            continue;
        SCOPED_TRACE(control.Name);
        const int margin = qobject_cast<const QPushButton*>(widget) ? 8 : 0;
        // For a push button with text 40 wide this asks for 40 + 2 * 8 = 56 pixels; BitBtn1
        // carries an icon as well and asks for 20 more.
        int needed = metrics.horizontalAdvance(text) + 2 * margin;
        if (widget == form->BitBtn1)
            needed += 16 + 4;
        EXPECT_LE(needed, widget->width());
        EXPECT_LE(metrics.height(), widget->height());
    }
    for (QAbstractButton* radio : form->FunctionSelectionButtons->buttons()) {
        SCOPED_TRACE(radio->text().toStdString());
        const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth);
        EXPECT_LE(indicator + metrics.horizontalAdvance(radio->text()), radio->width());
        EXPECT_TRUE(form->FunctionSelectionRadioGroup->contentsRect().contains(radio->geometry()));
    }
}

TEST_F(MainFormTest, EditsAndReportAreReadOnlyInTooltipColours)
{
    for (QLineEdit* edit : form->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_TRUE(edit->isReadOnly());
        EXPECT_EQ(edit->palette().color(QPalette::Text), ToQColor(clInfoText));
    }
    EXPECT_TRUE(form->ReportRichEdit->isReadOnly());
    EXPECT_EQ(BaseColor(form->ReportRichEdit), ToQColor(clInfoBk));
    EXPECT_EQ(form->ReportRichEdit->palette().color(QPalette::Text), ToQColor(clInfoText));
    EXPECT_EQ(form->palette().color(QPalette::Window), ToQColor(clBtnFace));

    // Tab stops at 110 and 150 points, in the pane's pixels.
    const QList<qreal> tabs = form->ReportRichEdit->document()->defaultTextOption().tabArray();
    ASSERT_EQ(tabs.size(), 2);
    const double perPoint = form->ReportRichEdit->logicalDpiX() / 72.0;
    EXPECT_NEAR(tabs[0], 110 * perPoint, 1e-9);
    EXPECT_NEAR(tabs[1], 150 * perPoint, 1e-9);

    // And the pane lays its lines out with them: the fields start at the stops.
    const std::string line = "ScaleDownJVXPas1\t4\t1000";
    form->Commands().Report().Add(line);
    form->RepaintNow();
    const auto leftOf = [&](std::size_t Position) {
        QTextCursor cursor(form->ReportRichEdit->document());
        cursor.setPosition(int(Position));
        return form->ReportRichEdit->cursorRect(cursor).left();
    };
    const int textLeft = leftOf(0);
    // In this line '4' stands at offset 17 and "1000" at 19; the 1 that ends the name is followed
    // by a tab and does not match. Taking off textLeft removes the document's margin.
    EXPECT_NEAR(leftOf(line.find('4')) - textLeft, 110 * perPoint, 1.5);
    EXPECT_NEAR(leftOf(line.find("1000")) - textLeft, 150 * perPoint, 1.5);
}

// Tab is sent to whichever widget holds the focus, and the name of the next holder is noted. The
// walk starts on BenchmarkAllButton, so the 14th Tab comes back to it and the 15th shows that the
// round begins again.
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
    // One more Tab leaves the group, although items follow the checked one.
    QTest::keyClick(form->focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(form->focusWidget(), form->ClearButton);
}

// Clicks 7 pixels from the left edge at half height, which is inside the round mark.
void ClickIndicator(QAbstractButton* Radio)
{
    // The centre of a radio button wider than its text is empty space, which takes no click.
    QTest::mouseClick(Radio, Qt::LeftButton, {}, QPoint(7, Radio->height() / 2));
}

// The global tells whether the selection ran: a function planted in it is overwritten only if the
// item really changed.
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

    // SetItemIndex follows the same rule as a click: going from 3 to 10 selects, and setting 10
    // again leaves the planted item 2 alone.
    form->SetItemIndex(10);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[10].Function);
    SelectedScaleDown = ScaleDownFunctions()[2].Function;
    form->SetItemIndex(10);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[2].Function);

    // No item checked: the selection refuses and keeps the implementation it had.
    form->SetItemIndex(-1);
    EXPECT_EQ(form->ItemIndex(), -1);
    try {
        // Called directly, since with no item checked there is no click that would lead here.
        form->FunctionSelectionRadioGroupClick();
        ADD_FAILURE() << "no exception";
    } catch (const Exception& error) {
        EXPECT_EQ(error.Message(), "Invalid Function Number");
    }
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[2].Function);
}

// Up on item 10 moves focus and check together, and the move selects the function as a click
// would.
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
    // ClickFocus takes the old item out of the tab order, which keeps the group to one stop.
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
    // Taken while focused, then compared with the same button after clearFocus: with nothing else
    // changed, a difference is the mark.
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
        // Two windows take part, so the one that is to get the key is activated each time; false
        // means that it could not be.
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
    // The result of press is dropped here because the count of boxes already shows whether the key
    // arrived.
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
    // The form has no chart before the first request, so the pointer is tested before it is used.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form->ChartForm() && form->ChartForm()->isVisible(); }, 5000));

    bool asked = false;
    // Replaces the question for a file, so no dialog opens: the hook notes that it was asked and
    // answers with an empty name.
    imageForm.ChoosePictureFile = [&] {
        asked = true;
        return QString();
    };
    ASSERT_TRUE(press(&imageForm, Qt::Key_O));
    EXPECT_TRUE(QTest::qWaitFor([&] { return asked; }, 5000));
    EXPECT_EQ(imageForm.SpeedButton1->toolTip(), "Open a picture (Ctrl+O)");
}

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

TEST(MainFormRealTest, ABenchmarkOfTheFirstImplementationRecordsItsScore)
{
    TMainForm form;
    form.BenchmarkButton->click();
    ASSERT_EQ(form.Commands().Report().Count(), 1);
    const std::string line = form.Commands().Report().Strings(0);
    // The tag comes from AlignmentTag and the function pointer rather than from a literal, since
    // it belongs to the function as built here.
    const std::string prefix =
        "ScaleDownWQZPas1\t" + std::string(1, AlignmentTag(ScaleDownFunctions()[0].Function)) + "\t";
    ASSERT_EQ(line.substr(0, prefix.size()), prefix);
    const std::string score = line.substr(prefix.size());
    EXPECT_FALSE(score.empty());
    // The value of a real measurement cannot be foretold, so only its form is checked: digits,
    // without sign, point or unit.
    EXPECT_EQ(score.find_first_not_of("0123456789"), std::string::npos) << line;
    EXPECT_EQ(form.RuntimeEdit->text().toStdString(), score);
    EXPECT_EQ(form.BenchmarkButton->text(), "Benchmark");
}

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
        // Empties the report between the cases, so the count of 1 holds for each.
        form->ClearButton->click();
        QColor running;
        // Wraps the case's function to look at the window from inside the validation; blue and
        // "Running" are gone when the click returns. inner is a copy, because fake.Validation is
        // being replaced.
        fake.Validation = [&, inner = test.Validation] {
            running = BaseColor(form->ValidationEdit);
            EXPECT_EQ(form->ValidateButton->text(), "Running");
            return inner();
        };
        form->ValidateButton->click();
        EXPECT_EQ(running, ToQColor(clBlue));
        ASSERT_EQ(form->Commands().Report().Count(), 1);
        EXPECT_EQ(form->ReportRichEdit->toPlainText().toStdString(),
                  "ScaleDownWQZPas1\t" + Tag() + "\t" + test.Outcome);
        // The raising case must end like the failing one, in red and with a Failed line, and
        // without a box: no DriveModals surrounds the click.
        EXPECT_EQ(BaseColor(form->ValidationEdit), ToQColor(test.Color));
        EXPECT_EQ(form->ValidateButton->text(), "Validate");
    }
}

TEST_F(MainFormTest, BenchmarkShowsTheScoreAndTheSpreadOfRepeatedRuns)
{
    fake.Scores = {100.5, 99, 101};
    form->BenchmarkButton->click();
    EXPECT_EQ(form->RuntimeEdit->text(), "100");  // halves to the even neighbour
    EXPECT_EQ(form->ReportRichEdit->toPlainText().toStdString(), "ScaleDownWQZPas1\t" + Tag() + "\t100");

    form->Commands().ClearButtonClick();
    form->BenchmarkButton->click();
    form->BenchmarkButton->click();
    EXPECT_EQ(form->RuntimeEdit->text(), "101");
    EXPECT_EQ(form->ReportRichEdit->toPlainText().toStdString(),
              "ScaleDownWQZPas1\t" + Tag() + "\t99\nScaleDownWQZPas1\t" + Tag() + "\t101");
    // The spread is the difference over the mean of the two: (101 - 99) / 100 = 2.0 %.
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "2.0");
    EXPECT_EQ(form->FunctionNameEdit->text(), "ScaleDownWQZPas1");
    EXPECT_EQ(BaseColor(form->MaxSpreadBenchPercentageEdit), ToQColor(clGreen));
    EXPECT_EQ(form->BenchmarkButton->text(), "Benchmark");
}

// Four variants with five runs each make the 20 runs. Rising scores from 100 to 119 give the run
// order away, and the hook notes the progress text that stood during each run.
TEST_F(MainFormTest, BenchTestWithAlignmentVariantsRunsTheFourOfTheSelectedItemAndFillsTheAlignmentFields)
{
    fake.Scores.clear();
    for (int run = 0; run < 20; ++run) fake.Scores.push_back(100 + run);
    std::vector<QString> progressAtRun;
    fake.DuringRun = [&] { progressAtRun.push_back(form->ProgressLabel->text()); };
    form->FunctionSelectionButtons->button(10)->click();
    form->AlignmentVariantsCheckBox->click();
    ASSERT_TRUE(form->AlignmentVariantsChecked());

    form->BenchTestButton->click();

    const TReportLines& report = form->Commands().Report();
    ASSERT_EQ(report.Count(), 20);
    std::map<std::string, int> runsOf;
    // Counts by the name alone, so the five runs of a variant come together whatever their score
    // or tag.
    for (int i = 0; i < report.Count(); ++i) ++runsOf[std::string(FunctionNameOf(report.Strings(i)))];
    EXPECT_EQ(runsOf, (std::map<std::string, int>{{"ScaleDownJVXPas10a", 5},
                                                  {"ScaleDownJVXPas10b", 5},
                                                  {"ScaleDownJVXPas10c", 5},
                                                  {"ScaleDownJVXPas10d", 5}}));
    EXPECT_EQ(form->ReportRichEdit->toPlainText().split('\n').size(), 20);
    // First run a at 100 against the last, d at 119.
    EXPECT_EQ(form->AlignMaxSpreadBenchPercentageEdit->text(), "17.4");
    // The figure above is (119 - 100) / 109.5 = 17.35 %; Name 1 is the implementation with the
    // lowest score, Name 2 the one with the highest.
    EXPECT_EQ(form->AlignFunctionName1Edit->text(), "ScaleDownJVXPas10a");
    EXPECT_EQ(form->AlignFunctionName2Edit->text(), "ScaleDownJVXPas10d");
    ASSERT_EQ(progressAtRun.size(), 20u);
    // The text is set before the run starts and counts from 1, so the last run already reads 20 of
    // 20.
    EXPECT_EQ(progressAtRun[19], "Bench Test: run 20 of 20");

    // The list keeps its item, and that item is what a Benchmark now runs.
    EXPECT_EQ(form->ItemIndex(), 10);
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[10].Function);
    EXPECT_EQ(form->BenchTestButton->text(), "Bench Test");
    EXPECT_TRUE(form->ProgressLabel->text().isEmpty());

    // Unchecked, Bench Test is the eleven again.
    form->AlignmentVariantsCheckBox->click();
    form->Commands().ClearButtonClick();
    form->BenchTestButton->click();
    // Eleven items with 12 runs each. The fake ran out of scores at 20, so these runs all get 119;
    // the count is what matters.
    EXPECT_EQ(form->Commands().Report().Count(), 132);
}

// The figures describe runs that are no longer listed: Clear takes the lines away and leaves the
// fields and their colours.
TEST_F(MainFormTest, ClearEmptiesTheReportAndKeepsTheAnalysis)
{
    // (110 - 100) / 105 = 9.52 %, hence the 9.5 and the red field, where a spread of 2.0 is shown
    // in green.
    fake.Scores = {100, 110};
    form->BenchmarkButton->click();
    form->BenchmarkButton->click();
    ASSERT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "9.5");
    form->ClearButton->click();
    EXPECT_EQ(form->Commands().Report().Count(), 0);
    EXPECT_TRUE(form->ReportRichEdit->toPlainText().isEmpty());
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "9.5");
    EXPECT_EQ(BaseColor(form->MaxSpreadBenchPercentageEdit), ToQColor(clRed));
    EXPECT_EQ(form->FunctionNameEdit->text(), "ScaleDownWQZPas1");
    EXPECT_EQ(form->RuntimeEdit->text(), "110");
    form->ClearButton->click();  // on an empty report: nothing changes
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "9.5");
}

TEST_F(MainFormTest, LoopCommandsShowNewLinesAndProgressWhileTheyRun)
{
    // Each run looks at the pane: the lines of the runs before it must already show.
    std::vector<int> shownAtRun;
    std::vector<QString> progressAtRun;
    fake.DuringRun = [&] {
        const QString pane = form->ReportRichEdit->toPlainText();
        // Newlines separate the lines, so n newlines mean n + 1 lines; an empty pane has to be
        // counted as 0 by itself.
        shownAtRun.push_back(pane.isEmpty() ? 0 : int(pane.count('\n')) + 1);
        progressAtRun.push_back(form->ProgressLabel->text());
        // The label gets no layout pass while the command runs: the text must fit as it is.
        EXPECT_LE(form->ProgressLabel->fontMetrics().horizontalAdvance(form->ProgressLabel->text()),
                  form->ProgressLabel->width());
    };
    // One run per item, and the fake's hook sees the window before the current run has added its
    // line: run 0 finds 0 lines, run 10 finds 10.
    form->BenchmarkAllButton->click();
    ASSERT_EQ(shownAtRun.size(), 11u);
    for (int run = 0; run < 11; ++run) {
        SCOPED_TRACE(run);
        EXPECT_EQ(shownAtRun[run], run);
        EXPECT_TRUE(progressAtRun[run].startsWith("Benchmark All: " + QString::number(run + 1) + " of 11"))
            << progressAtRun[run].toStdString();
    }
    EXPECT_TRUE(form->ProgressLabel->text().isEmpty());
    EXPECT_EQ(form->BenchmarkAllButton->text(), "Benchmark All");
    EXPECT_EQ(form->ItemIndex(), 10);
    EXPECT_EQ(form->ReportRichEdit->document()->blockCount(), 11);
}

TEST_F(MainFormTest, BenchTestFillsThePaneWithAllItsRunsInScoreOrder)
{
    // Distinct falling scores, so every new line sorts to the top and the pane must follow the
    // exchanges, not only the appends.
    fake.Scores.clear();
    for (int run = 0; run < 132; ++run) fake.Scores.push_back(10000 - run);
    form->BenchTestButton->click();
    ASSERT_EQ(form->Commands().Report().Count(), 132);
    const QStringList shown = form->ReportRichEdit->toPlainText().split('\n');
    ASSERT_EQ(shown.size(), 132);
    // Stops at the first difference, since one missed exchange would make many of the later lines
    // differ too.
    for (int i = 0; i < 132; ++i)
        ASSERT_EQ(shown[i].toStdString(), form->Commands().Report().Strings(i)) << "line " << i;
    // 10000 comes last, though as text it would sort before 9869: the order is that of the
    // numbers.
    EXPECT_TRUE(shown.front().endsWith("\t9869"));
    EXPECT_TRUE(shown.back().endsWith("\t10000"));
    EXPECT_EQ(form->BenchTestButton->text(), "Bench Test");
    EXPECT_EQ(form->ItemIndex(), 10);
}

// Input as the window system hands it over while a command runs: queued, delivered when the
// command next lets events through (or not at all).
void QueueClick(QWidget* Widget)
{
    const QPointF centre = QRectF(Widget->rect()).center();
    const QPointF global = Widget->mapToGlobal(centre);
    // A button clicks on the release after a press, so both are queued. The buttons argument is
    // the state after the event: left held on the press, none on the release.
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        auto* event = new QMouseEvent(type, centre, global, Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        // postEvent takes ownership of the event and deletes it after delivery, so it has to come
        // from new.
        QCoreApplication::postEvent(Widget, event);
    }
}
void QueueKey(QWidget* Widget, int Key)
{
    // Press and release go to the named widget, whether or not it has the focus.
    QCoreApplication::postEvent(Widget, new QKeyEvent(QEvent::KeyPress, Key, Qt::NoModifier));
    QCoreApplication::postEvent(Widget, new QKeyEvent(QEvent::KeyRelease, Key, Qt::NoModifier));
}

// Clicks and keys are sent at run 3 and again in the last run. If one took effect, the Clear would
// shorten the report, Benchmark All or the space key would add runs, and the click on item 5 would
// move the check; the checks after the command look for these.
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
    // The same queued click that was dropped before now clears the report, which shows that it
    // failed for the running command and not for its form.
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Commands().Report().Count(), 0);
}

// Either request is made inside run 45, whose score is still recorded, so the loop stops with 45
// lines of 132. The close request is used up by the stop: the window stays open until it is closed
// again.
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
        // Back to the first score, so that the second case runs on the same numbers.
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

// A single command has no further run to stop, so the request has no effect at all: close()
// returns false and the run is recorded.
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
    // The window drops its own input during a command, and this box opened in the middle of one
    // must be left out of that, or nobody could answer it.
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

// The click runs without DriveModals, so the refusal must not open a box. NoticeLabel carries the
// text, and the eleven runs follow.
TEST_F(MainFormTest, APriorityRefusalIsShownAsANoticeAndTheRunsGoOn)
{
    fake.Priority = TPriorityOutcome::NotPermitted;
    form->BenchmarkAllButton->click();
    EXPECT_EQ(form->NoticeLabel->text().toStdString(), kPriorityNotPermittedNotice);
    EXPECT_EQ(form->Commands().Report().Count(), 11);
}

// The last character decides: a full stop is added when its code is greater than that of '.',
// which is 46. So '/' with 47 gets one, while ')' with 41 and '!' with 33 do not, and an empty
// message stays empty.
TEST(ErrorBoxTextTest, AddsAFullStopAfterCharactersBeyondIt)
{
    const struct {
        const char* Message;
        const char* Shown;
    } cases[] = {
        {"Invalid Function Number", "Invalid Function Number."},
        {"Code 42", "Code 42."},
        {"Already stopped.", "Already stopped."},
        {"Watch out!", "Watch out!"},
        {"Spread (%)", "Spread (%)"},
        {"Path a/b/", "Path a/b/."},
        {"", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.Message);
        EXPECT_EQ(ErrorBoxText(test.Message), test.Shown);
    }
}

TEST(ErrorBoxTest, IsWideEnoughForItsCaptionHoweverShortTheMessage)
{
    // The title is the application's name, a setting of the whole process, so it is kept and
    // restored at the end.
    const QString previousName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("scaledown-benchmark");
    for (const char* message : {"No", "Invalid Function Number"}) {
        SCOPED_TRACE(message);
        int width = 0;
        int needed = 0;
        QString title;
        // ShowErrorBox returns only when the box is closed, so the step measures it while it is
        // open and then accepts it.
        DriveModals([&] { ShowErrorBox(nullptr, message); }, {[&](QWidget* Modal) {
                        auto* box = qobject_cast<QMessageBox*>(Modal);
                        ASSERT_NE(box, nullptr);
                        title = box->windowTitle();
                        width = box->width();
                        needed = CaptionWidth(*box);
                        box->accept();
                    }});
        EXPECT_EQ(title, "scaledown-benchmark");
        // The caption in a bold title font, and room for a title bar's icon and three buttons.
        QFont bold = QApplication::font("QMessageBox");
        bold.setBold(true);
        // At least the title in bold plus 100 pixels. The box itself must then be no narrower than
        // needed, even for the two letters of "No".
        EXPECT_GE(needed, QFontMetrics(bold).horizontalAdvance(title) + 100);
        EXPECT_GE(width, needed);
    }
    QCoreApplication::setApplicationName(previousName);
}

TEST_F(MainFormTest, AnEscapingExceptionBecomesAnErrorBoxAndTheWindowGoesOn)
{
    // Failed makes the command throw before its first run, hence no report line.
    fake.Priority = TPriorityOutcome::Failed;
    TSeenBox seen;
    const int boxes = DriveModals([&] { form->BenchmarkAllButton->click(); }, {RecordBox(seen)});
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(seen.Title, QCoreApplication::applicationName());
    // The message has no full stop of its own; the box adds it as ErrorBoxText does.
    EXPECT_EQ(seen.Text.toStdString(), std::string(kPriorityFailedMessage) + ".");
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(form->Commands().Report().Count(), 0);

    // The window still takes commands.
    form->BenchmarkButton->click();
    EXPECT_EQ(form->Commands().Report().Count(), 1);
    EXPECT_EQ(form->ReportRichEdit->document()->blockCount(), 1);
}

TEST_F(MainFormTest, AFullReportStopsValidateWithTheInsertionErrorBox)
{
    // Fill the report to the brim with the line Validate would write, then one more run.
    const std::string line = "ScaleDownWQZPas1\t" + Tag() + "\tPassed";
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
    EXPECT_EQ(form->ReportRichEdit->document()->blockCount(), before);
}

// A reference that raises once, on the sweep's first source, so the window's box shows once.
std::unique_ptr<TBitmap> ReferenceRaisingOnTheFirstSource(const TBitmap& Source, float ScaleFactor)
{
    if (Source.Width() == 10 && Source.Height() == 10 && ScaleFactor == 1.0f)
        throw Exception("the reference refused");
    return ScaleDownJVXPas1(Source, ScaleFactor);
}

TEST_F(MainFormTest, AReferenceFailureInTheSweepShowsTheWindowsModalBoxAndTheSweepGoesOn)
{
    // The global is replaced for the sweep and put back before the checks, so that a failed check
    // cannot leave it changed.
    const TScaleDownFunction previous = SelectedScaleDown;
    SelectedScaleDown = &ScaleDownJVXPas1;
    TSeenBox seen;
    bool passed = false;
    // Calls the sweep directly, without a button. The box is modal and would hold the sweep up, so
    // DriveModals answers it and the sweep can finish.
    const int boxes = DriveModals([&] { passed = validation_detail::FactorSweep(&ReferenceRaisingOnTheFirstSource); },
                                  {RecordBox(seen)});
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

// Fills the report with three lines of different shape, a score, a failure with a number and a
// pass, and supplies the step that answers the save dialog.
class SaveReportTest : public MainFormTest {
protected:
    QTemporaryDir folder;

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        form->Commands().Report().Add("ScaleDownJVXPas3\t4\t120");
        form->Commands().Report().Add("ScaleDownJVXPas5\tC\tFailed\t9999");
        form->Commands().Report().Add("ScaleDownJVXPas1\t0\tPassed");
    }

    // Checks how the dialog opens, then accepts Path (or cancels when Path is empty).
    std::function<void(QWidget*)> AnswerDialog(QString Path)
    {
        // Path is captured by value because the step runs later, when the dialog is open and
        // AnswerDialog has returned.
        return [Path](QWidget* Modal) {
            auto* dialog = qobject_cast<QFileDialog*>(Modal);
            ASSERT_NE(dialog, nullptr) << Modal->metaObject()->className();
            EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog->directory().absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
            // Object names inside Qt's own file dialog, so these look-ups need that dialog rather
            // than the platform's native one.
            auto* nameEdit = dialog->findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(nameEdit, nullptr);
            EXPECT_EQ(nameEdit->text(), "RBGToGBRBenchReport.Txt");
            EXPECT_EQ(dialog->nameFilters().size(), 1);
            // Without a default suffix a name typed as "report" is not turned into "report.txt".
            EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
            EXPECT_FALSE(dialog->testOption(QFileDialog::DontConfirmOverwrite));
            auto* filterBox = dialog->findChild<QComboBox*>("fileTypeCombo");
            ASSERT_NE(filterBox, nullptr);
            EXPECT_EQ(filterBox->currentText(), "Text files (*.txt)");
            if (Path.isEmpty()) {
                dialog->reject();
                return;
            }
            nameEdit->setText(Path);
            // accept() is protected in QFileDialog but public in QDialog; through the base pointer
            // the virtual call still reaches the file dialog's version, with its overwrite check.
            static_cast<QDialog*>(dialog)->accept();
        };
    }
};

// The lines as added, in that order, ended by CR LF including the last one.
const char* const kSavedThreeLines =
    "ScaleDownJVXPas3\t4\t120\r\nScaleDownJVXPas5\tC\tFailed\t9999\r\nScaleDownJVXPas1\t0\tPassed\r\n";

TEST_F(SaveReportTest, SavesTheReportToTheChosenFile)
{
    // Typed without an extension, the name is used as typed.
    const QString path = folder.filePath("report");
    EXPECT_EQ(DriveModals([&] { form->SaveReportSpeedButton->click(); }, {AnswerDialog(path)}), 1);
    EXPECT_EQ(ReadFile(path), kSavedThreeLines);
    EXPECT_FALSE(QFileInfo::exists(path + ".txt"));
}

TEST_F(SaveReportTest, CancellingWritesNothingAndTheNextClickStartsAfresh)
{
    const QString path = folder.filePath("cancelled.txt");
    EXPECT_EQ(DriveModals([&] { form->SaveReportSpeedButton->click(); }, {AnswerDialog({})}), 1);
    EXPECT_FALSE(QFileInfo::exists(path));
    // AnswerDialog checks again that the folder and name are the defaults.
    EXPECT_EQ(DriveModals([&] { form->SaveReportSpeedButton->click(); }, {AnswerDialog(path)}), 1);
    EXPECT_EQ(ReadFile(path), kSavedThreeLines);
}

// Each answer gets a file of its own, so the declined case cannot be spoiled by the confirmed one.
TEST_F(SaveReportTest, AnExistingFileIsReplacedOnlyAfterConfirmation)
{
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        SCOPED_TRACE(answer == QMessageBox::Yes ? "confirmed" : "declined");
        const QString path = folder.filePath(answer == QMessageBox::Yes ? "yes.TXT" : "no.TXT");
        {
            // The inner block closes the stream, so the old contents are on disk before the dialog
            // looks for the file.
            std::ofstream old(path.toStdString(), std::ios::binary);
            old << "old contents";
        }
        TSeenBox prompt;
        std::vector<std::function<void(QWidget*)>> steps = {AnswerDialog(path), RecordBox(prompt, answer)};
        // After No the file dialog stays open and needs a third step to close it; after Yes it
        // closes by itself.
        if (answer == QMessageBox::No)
            steps.push_back([](QWidget* Modal) { qobject_cast<QDialog*>(Modal)->reject(); });
        DriveModals([&] { form->SaveReportSpeedButton->click(); }, steps);
        EXPECT_TRUE(prompt.Text.contains(QFileInfo(path).fileName())) << prompt.Text.toStdString();
        EXPECT_EQ(ReadFile(path), answer == QMessageBox::Yes ? kSavedThreeLines : "old contents");
    }
}

TEST_F(SaveReportTest, AFileThatCannotBeWrittenIsAnErrorBoxAndTheReportStays)
{
    // The folder named in the path is a plain file, so nothing can be created in it.
    const QString notAFolder = folder.filePath("plain");
    {
        std::ofstream file(notAFolder.toStdString());
        file << "x";
    }
    const QString path = notAFolder + "/report.txt";
    TSeenBox seen;
    // Two boxes: the file dialog, which accepts the path, and then the error box of the failed
    // save.
    EXPECT_EQ(DriveModals([&] { form->SaveReportSpeedButton->click(); }, {AnswerDialog(path), RecordBox(seen)}), 2);
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_TRUE(seen.Text.contains("report.txt")) << seen.Text.toStdString();
    EXPECT_EQ(form->Commands().Report().Count(), 3);
    EXPECT_EQ(ReadFile(notAFolder), "x");
}

TEST_F(MainFormTest, PrintingWithoutADefaultPrinterShowsAnErrorBox)
{
    // With a default printer the click would send a real page to it.
    if (!QPrinterInfo::defaultPrinter().isNull())
        GTEST_SKIP() << "this machine has a default printer";
    form->Commands().Report().Add("ScaleDownJVXPas3\t4\t120");
    TSeenBox seen;
    EXPECT_EQ(DriveModals([&] { form->PrintReportSpeedButton->click(); }, {RecordBox(seen)}), 1);
    EXPECT_EQ(seen.Icon, QMessageBox::Critical);
    EXPECT_EQ(seen.Text, "No default printer is set up: the report cannot be printed.");
    EXPECT_EQ(form->Commands().Report().Count(), 1);
}

// Returns what the tool printed. A tool that is missing, takes longer than a minute or ends with
// an error gives an empty string, which a caller can treat as not available.
std::string RunTool(const QString& Program, const QStringList& Arguments)
{
    QProcess process;
    process.start(Program, Arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return {};
    return process.readAllStandardOutput().toStdString();
}

// Prints to a PDF file and reads it back with the pdfinfo and pdftotext tools. 150 lines are
// enough to need a second page, and the numbers 1000 to 1149 tell the lines apart, because the
// names repeat after ten.
TEST_F(MainFormTest, PrintsTheWholeReportAsOneTitledJobOverAsManyPagesAsItNeeds)
{
    const int lineCount = 150;
    for (int i = 0; i < lineCount; ++i)
        form->Commands().Report().Add("ScaleDownJVXPas" + std::to_string(i % 10 + 1) + "\t4\t" +
                                      std::to_string(1000 + i));
    QTemporaryDir folder;
    const QString pdf = folder.filePath("report.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    form->PrintReport(printer);

    const std::string info = RunTool("pdfinfo", {pdf});
    if (info.empty())
        GTEST_SKIP() << "pdfinfo is not available";
    EXPECT_NE(info.find("UpperCase Report"), std::string::npos) << info;
    // The newline is part of the pattern, so that 1 is matched as the whole count.
    EXPECT_EQ(info.find("Pages:           1\n"), std::string::npos) << "150 lines fit on one page?\n" << info;

    const std::string text = RunTool("pdftotext", {"-layout", pdf, "-"});
    // First, middle and last line: ScaleDownJVXPas1 with 1000, ScaleDownJVXPas5 with 1074 and
    // ScaleDownJVXPas10 with 1149.
    for (const int i : {0, 74, lineCount - 1}) {
        SCOPED_TRACE(i);
        const std::string name = "ScaleDownJVXPas" + std::to_string(i % 10 + 1);
        EXPECT_NE(text.find(name), std::string::npos);
        EXPECT_NE(text.find(std::to_string(1000 + i)), std::string::npos);
    }
    // The tag and the score of the first line stand at the tab stops, 110 and 150 points from
    // the paper's edge: a PDF page has no unprintable edge, and the printout no margin of its own.
    const std::string boxes = RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    // Finds the element by its text and closing tag, then goes back to the nearest xMin before it.
    // The 6 skips the name, the equals sign and the opening quote, and stod stops at the closing
    // one. A word that is not there gives -1.
    const auto wordLeft = [&](const std::string& Word) {
        const std::size_t end = boxes.find(">" + Word + "</word>");
        const std::size_t start = boxes.rfind("xMin=\"", end);
        return end == std::string::npos ? -1.0 : std::stod(boxes.substr(start + 6));
    };
    EXPECT_NEAR(wordLeft("ScaleDownJVXPas1"), 0, 1);
    EXPECT_NEAR(wordLeft("4"), 110, 1);
    EXPECT_NEAR(wordLeft("1000"), 150, 1);

    // No page numbers or other text of the printout's own: only report lines and blank lines.
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // pdftotext separates pages with form feeds, so a line with nothing but blanks and form
        // feeds counts as empty.
        if (line.find_first_not_of(" \f") == std::string::npos)
            continue;
        EXPECT_NE(line.find("ScaleDownJVXPas"), std::string::npos) << line;
    }
}

// Where the first occurrence of Word stands on page 1 of Pdf (points from the paper's top left),
// from pdftotext's boxes; empty when it is not there.
std::optional<QRectF> WordBox(const QString& Pdf, const std::string& Word)
{
    const std::string boxes = RunTool("pdftotext", {"-bbox", "-f", "1", "-l", "1", Pdf, "-"});
    const std::size_t end = boxes.find(">" + Word + "</word>");
    if (end == std::string::npos)
        return std::nullopt;
    // Goes back from the word's text to the start of its element, so that the attributes are
    // looked up in this one and not in an earlier one.
    const std::size_t start = boxes.rfind("<word", end);
    const auto attribute = [&](const char* Name) {
        // For xMin the number begins 4 + 2 characters after the match: the name, the equals sign
        // and the quote.
        const std::size_t at = boxes.find(std::string(Name) + "=\"", start);
        return std::stod(boxes.substr(at + std::strlen(Name) + 2));
    };
    return QRectF(QPointF(attribute("xMin"), attribute("yMin")), QPointF(attribute("xMax"), attribute("yMax")));
}

TEST_F(MainFormTest, PrintingFillsThePrintableAreaAndLeavesTheUnprintableEdgeFree)
{
    if (QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "pdftotext is not available";
    for (int i = 0; i < 3; ++i)
        form->Commands().Report().Add("ScaleDownJVXPas" + std::to_string(i + 1) + "\t4\t" + std::to_string(1000 + i));
    // A printer whose paper has a 36 pt edge it cannot print on, left with wider margins by an
    // earlier job: the report goes to the printable area's corner, not to the paper's and not
    // inside the wider margins.
    const QMarginsF unprintable(36, 36, 36, 36);
    QTemporaryDir folder;
    const QString pdf = folder.filePath("margins.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    // The margins are 72 and 90 points, the minimum 36: the text should start at 36, and a start
    // at 72 or at 0 would show that the wrong edge was used.
    printer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(72, 90, 72, 90),
                                      QPageLayout::Point, unprintable));
    // Checks that the printer took the minimum over; otherwise the positions below would prove
    // nothing.
    ASSERT_EQ(printer.pageLayout().minimumMargins(), unprintable);

    form->PrintReport(printer);

    const std::optional<QRectF> first = WordBox(pdf, "ScaleDownJVXPas1");
    ASSERT_TRUE(first) << "the first line is not on page 1";
    EXPECT_GE(first->left(), 36);
    EXPECT_GE(first->top(), 36);
    EXPECT_NEAR(first->left(), 36, 1);
    EXPECT_LT(first->top(), 36 + 2 * first->height());
    // The tab stops count from the edge of the text.
    const std::optional<QRectF> score = WordBox(pdf, "1000");
    ASSERT_TRUE(score);
    EXPECT_NEAR(score->left(), 36 + 150, 1);
}

// PrintReport itself stays silent on an empty report, as the direct call runs outside DriveModals;
// the button adds the message.
TEST_F(MainFormTest, AnEmptyReportPrintsNothingAndTheButtonSaysSo)
{
    QTemporaryDir folder;
    const QString pdf = folder.filePath("empty.pdf");
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    form->PrintReport(printer);
    EXPECT_FALSE(QFileInfo::exists(pdf)) << "a blank page was printed";

    TSeenBox seen;
    EXPECT_EQ(DriveModals([&] { form->PrintReportSpeedButton->click(); }, {RecordBox(seen)}), 1);
    EXPECT_EQ(seen.Icon, QMessageBox::Information);
    EXPECT_EQ(seen.Title, QCoreApplication::applicationName());
    EXPECT_EQ(seen.Text, "The report is empty: there is nothing to print.");
}

TEST_F(MainFormTest, ClickingTheSpreadFigureSelectsAndCopiesIt)
{
    // A known content, so that a figure left over from earlier cannot pass for the copied one.
    QGuiApplication::clipboard()->setText("before");
    TAnalysisFields fields;
    fields.MaxSpreadBenchPercentage = "3.4";
    form->ShowAnalysis(fields);
    form->show();
    QTest::mouseClick(form->MaxSpreadBenchPercentageEdit, Qt::LeftButton);
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->selectedText(), "3.4");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "3.4");
    EXPECT_EQ(form->MaxSpreadBenchPercentageEdit->text(), "3.4");
}

TEST_F(MainFormTest, TheImageButtonShowsTheImageWindowAndClosingTheMainWindowHidesIt)
{
    TImageForm imageForm;
    form->SetImageForm(&imageForm);
    form->show();
    form->ShowImageFormSpeedButton->click();
    EXPECT_TRUE(imageForm.isVisible());
    // The image window is a separate top-level window, so closing the main one has to hide it as
    // well.
    form->BitBtn1->click();
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(imageForm.isVisible());
}

TEST_F(MainFormTest, TheImageButtonBringsBackAMinimisedImageWindow)
{
    TImageForm imageForm;
    form->SetImageForm(&imageForm);
    form->show();
    form->ShowImageFormSpeedButton->click();
    imageForm.showMinimized();
    ASSERT_TRUE(imageForm.windowState() & Qt::WindowMinimized);
    // The click must clear the minimised state, not merely leave the window visible.
    form->ShowImageFormSpeedButton->click();
    EXPECT_FALSE(imageForm.windowState() & Qt::WindowMinimized);
    EXPECT_TRUE(imageForm.isVisible());
}

TEST_F(MainFormTest, ClosingTheMainWindowEndsTheEventLoopWhileTheImageWindowIsShown)
{
    TImageForm imageForm;
    form->SetImageForm(&imageForm);
    form->show();
    form->ShowImageFormSpeedButton->click();
    ASSERT_TRUE(imageForm.isVisible());
    ASSERT_TRUE(QApplication::quitOnLastWindowClosed());

    // Waits in the queue until exec() starts, so that the close happens inside the running loop.
    QTimer::singleShot(0, form->BitBtn1, [this] { form->BitBtn1->click(); });
    // Only against a hang: a loop that does not end fails here instead of stalling the suite.
    QTimer guard;
    guard.setSingleShot(true);
    // The code 2 makes a timeout differ from the 0 of a normal end.
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(imageForm.isVisible());
}

// "Failed", "Passed" and "-" are no scores, so A has 100 and 300, B has 50, and C has no series.
// The medians are 200 and 50; B is faster and comes first although A was added first, and A's note
// gives 200 / 50 = 4.00.
TEST(ScoresOfReportTest, GroupsTheScoreLinesByImplementationFastestMedianFirstAndLeavesTheRestOut)
{
    TReportLines report;
    for (const char* line : {"A\t0\t100", "A\t0\tFailed\t9999", "B\t4\tPassed", "B\t4\t50", "A\t0\t300", "C\t8\t-"})
        report.Add(line);
    const TBoxPlotData data = ScoresOfReport(report);
    ASSERT_EQ(data.Series.size(), 2u);
    EXPECT_EQ(data.Series[0].Label, "B");
    EXPECT_EQ(data.Series[0].Note, "median 50 of 1, 1.00x");
    EXPECT_EQ(data.Series[1].Label, "A");
    EXPECT_EQ(data.Series[1].Values, (std::vector<double>{100, 300}));
    EXPECT_EQ(data.Series[1].Note, "median 200 of 2, 4.00x");
    EXPECT_TRUE(ScoresOfReport(TReportLines()).Series.empty());
}

TEST_F(MainFormTest, TheChartButtonShowsTheReportsScoresAndFollowsEveryBenchmark)
{
    // Unsorted, so the ascending values expected from the chart cannot be mere run order.
    fake.Scores = {100, 120, 110};
    form->show();
    for (int run = 0; run < 3; ++run) form->BenchmarkButton->click();
    EXPECT_EQ(form->ChartForm(), nullptr);  // nothing is drawn until the user asks

    form->ShowChartFormSpeedButton->click();
    TChartForm* chart = form->ChartForm();
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    EXPECT_EQ(chart->windowTitle(), "Score Chart");
    ASSERT_EQ(chart->Data().Series.size(), 1u);
    EXPECT_EQ(chart->Data().Series[0].Label, "ScaleDownWQZPas1");
    EXPECT_EQ(chart->Data().Series[0].Values, (std::vector<double>{100, 110, 120}));

    // The next benchmark command, another implementation: the chart has it when the command ends.
    form->FunctionSelectionButtons->button(3)->click();
    form->BenchmarkButton->click();
    ASSERT_EQ(chart->Data().Series.size(), 2u);
    EXPECT_EQ(chart->Data().Series[1].Label, "ScaleDownJVXPas3");
    // The fake's scores are used up, so the last one, 110, repeats.
    EXPECT_EQ(chart->Data().Series[1].Values, (std::vector<double>{110}));

    // The chart is drawn: box colour somewhere in the window.
    const QImage image = chart->grab().toImage();
    bool boxDrawn = false;
    for (int y = 0; y < image.height() && !boxDrawn; ++y)
        for (int x = 0; x < image.width() && !boxDrawn; ++x)
            boxDrawn = image.pixelColor(x, y) == QColor(0xcf, 0xe2, 0xf3);
    EXPECT_TRUE(boxDrawn);

    // Clears the report without the window's button, so RepaintNow has to carry the change to the
    // chart.
    form->Commands().ClearButtonClick();
    form->RepaintNow();
    EXPECT_TRUE(chart->Data().Series.empty());

    form->BitBtn1->click();
    EXPECT_FALSE(chart->isVisible());
}

// First with no chart yet, then with one open. In the first part a dropped click must not create
// the chart; in the second Esc arrives through the chart window and has to stop the command
// without closing the chart.
TEST_F(MainFormTest, TheChartTakesNoInputDuringACommandAndHasTheRunsOfAStoppedOne)
{
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    fake.Scores.clear();
    for (int run = 0; run < 132; ++run) fake.Scores.push_back(10000 - run);

    // A click on the chart glyph while Bench Test runs is discarded: no chart appears later.
    int runs = 0;
    fake.DuringRun = [&] {
        if (++runs == 3)
            QueueClick(form->ShowChartFormSpeedButton);
        if (runs == 10)
            QueueKey(form->BenchTestButton, Qt::Key_Escape);
    };
    form->BenchTestButton->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ChartForm(), nullptr);
    EXPECT_EQ(form->Commands().Report().Count(), 10);

    // With the chart open, a Bench Test stopped by Esc pressed in the chart window leaves the
    // chart with every run it made.
    form->ShowChartFormSpeedButton->click();
    TChartForm* chart = form->ChartForm();
    ASSERT_NE(chart, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(chart));
    form->Commands().ClearButtonClick();
    fake.Next = 0;
    runs = 0;
    fake.DuringRun = [&] {
        if (++runs == 45)
            QueueKey(chart, Qt::Key_Escape);
    };
    form->BenchTestButton->click();
    EXPECT_EQ(form->ProgressLabel->text(), "Bench Test stopped after 45 of 132 runs");
    std::size_t drawn = 0;
    // The runs are spread over several series, so their values are added up.
    for (const auto& series : chart->Data().Series) drawn += series.Values.size();
    EXPECT_EQ(drawn, 45u);
    EXPECT_TRUE(chart->isVisible());
}

}  // namespace
