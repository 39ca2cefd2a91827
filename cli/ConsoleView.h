#pragma once

// The main window's view for a terminal: the function list is the registry, the captions and
// colours are kept but not drawn, notices go to stderr and progress goes to stderr only when
// stderr is a terminal, so that scripts reading the output see only results.

#include <map>
#include <string>
#include <vector>

#include "commands/Commands.h"

class TConsoleView : public IMainView {
public:
    TConsoleView();

    // The commands whose click handler SetItemIndex runs, as the radio group does.
    void Attach(TMainCommands& Commands) { commands_ = &Commands; }
    // The function list: the registry's list until replaced here (the loop commands then step
    // through these). Item 0 becomes the current item; nothing is selected until the commands'
    // FormCreate or a later SetItemIndex runs the selection.
    void SetItems(std::vector<TScaleDownEntry> Items);

    int ItemCount() const override;
    std::string ItemText(int Index) const override;
    TScaleDownEntry Item(int Index) const override;
    int ItemIndex() const override { return itemIndex_; }
    void SetItemIndex(int Index) override;
    bool AlignmentVariantsChecked() const override { return alignmentVariants_; }
    // Bench Test over the current item's alignment variants (the window's check box).
    void SetAlignmentVariantsChecked(bool Checked) { alignmentVariants_ = Checked; }

    std::string Caption(TCommandButton Button) const override;
    void SetCaption(TCommandButton Button, const std::string& Caption) override;
    void SetValidationColor(TColor Color) override { validationColor_ = Color; }
    void SetRuntimeText(const std::string& Text) override { runtimeText_ = Text; }
    void ShowAnalysis(const TAnalysisFields& Fields) override { fields_ = Fields; }
    void RepaintNow() override {}
    void ShowProgress(const std::string& Text) override;
    void ShowNotice(const std::string& Text) override;

    // The implementation name selected now.
    std::string SelectedItemText() const { return ItemText(itemIndex_); }

private:
    TMainCommands* commands_ = nullptr;
    std::vector<TScaleDownEntry> items_;
    int itemIndex_ = 0;
    bool alignmentVariants_ = false;
    std::map<TCommandButton, std::string> captions_;
    TColor validationColor_ = clInfoBk;
    std::string runtimeText_;
    TAnalysisFields fields_;
    bool progressShown_ = false;
    bool stderrIsTerminal_;
};

// Writes a progress line to stderr when stderr is a terminal, overwriting the previous one;
// empty text clears it. Does nothing otherwise.
void ShowTerminalProgress(const std::string& Text);
