// The main window with the image window beside it: the monitor button, and closing.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "MainFormFixture.h"
#include "ui/ImageUnit.h"

namespace {

TEST_F(MainFormTest, TheImageButtonShowsTheImageWindowAndClosingTheMainWindowHidesIt)
{
    TImageForm imageForm;
    form->SetImageForm(&imageForm);
    form->show();
    form->ShowImageFormSpeedButton->click();
    EXPECT_TRUE(imageForm.isVisible());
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

    QTimer::singleShot(0, form->BitBtn1, [this] { form->BitBtn1->click(); });
    // Only against a hang: a loop that does not end fails here instead of stalling the suite.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(30000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(imageForm.isVisible());
}

}  // namespace
