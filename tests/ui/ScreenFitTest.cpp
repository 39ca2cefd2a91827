// The windows on a screen smaller than their layouts (run at a scale factor of 2, which halves
// the offscreen screen): each lies wholly on the screen, its layout keeps every control at its
// place inside a scroll area, and every control can be scrolled to.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ui/ChartUnit.h"
#include "ui/ImageUnit.h"
#include "ui/MainUnit.h"

namespace {

// Whether the whole of Widget can be brought into Area's view.
bool Reachable(QScrollArea& Area, QWidget* Widget)
{
    Area.ensureWidgetVisible(Widget, 0, 0);
    const QRect inViewport(Widget->mapTo(Area.viewport(), QPoint(0, 0)), Widget->size());
    return Area.viewport()->rect().contains(inViewport);
}

void ExpectOnTheScreen(QWidget& Window)
{
    const QRect area = Window.screen()->availableGeometry();
    EXPECT_TRUE(area.contains(Window.frameGeometry()))
        << "frame at " << Window.frameGeometry().x() << ", " << Window.frameGeometry().y() << " size "
        << Window.frameGeometry().width() << " x " << Window.frameGeometry().height() << " on " << area.width() << " x "
        << area.height();
    EXPECT_LE(Window.minimumWidth(), area.width());
    EXPECT_LE(Window.minimumHeight(), area.height());
}

class ScreenFitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
        if (screen.width() >= TImageForm::kClientWidth || screen.height() >= TMainForm::kClientHeight)
            GTEST_SKIP() << "the screen is not smaller than the layouts (run with QT_SCALE_FACTOR=2)";
    }
};

TEST_F(ScreenFitTest, TheMainWindowLiesOnTheScreenWithItsLayoutInAScrollArea)
{
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ExpectOnTheScreen(form);
    // The layout as it is, the window smaller: both bars, the status line at the window's foot.
    EXPECT_EQ(form.BenchmarkButton->geometry(), QRect(32, 192, 75, 25));
    EXPECT_EQ(form.BitBtn1->geometry(), QRect(696, 496, 75, 25));
    EXPECT_GE(form.Content->width(), TMainForm::kClientWidth);
    EXPECT_TRUE(form.LayoutScrollArea->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(form.LayoutScrollArea->verticalScrollBar()->isVisible());
    EXPECT_EQ(form.StatusLine->geometry().bottom(), form.height() - 1);
    for (QWidget* control :
         {static_cast<QWidget*>(form.BitBtn1), static_cast<QWidget*>(form.CleanResultsButton),
          static_cast<QWidget*>(form.BenchmarkAllButton), static_cast<QWidget*>(form.SaveReportSpeedButton)}) {
        SCOPED_TRACE(control->objectName().toStdString());
        EXPECT_TRUE(Reachable(*form.LayoutScrollArea, control));
    }
    // The controls are still there to click: Clean Results scrolled to and clicked runs.
    form.Commands().Report().Add("A\t0\t5");
    form.Commands().Report().Add("A\t0\t3");
    form.CleanResultsButton->click();
    EXPECT_EQ(form.Commands().Report().Count(), 1);
}

TEST_F(ScreenFitTest, TheImageWindowLiesOnTheScreenWithItsLayoutInAScrollArea)
{
    TImageForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ExpectOnTheScreen(form);
    EXPECT_EQ(form.Image2->geometry(), QRect(528, 56, 513, 369));
    EXPECT_EQ(form.BitBtn1->geometry(), QRect(912, 616, 75, 25));
    EXPECT_TRUE(form.LayoutScrollArea->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(Reachable(*form.LayoutScrollArea, form.BitBtn1));
    EXPECT_TRUE(Reachable(*form.LayoutScrollArea, form.SpeedButton1));
}

TEST_F(ScreenFitTest, TheChartWindowLiesOnTheScreen)
{
    TMainForm form;
    form.ShowChartFormSpeedButton->click();
    ASSERT_NE(form.ChartForm(), nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.ChartForm()));
    ExpectOnTheScreen(*form.ChartForm());
}

}  // namespace
