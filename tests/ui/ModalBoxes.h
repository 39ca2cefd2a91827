#pragma once

// Driving the modal boxes a window opens while a test runs it: each box in turn is recorded and
// closed by the next handler.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

// What a modal box showed before the helper closed it.
struct TSeenBox {
    QString Title;
    QString Text;
    QMessageBox::Icon Icon = QMessageBox::NoIcon;
    int ButtonCount = 0;
    Qt::TextFormat Format = Qt::AutoText;
};

// Runs Action, which opens modal boxes; each box in turn is handed to the next of Handlers,
// which must close it. Returns how many boxes were met.
inline int DriveModals(const std::function<void()>& Action, std::vector<std::function<void(QWidget*)>> Handlers)
{
    auto pending = std::make_shared<std::deque<std::function<void(QWidget*)>>>(Handlers.begin(), Handlers.end());
    auto met = std::make_shared<int>(0);
    auto lastSeen = std::make_shared<QPointer<QWidget>>();
    QTimer poll;
    poll.setInterval(0);
    QObject::connect(&poll, &QTimer::timeout, [=] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == lastSeen->data() || pending->empty())
            return;
        *lastSeen = modal;
        ++*met;
        auto handler = pending->front();
        pending->pop_front();
        // From a timer of its own: a box that the handler opens runs a nested loop, and this
        // timer does not fire again while its own slot is still running.
        QTimer::singleShot(0, modal, [handler, modal] { handler(modal); });
    });
    poll.start();
    Action();
    poll.stop();
    return *met;
}

// A handler that records a message box and presses its button of Role (or its only button).
inline std::function<void(QWidget*)> RecordBox(TSeenBox& Seen,
                                               QMessageBox::StandardButton Press = QMessageBox::NoButton)
{
    return [&Seen, Press](QWidget* Modal) {
        auto* box = qobject_cast<QMessageBox*>(Modal);
        ASSERT_NE(box, nullptr) << "expected a message box, got " << Modal->metaObject()->className();
        Seen.Title = box->windowTitle();
        Seen.Text = box->text();
        Seen.Icon = box->icon();
        Seen.ButtonCount = int(box->buttons().size());
        Seen.Format = box->textFormat();
        QAbstractButton* button = Press == QMessageBox::NoButton ? box->buttons().value(0) : box->button(Press);
        ASSERT_NE(button, nullptr);
        button->click();
    };
}
