#include "ConsoleView.h"

#include <unistd.h>

#include <cstdio>

#include "Exception.h"
#include "Registry.h"

namespace {

bool StderrIsTerminal()
{
    return ::isatty(STDERR_FILENO) == 1;
}

}  // namespace

void ShowTerminalProgress(const std::string& Text)
{
    static const bool isTerminal = StderrIsTerminal();
    if (!isTerminal)
        return;
    // Carriage return and erase-to-end-of-line: one line that each step rewrites.
    std::fprintf(stderr, "\r\033[K%s", Text.c_str());
    std::fflush(stderr);
}

TConsoleView::TConsoleView() : stderrIsTerminal_(StderrIsTerminal())
{
    captions_ = {{TCommandButton::Validate, "Validate"},
                 {TCommandButton::ValidateAll, "Validate All"},
                 {TCommandButton::Benchmark, "Benchmark"},
                 {TCommandButton::BenchmarkAll, "Benchmark All"},
                 {TCommandButton::BenchTest, "Bench Test"}};
}

int TConsoleView::ItemCount() const
{
    return kScaleDownFunctionCount;
}

std::string TConsoleView::ItemText(int Index) const
{
    if (Index < 0 || Index >= kScaleDownFunctionCount)
        throw Exception("Invalid Function Number");
    return std::string(ScaleDownFunctions()[std::size_t(Index)].Name);
}

void TConsoleView::SetItemIndex(int Index)
{
    if (Index == itemIndex_)
        return;
    itemIndex_ = Index;
    if (commands_)
        commands_->FunctionSelectionRadioGroupClick();
}

std::string TConsoleView::Caption(TCommandButton Button) const
{
    return captions_.at(Button);
}

void TConsoleView::SetCaption(TCommandButton Button, const std::string& Caption)
{
    captions_[Button] = Caption;
}

void TConsoleView::ShowProgress(const std::string& Text)
{
    if (!stderrIsTerminal_ || (Text.empty() && !progressShown_))
        return;
    ShowTerminalProgress(Text);
    progressShown_ = !Text.empty();
}

void TConsoleView::ShowNotice(const std::string& Text)
{
    if (progressShown_)
        ShowTerminalProgress({});
    std::fprintf(stderr, "scaledown-cli: %s\n", Text.c_str());
}
