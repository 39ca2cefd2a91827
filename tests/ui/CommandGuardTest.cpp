#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "ui/CommandGuard.h"

namespace {

// Waits on the calling thread, up to five seconds, for Flag to be set.
bool WaitFor(const std::atomic<bool>& Flag)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!Flag && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return Flag;
}

}  // namespace

// Long work inside a command goes to a thread of its own, so that the GUI thread still answers
// the desktop (here: a timer, as the window manager's ping is answered) and still discards the
// input made meanwhile.
TEST(CommandScopeWork, RunsAwayFromTheGuiThreadWhileTheDesktopIsAnsweredAndInputDiscarded)
{
    QLineEdit edit;
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    std::atomic<bool> timerFired{false};
    bool sawTimer = false;
    std::thread::id workThread;
    {
        const TCommandScope scope(&edit);
        QTimer::singleShot(0, [&] { timerFired = true; });
        TCommandScope::RunWhileAnswering([&] {
            workThread = std::this_thread::get_id();
            QCoreApplication::postEvent(&edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a"));
            sawTimer = WaitFor(timerFired);
        });
    }
    QCoreApplication::processEvents();

    EXPECT_TRUE(sawTimer) << "the GUI thread answered nothing while the work ran";
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(edit.text(), "") << "a key pressed during the work was carried out";
}

TEST(CommandScopeWork, WhatTheWorkThrowsIsThrownToTheCaller)
{
    QWidget owner;
    const TCommandScope scope(&owner);
    EXPECT_THROW(TCommandScope::RunWhileAnswering([] { throw std::runtime_error("SrcRow out of range"); }),
                 std::runtime_error);
}

TEST(CommandScopeWork, OutsideACommandTheWorkRunsOnTheCallersThread)
{
    std::thread::id workThread;
    TCommandScope::RunWhileAnswering([&] { workThread = std::this_thread::get_id(); });
    EXPECT_EQ(workThread, std::this_thread::get_id());
}
