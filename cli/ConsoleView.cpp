/*
 * Keeps the entries, selection and button captions in memory for a run without a window, and shows
 * progress and notices on stderr. Changing the selection calls back into commands_, when that is
 * set. Progress is a single terminal line that is rewritten in place, so a notice erases it before
 * printing its own.
 */
#include "cli/ConsoleView.h"

#include <unistd.h>

#include <cstdio>
#include <utility>

#include "platform/Exception.h"
#include "scaledown/Registry.h"
#include "text/Escape.h"

namespace {

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace

void ShowTerminalProgress(const std::string& Text)
{
    // Asked once, at the first call. Empty text just erases the line, which is how callers clear
    // it before a message.
    static const bool isTerminal = StderrIsTerminal();
    if (!isTerminal)
        return;
    // Carriage return and erase-to-end-of-line: one line that each step rewrites.
    std::fprintf(stderr, "\r\033[K%s", EscapeForTerminal(Text).c_str());
    std::fflush(stderr);
}

TConsoleView::TConsoleView()
    : items_(ScaleDownFunctions().begin(), ScaleDownFunctions().end()), stderrIsTerminal_(StderrIsTerminal())
{
    captions_ = {{TCommandButton::Validate, "Validate"},
                 {TCommandButton::ValidateAll, "Validate All"},
                 {TCommandButton::Benchmark, "Benchmark"},
                 {TCommandButton::BenchmarkAll, "Benchmark All"},
                 {TCommandButton::BenchTest, "Bench Test"}};
}

void TConsoleView::SetItems(std::vector<TScaleDownEntry> Items)
{
    items_ = std::move(Items);
    // The old index might lie beyond the new list. commands_ is not told of this reset.
    itemIndex_ = 0;
}

int TConsoleView::ItemCount() const
{
    return int(items_.size());
}

TScaleDownEntry TConsoleView::Item(int Index) const
{
    if (Index < 0 || Index >= ItemCount())
        throw Exception(kInvalidFunctionNumber);
    return items_[std::size_t(Index)];
}

std::string TConsoleView::ItemText(int Index) const
{
    return std::string(Item(Index).Name);
}

void TConsoleView::SetItemIndex(int Index)
{
    if (Index == itemIndex_)
        return;
    // Stored before the call, so the handler already finds the new selection. The range is not
    // checked here; Item throws for a bad index.
    itemIndex_ = Index;
    if (commands_)
        commands_->FunctionSelectionRadioGroupClick();
}

std::string TConsoleView::Caption(TCommandButton Button) const
{
    // Throws std::out_of_range for a button without a caption, whereas SetCaption adds one.
    return captions_.at(Button);
}

void TConsoleView::SetCaption(TCommandButton Button, const std::string& Caption)
{
    captions_[Button] = Caption;
}

void TConsoleView::ShowProgress(const std::string& Text)
{
    // Clearing when nothing is shown writes nothing.
    if (!stderrIsTerminal_ || (Text.empty() && !progressShown_))
        return;
    ShowTerminalProgress(Text);
    progressShown_ = !Text.empty();
}

void TConsoleView::ShowNotice(const std::string& Text)
{
    if (progressShown_)
        ShowTerminalProgress({});
    std::fprintf(stderr, "scaledown-cli: %s\n", EscapeForTerminal(Text).c_str());
}
