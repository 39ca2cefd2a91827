#include "ui/ScreenFit.h"

#include <QEvent>
#include <QScreen>
#include <QScrollArea>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace {

// Polled after the window shows, every so often, until the window manager has told its frame
// or it is clear that there is none (an offscreen platform, a window manager without frames).
constexpr int kFrameCheckMilliseconds = 50;
constexpr int kFrameChecks = 60;

QMargins KnownFrame(const QWidget& Window)
{
    const QWindow* handle = Window.windowHandle();
    return handle ? handle->frameMargins() : QMargins();
}

QSize FrameSize(const QMargins& Frame)
{
    return {Frame.left() + Frame.right(), Frame.top() + Frame.bottom()};
}

}  // namespace

TScreenFit::TScreenFit(QWidget* Window, QSize Layout, TPlacement Placement, QPoint At)
    : QObject(Window), window_(Window), layout_(Layout), placement_(Placement), at_(At)
{
    Window->installEventFilter(this);
    frameWatch_.setInterval(kFrameCheckMilliseconds);
    connect(&frameWatch_, &QTimer::timeout, this, &TScreenFit::CheckFrame);
}

QMargins TScreenFit::EstimatedFrame()
{
    // Wider than the frames of the common window managers, so that a window placed with it fits
    // with the real one too.
    return {6, 32, 6, 6};
}

bool TScreenFit::eventFilter(QObject* Watched, QEvent* Event)
{
    if (Watched == window_ && Event->type() == QEvent::Show && !placed_) {
        placed_ = true;
        const QMargins known = KnownFrame(*window_);
        Place(known.isNull() ? EstimatedFrame() : known, true);
        frameChecks_ = 0;
        frameWatch_.start();
    }
    return false;
}

void TScreenFit::CheckFrame()
{
    if (!window_ || ++frameChecks_ > kFrameChecks) {
        frameWatch_.stop();
        return;
    }
    const QMargins frame = KnownFrame(*window_);
    // Where the window manager places the window, its place is known once it has a frame.
    if (frame.isNull() && (placement_ != TPlacement::WindowManager || frameChecks_ < kFrameChecks))
        return;
    if (!settled_) {
        settled_ = true;
        // A window the user has sized since stays as the user left it. Its position says
        // nothing: the window manager moves it as it puts the frame around it.
        if (window_->size() == placedClient_)
            Place(frame, placement_ != TPlacement::WindowManager);
        return;
    }
    // Until the checks end, a window that the window manager (or a late notice of where it put
    // it) leaves partly off the area is moved onto it.
    const QScreen* screen = window_->screen();
    if (screen && !screen->availableGeometry().contains(window_->frameGeometry()))
        Place(frame, false);
}

void TScreenFit::Place(const QMargins& Frame, bool First)
{
    const QScreen* screen = window_->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QSize frameSize = FrameSize(Frame);
    const QSize room = (area.size() - frameSize).expandedTo(QSize(1, 1));

    // The layout's size, or the room where that is smaller; the window keeps any larger size
    // that fits.
    const QSize minimum = layout_.boundedTo(room);
    window_->setMinimumSize(minimum);
    const QSize client = window_->size().boundedTo(room).expandedTo(minimum);
    if (client != window_->size())
        window_->resize(client);

    const QSize outer = client + frameSize;
    QPoint topLeft = window_->frameGeometry().topLeft();
    if (First && placement_ == TPlacement::DesktopCentre)
        topLeft = area.center() - QPoint(outer.width() / 2, outer.height() / 2);
    else if (First && placement_ == TPlacement::At)
        topLeft = at_;
    topLeft.setX(std::clamp(topLeft.x(), area.left(), area.right() + 1 - outer.width()));
    topLeft.setY(std::clamp(topLeft.y(), area.top(), area.bottom() + 1 - outer.height()));
    // Where the window manager places the window, it has no place to keep before it is framed;
    // afterwards it is only moved as far as it must. Moved even where Qt takes it to be there
    // already: before the frame is known, Qt's idea of where it is can be off by the frame.
    const bool mayMove = placement_ != TPlacement::WindowManager || !First;
    if (mayMove)
        window_->move(topLeft);
    placedClient_ = client;
    // Sized while the window system was still mapping it, a window can miss its first exposure
    // (seen at a scale factor of 2): drawn again whole.
    window_->update();
}

QScrollArea* MakeLayoutScrollArea(QWidget* Parent, QWidget* Layout, QSize LayoutSize)
{
    auto* area = new QScrollArea(Parent);
    area->setObjectName("LayoutScrollArea");
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    Layout->setMinimumSize(LayoutSize);
    Layout->setAutoFillBackground(true);
    area->setWidget(Layout);
    area->setWidgetResizable(true);
    return area;
}
