#pragma once

// What the main window's tests share: a fake of the commands' services, the fixture that builds
// the window with it, and helpers that read the window's colours and queue input as the window
// system hands it over.

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>
#include <QRadioButton>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "platform/Colors.h"
#include "scaledown/Registry.h"
#include "ui/MainUnit.h"

// Scores handed out in turn by the fake benchmark; the last one repeats.
struct TFakeServices {
    std::vector<double> Scores{100};
    std::size_t Next = 0;
    std::function<void()> DuringRun;
    TPriorityOutcome Priority = TPriorityOutcome::Raised;
    std::function<bool()> Validation = [] { return true; };
    // The deep validation when the window's check box asks for it: passes by default.
    std::function<TDeepVerdict(const TScaleDownEntry&)> Deep = [](const TScaleDownEntry&) { return TDeepVerdict{}; };

    TCommandServices Make()
    {
        return {
            [this] {
                if (DuringRun)
                    DuringRun();
                const double score = Scores[std::min(Next, Scores.size() - 1)];
                ++Next;
                return score;
            },
            [this] { return Priority; },
            [this] { return Validation(); },
            [this](const TScaleDownEntry& Entry) { return Deep(Entry); },
        };
    }
};

class MainFormTest : public ::testing::Test {
protected:
    TFakeServices fake;
    std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(fake.Make());

    std::string Tag() const { return std::string(1, AlignmentTag(SelectedScaleDown)); }
};

namespace {

inline QString ObjectNameOf(const QWidget* Widget)
{
    // A radio item stands for its group, which is one stop in the tab order.
    if (qobject_cast<const QRadioButton*>(Widget))
        return Widget->parentWidget()->objectName();
    return Widget ? Widget->objectName() : QString("<none>");
}

inline QColor BaseColor(const QWidget* Widget)
{
    return Widget->palette().color(QPalette::Base);
}
// The colour's own red, green and blue, so that a check compares with the value itself and
// not with what the window's conversion makes of it.
inline QColor ToQColor(TColor Color)
{
    return QColor(RedOf(Color), GreenOf(Color), BlueOf(Color));
}

inline std::string ReadFile(const QString& Path)
{
    std::ifstream file(Path.toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Input as the window system hands it over while a command runs: queued, delivered when the
// command next lets events through (or not at all).
inline void QueueClick(QWidget* Widget)
{
    const QPointF centre = QRectF(Widget->rect()).center();
    const QPointF global = Widget->mapToGlobal(centre);
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        auto* event = new QMouseEvent(type, centre, global, Qt::LeftButton,
                                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::postEvent(Widget, event);
    }
}
inline void QueueKey(QWidget* Widget, int Key)
{
    QCoreApplication::postEvent(Widget, new QKeyEvent(QEvent::KeyPress, Key, Qt::NoModifier));
    QCoreApplication::postEvent(Widget, new QKeyEvent(QEvent::KeyRelease, Key, Qt::NoModifier));
}

}  // namespace
