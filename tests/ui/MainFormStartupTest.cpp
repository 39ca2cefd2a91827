// The main window as it starts: its layout, captions, colours and the first selection.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QFontMetrics>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <string>

#include "MainFormFixture.h"
#include "ui/FormStyle.h"

namespace {

// Reads the window straight after construction, without showing it, so whatever it finds here was
// set up by the constructor.
TEST_F(MainFormTest, StartsWithEmptyReportAndEditsAndTheFirstItemSelected)
{
    EXPECT_EQ(form->windowTitle(), "ScaleDown Benchmark & Validation Tool for Zarnic Version 0.3");
    EXPECT_EQ(form->size(), QSize(792, 549));
    EXPECT_EQ(form->Commands().Report().Count(), 0);
    EXPECT_TRUE(form->ReportRichEdit->toPlainText().isEmpty());
    // Direct children of Content only, so a line edit nested in another widget would not count.
    // The nine are the indicator, the runtime, the two benchmark scores and the five result fields
    // of the table below.
    const auto edits = form->Content->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
    EXPECT_EQ(edits.size(), 9);
    for (const QLineEdit* edit : edits) {
        SCOPED_TRACE(edit->objectName().toStdString());
        EXPECT_TRUE(edit->text().isEmpty());
        EXPECT_EQ(BaseColor(edit), ToQColor(clInfoBk));
    }
    EXPECT_EQ(form->ItemIndex(), 0);
    EXPECT_TRUE(form->FunctionSelectionButtons->button(0)->isChecked());
    // SelectedScaleDown is a global outside the form, so the checked item alone does not prove
    // that a command would run item 0.
    EXPECT_EQ(SelectedScaleDown, ScaleDownFunctions()[0].Function);
    // The loop below indexes ScaleDownFunctions() with the form's own count, from 0 to 10, and
    // needs both lists in the same order.
    EXPECT_EQ(form->ItemCount(), 11);
    for (int i = 0; i < form->ItemCount(); ++i) EXPECT_EQ(form->ItemText(i), ScaleDownFunctions()[i].Name);
}

// Plants item 4 in the global after the fixture's form exists, then builds a second form, which
// has to put item 0 back by itself.
TEST_F(MainFormTest, AFirstBenchmarkUsesTheFirstImplementation)
{
    // The selection of FormCreate, not a click, makes item 0 the candidate.
    SelectedScaleDown = ScaleDownFunctions()[4].Function;
    TFakeServices other;
    TMainForm fresh(other.Make());
    fresh.BenchmarkButton->click();
    ASSERT_EQ(fresh.Commands().Report().Count(), 1);
    // Tag() reads the global at this moment, so it gives item 0's tag only because the new form
    // replaced the planted one.
    EXPECT_EQ(fresh.Commands().Report().Strings(0), "ScaleDownWQZPas1\t" + Tag() + "\t100");
}

// One expected control: Name is the object name that findChild looks up, the rest is compared with
// the widget found.
struct TControlCase {
    const char* Name;
    QRect Geometry;  // in the client area; the tool buttons in Panel1
    const char* Text;
    const char* Hint;
};

// Shared by the tests for layout, check boxes and caption widths, so a control added here is
// checked by the three of them. Panel1 is as wide as the window at its start size, 792, and the
// ampersand of "&Close" is the keyboard mnemonic, kept because button texts are compared
// unstripped.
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

// Tries the widget classes that carry a caption and asks the matching one. A widget of no such
// class, like the report pane, gives a null QString, which compares equal to the table's empty
// string.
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
        const QWidget* widget = form->findChild<QWidget*>(control.Name);
        // Has to be an ASSERT: the next lines dereference widget, and the test ends at the first
        // name that is not found.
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
        // Without a focus policy the buttons stay out of the tab order, and a click on one leaves
        // the focus where it was.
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

TEST_F(MainFormTest, TheCheckBoxesSitInFreeSpaceBelowTheListUncheckedWithTheirCaptionsFitting)
{
    struct TRow {
        const char* Name;
        const char* Caption;
        // A pointer to the form's own getter, so the loop can check that it agrees with the box it
        // belongs to.
        bool (TMainForm::*Checked)() const;
    } rows[] = {
        {"AlignmentVariantsCheckBox", "Alignment variants", &TMainForm::AlignmentVariantsChecked},
        {"DeepValidationCheckBox", "Deep validation", &TMainForm::DeepValidationChecked},
    };
    for (const TRow& row : rows) {
        SCOPED_TRACE(row.Name);
        const QCheckBox* box = form->findChild<QCheckBox*>(row.Name);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), form->Content);
        EXPECT_EQ(box->text(), row.Caption);
        EXPECT_FALSE(box->isChecked());
        // The inner parentheses are needed because a call binds tighter than ->*, and get()
        // because unique_ptr has no ->* of its own.
        EXPECT_FALSE((form.get()->*row.Checked)());
        EXPECT_FALSE(box->toolTip().isEmpty());
        EXPECT_TRUE(CaptionFits(box, form->font()));
        // Inside the layout, which ends above the status line, and on no control of it; the tool
        // buttons lie in Panel1 and the items in the function list, so missing those two misses
        // them too.
        EXPECT_TRUE(QRect(QPoint(0, 0), form->Content->minimumSize()).contains(box->geometry()));
        for (const TControlCase& control : kControls) {
            const QWidget* widget = form->findChild<QWidget*>(control.Name);
            // Rectangles can be compared only when they are relative to the same parent.
            if (widget->parentWidget() != form->Content)
                continue;
            SCOPED_TRACE(control.Name);
            EXPECT_FALSE(box->geometry().intersects(widget->geometry()));
        }
    }
    // The two boxes are missing from kControls, so the loop never compared them with each other.
    EXPECT_FALSE(form->AlignmentVariantsCheckBox->geometry().intersects(form->DeepValidationCheckBox->geometry()));
}

TEST_F(MainFormTest, OnlyThePanelFollowsTheWindowWidth)
{
    // Shown first because Qt holds back the resize event of a hidden widget, and the positions
    // below are those after the resize.
    form->show();
    form->resize(1000, 700);
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, 1000, 41));
    EXPECT_EQ(form->BitBtn1->geometry(), QRect(696, 496, 75, 25));
    EXPECT_EQ(form->ReportRichEdit->geometry(), QRect(312, 56, 329, 425));
    // QRect::bottom() is top + height - 1, so in a window 700 high the last row is 699.
    EXPECT_EQ(form->StatusLine->geometry().bottom(), 699);
    EXPECT_EQ(form->StatusLine->width(), 1000);

    // At the design size the status line sits below every control.
    form->resize(TMainForm::kClientWidth, TMainForm::kClientHeight);
    for (const QWidget* widget : form->Content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (widget->isWindow())
            continue;
        SCOPED_TRACE(widget->objectName().toStdString());
        // The control's geometry is relative to Content; mapped to the window it can be compared
        // with the status line.
        const QRect inWindow(widget->mapTo(form.get(), QPoint(0, 0)), widget->size());
        EXPECT_FALSE(inWindow.intersects(form->StatusLine->geometry()));
    }
    EXPECT_FALSE(form->LayoutScrollArea->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(form->LayoutScrollArea->verticalScrollBar()->isVisible());
}

TEST_F(MainFormTest, ShowsCentredOnTheDesktop)
{
    form->show();
    const QRect desktop = form->screen()->availableGeometry();
    const QPoint offset = form->frameGeometry().center() - desktop.center();
    // center() rounds to whole pixels, and the length adds both axes, so a pixel of rounding in
    // each still passes.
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
        // A push button needs room inside its frame on both sides: one 75 wide leaves 75 - 2 * 8 =
        // 59 pixels for its caption.
        const int margin = qobject_cast<const QPushButton*>(widget) ? 8 : 0;
        int needed = metrics.horizontalAdvance(text) + 2 * margin;
        if (widget == form->BitBtn1)
            needed += 16 + 4;
        EXPECT_LE(needed, widget->width());
        EXPECT_LE(metrics.height(), widget->height());
    }
    for (QAbstractButton* radio : form->FunctionSelectionButtons->buttons()) {
        SCOPED_TRACE(radio->text().toStdString());
        // Asked of the style in use, because the width of the round mark differs between styles.
        const int indicator = radio->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth);
        EXPECT_LE(indicator + metrics.horizontalAdvance(radio->text()), radio->width());
        EXPECT_TRUE(form->FunctionSelectionRadioGroup->contentsRect().contains(radio->geometry()));
    }
}

TEST_F(MainFormTest, EditsAndReportAreReadOnlyInTooltipColours)
{
    for (QLineEdit* edit : form->Content->findChildren<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly)) {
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
    // 72 points make an inch: at 96 dpi a point is 1.333 pixels and the stops lie at 146.7 and
    // 200.
    const double perPoint = form->ReportRichEdit->logicalDpiX() / 72.0;
    EXPECT_NEAR(tabs[0], 110 * perPoint, 1e-9);
    EXPECT_NEAR(tabs[1], 150 * perPoint, 1e-9);

    // And the pane lays its lines out with them: the fields start at the stops.
    const std::string line = "ScaleDownJVXPas1\t4\t1000";
    form->Commands().Report().Add(line);
    form->RepaintNow();
    // Works on document positions, which equal offsets in line because it is the document's only
    // text.
    const auto leftOf = [&](std::size_t Position) {
        QTextCursor cursor(form->ReportRichEdit->document());
        cursor.setPosition(int(Position));
        return form->ReportRichEdit->cursorRect(cursor).left();
    };
    // Subtracted below so that the document's margin drops out of the distances.
    const int textLeft = leftOf(0);
    // The first '4' is at offset 17, after the 16 characters of the name and a tab. cursorRect
    // gives whole pixels, hence the tolerance of 1.5.
    EXPECT_NEAR(leftOf(line.find('4')) - textLeft, 110 * perPoint, 1.5);
    EXPECT_NEAR(leftOf(line.find("1000")) - textLeft, 150 * perPoint, 1.5);
}

}  // namespace
