#include "ui/CommandGuard.h"

#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QPointer>
#include <QScopeGuard>
#include <QWidget>
#include <QWindow>
#include <chrono>
#include <future>
#include <thread>
#include <utility>

namespace {

bool IsInput(QEvent::Type Type)
{
    switch (Type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
        case QEvent::NativeGesture:
        case QEvent::Gesture:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::Close:
            return true;
        default:
            return false;
    }
}

bool IsInModalWindow(const QWidget* Widget)
{
    // A popup of a modal box (a combo's list) is a window of its own below the box.
    for (const QWidget* window = Widget->window(); window;
         window = window->parentWidget() ? window->parentWidget()->window() : nullptr) {
        if (window->isModal())
            return true;
    }
    return false;
}

bool IsInModalWindow(const QWindow* Window)
{
    for (; Window; Window = Window->transientParent()) {
        if (Window->modality() != Qt::NonModal)
            return true;
    }
    return false;
}

// Whether the command keeps Receiver's input: true for the program's windows, their widgets and
// their shortcuts, false inside a modal box and for objects that belong to no window.
bool IsGuarded(QObject* Receiver)
{
    for (QObject* object = Receiver; object; object = object->parent()) {
        if (const auto* widget = qobject_cast<const QWidget*>(object))
            return !IsInModalWindow(widget);
        if (const auto* window = qobject_cast<const QWindow*>(object))
            return !IsInModalWindow(window);
    }
    return false;
}

bool BelongsTo(QObject* Receiver, const QWidget* Owner)
{
    if (!Owner)
        return false;
    if (Receiver == Owner)
        return true;
    const auto* window = qobject_cast<const QWindow*>(Receiver);
    return window && window == Owner->windowHandle();
}

// Installed on the application while the outermost scope lives.
class TInputDiscarder : public QObject {
public:
    TInputDiscarder(QWidget* Owner, std::function<void()> OnStop)
        : owner_(Owner), onStop_(std::move(OnStop)), heldButtons_(QGuiApplication::mouseButtons())
    {
    }

protected:
    bool eventFilter(QObject* Receiver, QEvent* Event) override
    {
        const QEvent::Type type = Event->type();
        if (type == QEvent::Timer) {
            // A track bar held down on its groove steps on from a timer, and each step would start
            // a scale-down inside this one; the timer fires again once the command has ended.
            return qobject_cast<QAbstractSlider*>(Receiver) && IsGuarded(Receiver);
        }
        if (!IsInput(type) || !IsGuarded(Receiver))
            return false;

        if (type == QEvent::MouseButtonRelease) {
            // A button held down since before the command (a track bar's handle being dragged)
            // is let go: its press was delivered, and without the release the control would stay
            // pressed. The window hands the release on to its widget, which sees it a second time.
            const Qt::MouseButton button = static_cast<QMouseEvent*>(Event)->button();
            if (heldButtons_.testFlag(button)) {
                if (Receiver->isWidgetType())
                    heldButtons_.setFlag(button, false);
                return false;
            }
        } else if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(Event)->key() == Qt::Key_Escape) {
            Stop();
        } else if (type == QEvent::Close) {
            Event->ignore();
            if (BelongsTo(Receiver, owner_))
                Stop();
        }
        return true;
    }

private:
    void Stop()
    {
        if (onStop_)
            onStop_();
    }

    QPointer<QWidget> owner_;
    std::function<void()> onStop_;
    Qt::MouseButtons heldButtons_;
};

int runningDepth = 0;
TInputDiscarder* discarder = nullptr;

}  // namespace

TCommandScope::TCommandScope(QWidget* Owner, std::function<void()> OnStop)
{
    if (runningDepth++ > 0 || !qApp)
        return;
    discarder = new TInputDiscarder(Owner, std::move(OnStop));
    qApp->installEventFilter(discarder);
}

TCommandScope::~TCommandScope()
{
    if (runningDepth > 1 || !discarder) {
        --runningDepth;
        return;
    }
    // Still running while the queue is emptied, so that what is found there is discarded and no
    // handler starts from it.
    try {
        // Fetches what the window system holds for this program, then delivers it.
        QGuiApplication::sync();
    } catch (...) {
    }
    qApp->removeEventFilter(discarder);
    delete discarder;
    discarder = nullptr;
    runningDepth = 0;
}

bool TCommandScope::IsRunning()
{
    return runningDepth > 0;
}

void TCommandScope::ProcessDesktopEvents()
{
    if (!discarder)
        return;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TCommandScope::RunWhileAnswering(const std::function<void()>& Work)
{
    if (!discarder) {
        Work();
        return;
    }
    std::packaged_task<void()> task(Work);
    std::future<void> done = task.get_future();
    std::thread worker(std::move(task));
    // The work holds references into its caller's frame: it is waited for on every way out,
    // an exception from an event handler below included.
    const auto joinWorker = qScopeGuard([&] { worker.join(); });
    // Often enough that the window manager's ping and a repaint are answered at once.
    while (done.wait_for(std::chrono::milliseconds(15)) != std::future_status::ready) ProcessDesktopEvents();
    done.get();
}
