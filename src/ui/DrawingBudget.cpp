#include "ui/DrawingBudget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "ui/CommandGuard.h"

namespace {

// Drawing takes at most this share of a command's time.
constexpr qint64 kDrawingShareDivisor = 40;
constexpr int kFallbackFrameMilliseconds = 16;

}  // namespace

TDrawingBudget::TDrawingBudget(QObject* Parent) : QObject(Parent)
{
    whenDue_.setSingleShot(true);
    connect(&whenDue_, &QTimer::timeout, this, [this] { Draw(); });
}

void TDrawingBudget::Watch(QWidget* Window)
{
    windows_.emplace_back(Window);
    Window->installEventFilter(this);
}

int TDrawingBudget::FrameMilliseconds() const
{
    double rate = 0;
    for (const QPointer<QWidget>& window : windows_)
        if (window && window->screen())
            rate = std::max(rate, window->screen()->refreshRate());
    return rate >= 1 ? int(1000 / rate) : kFallbackFrameMilliseconds;
}

bool TDrawingBudget::Due() const
{
    if (!sinceDrawing_.isValid())
        return true;
    const qint64 elapsed = sinceDrawing_.nsecsElapsed();
    return elapsed >= qint64(FrameMilliseconds()) * 1'000'000 && elapsed >= lastDuration_ * kDrawingShareDivisor;
}

void TDrawingBudget::Draw(bool Now)
{
    if (waiting_.empty())
        return;
    if (!(Now || !TCommandScope::IsRunning() || Due())) {
        whenDue_.start(FrameMilliseconds());
        return;
    }
    whenDue_.stop();
    std::vector<QPointer<QWidget>> waiting;
    waiting.swap(waiting_);
    // Through the filter, which lets a request pass while it draws and times the drawing.
    drawing_ = true;
    QElapsedTimer timer;
    timer.start();
    for (const QPointer<QWidget>& window : waiting)
        if (window) {
            QEvent request(QEvent::UpdateRequest);
            QCoreApplication::sendEvent(window.data(), &request);
        }
    drawing_ = false;
    lastDuration_ = timer.nsecsElapsed();
    sinceDrawing_.start();
}

bool TDrawingBudget::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Event->type() != QEvent::UpdateRequest || drawing_)
        return false;
    if (TCommandScope::IsRunning() && !Due()) {
        // The window's repaint manager asks once and waits for this request to be carried out
        // before it asks again; Draw carries it out.
        auto* window = static_cast<QWidget*>(Watched);
        if (std::find(waiting_.begin(), waiting_.end(), window) == waiting_.end())
            waiting_.emplace_back(window);
        if (!whenDue_.isActive())
            whenDue_.start(FrameMilliseconds());
        return true;
    }
    QElapsedTimer timer;
    timer.start();
    drawing_ = true;
    // QObject::event is public; the window's own override draws.
    static_cast<QObject*>(Watched)->event(Event);
    drawing_ = false;
    lastDuration_ = timer.nsecsElapsed();
    sinceDrawing_.start();
    return true;
}
