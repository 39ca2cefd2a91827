#pragma once

// A command runs to its end on the GUI thread, inside the handler that started it. While it runs
// the windows must take no input, since a click or key carried out later, when the command has
// ended, would act on results the user has not seen (a Clear wiping a finished Bench Test, a
// second Benchmark All). Yet they must go on answering the desktop: a window that ignores the
// window manager's ping for a few seconds is offered to the user to be killed, results and all.

#include <functional>

class QWidget;

// Marks a command as running for as long as it lives; scopes nest, and only the outermost one
// counts. While a command runs, mouse and key input and close requests to every window of the
// program are discarded, never delivered later. A modal box that the command itself opens (a
// validation's message, an error box) takes its input as usual. Esc pressed in any window, and a
// close request to Owner, call OnStop (a loop command's stop) instead; without an OnStop they
// are discarded like the rest. When the outermost scope ends, the input that is still queued is
// discarded as well.
class TCommandScope {
public:
    explicit TCommandScope(QWidget* Owner, std::function<void()> OnStop = {});
    ~TCommandScope();
    TCommandScope(const TCommandScope&) = delete;
    TCommandScope& operator=(const TCommandScope&) = delete;

    // Whether a command runs now. A handler asked to run while one does refuses: only a route
    // that carries no input (an accessibility action, a timer of a widget) can get there.
    static bool IsRunning();

    // Lets through what the desktop asks of the windows (repaints, the window manager's ping,
    // timers and posted events) and discards the input that waits. Call it at the commands'
    // repaint points, never inside a timed interval; outside a command it does nothing, so that
    // a command run without a scope processes no events at all.
    static void ProcessDesktopEvents();

    // Runs Work on a thread of its own while this thread answers the desktop as above, and
    // returns when it has ended, throwing what it threw. For untimed work with no repaint point
    // inside that can take seconds (a scale-down of a large picture in the image window). Work
    // must not touch a widget. Outside a command it simply runs Work here.
    static void RunWhileAnswering(const std::function<void()>& Work);
};
