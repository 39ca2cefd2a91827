// The look both windows share: the error box's text and its width.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QString>

#include "ModalBoxes.h"
#include "ui/FormStyle.h"

namespace {

// The cases follow the last character's code compared with that of '.' (0x2E): '/' (0x2F), '2' and
// 'r' lie above it and gain a full stop, while '!' (0x21), ')' (0x29) and '.' itself do not. An
// empty message stays empty.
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
    // The application name is process-wide, so it is put back at the end for the tests that run
    // after this one.
    const QString previousName = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName("scaledown-benchmark");
    for (const char* message : {"No", "Invalid Function Number"}) {
        SCOPED_TRACE(message);
        int width = 0;
        int needed = 0;
        QString title;
        DriveModals([&] { ShowErrorBox(nullptr, message); }, {[&](QWidget* Modal) {
                        // Title and widths are copied out while the box is still open, since
                        // accept() ends it. A failed ASSERT here leaves only the lambda, not the
                        // test.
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
        // This lower bound gives the next check its force: a CaptionWidth of 0 would let a box of
        // any width pass.
        EXPECT_GE(needed, QFontMetrics(bold).horizontalAdvance(title) + 100);
        EXPECT_GE(width, needed);
    }
    QCoreApplication::setApplicationName(previousName);
}

}  // namespace
