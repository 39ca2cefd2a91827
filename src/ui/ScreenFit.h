#pragma once

// Keeps a window wholly on the available area of its screen. Where the window as its layout
// sizes it fits, it goes where the layout puts it (the centre of the desktop, a fixed point, or
// where the window manager places it) and keeps its size; where it does not (a small screen, a
// large scale factor), it is made as large as the area allows and moved into it, and the
// layout, which does not shrink, gets scroll bars in the window (LayoutScrollArea). Its minimum
// size is the layout's, or the area's where that is smaller, so that the user cannot size it
// down onto its own controls.
//
// A window manager says how wide its frame is only once the window is on the screen; until then
// a generous estimate stands in, and the window is placed again with the real frame as soon as
// it is known, unless the user has sized it meanwhile.

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QTimer>

class QScrollArea;
class QWidget;

class TScreenFit : public QObject {
public:
    enum class TPlacement { DesktopCentre, At, WindowManager };

    // Window is a top-level widget; Layout the client size its layout needs; At the position of
    // its frame's top-left corner for TPlacement::At. The window's parent owns the helper.
    TScreenFit(QWidget* Window, QSize Layout, TPlacement Placement, QPoint At = {});

    // The layout's size changed (a longer list): the next placement uses it.
    void SetLayoutSize(QSize Layout) { layout_ = Layout; }

    // The frame assumed until the window manager tells the real one.
    static QMargins EstimatedFrame();

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Sizes and moves the window for a frame of Frame; First places it where its placement says,
    // otherwise it stays where it is as far as the area allows.
    void Place(const QMargins& Frame, bool First);
    void CheckFrame();

    QPointer<QWidget> window_;
    QSize layout_;
    TPlacement placement_;
    QPoint at_;
    bool placed_ = false;
    bool settled_ = false;
    QSize placedClient_;  // the client size this helper gave the window last
    QTimer frameWatch_;
    int frameChecks_ = 0;
};

// A scroll area for a window's fixed layout: no frame, no focus of its own, the layout's widget
// at its size at least (so the layout never moves) and scroll bars only when the window is
// smaller than that.
QScrollArea* MakeLayoutScrollArea(QWidget* Parent, QWidget* Layout, QSize LayoutSize);
