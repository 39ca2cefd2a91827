#pragma once

// How often the windows are drawn while a command runs. The commands ask for a repaint after
// every run and every new maximum an analysis finds; drawing each time took longer than the runs
// themselves in a long session. While a command runs, a watched window is drawn at most once per
// frame of its screen, and no more often than keeps drawing within a fortieth of the command's
// time; what changed meanwhile is drawn at the next repaint point that is due, or when the
// command ends. The desktop's events (the window manager's ping, Esc) are taken at every repaint
// point all the same: only the drawing waits.

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <vector>

class QWidget;

class TDrawingBudget : public QObject {
public:
    explicit TDrawingBudget(QObject* Parent = nullptr);

    // Holds Window's drawing to the budget while a command runs (its updates, not the window
    // system's exposures, which are drawn at once).
    void Watch(QWidget* Window);

    // Whether drawing is due: a frame has passed since the last, and forty times what it took.
    bool Due() const;
    // Draws what waits in the watched windows: at once when no command runs or Now is true,
    // otherwise only when it is due.
    void Draw(bool Now = false);

    // What the last drawing took, for tests and the benchmark.
    qint64 LastDrawingNanoseconds() const { return lastDuration_; }

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    int FrameMilliseconds() const;

    // Draws what waits once it is due, whoever ran the command (a scale-down of the image
    // window holds the main window's drawing too, and no repaint point of its own draws it).
    QTimer whenDue_;
    std::vector<QPointer<QWidget>> windows_;
    std::vector<QPointer<QWidget>> waiting_;  // windows whose update was held back
    QElapsedTimer sinceDrawing_;
    qint64 lastDuration_ = 0;
    bool drawing_ = false;
};
