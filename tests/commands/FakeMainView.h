/*
 * Stands in for the main view in tests of the commands. Each output call stores its value in a
 * public field and, except for notices, adds a line to the shared events list, so a test can check
 * both the last state and the order of calls. The inputs, such as deepValidation, are plain fields
 * that a test sets before a click. TMainCommands takes the view in its constructor, so the way
 * back is joined afterwards with Attach; until then a change of selection is recorded but runs no
 * handler.
 */
#pragma once

// A main window without a window: records what the commands show, in order, and runs the
// selection when the item index changes, as the radio group does.

#include <map>
#include <string>
#include <vector>

#include "commands/Commands.h"
#include "scaledown/Registry.h"

class TFakeMainView : public IMainView {
public:
    TFakeMainView()
    {
        for (const auto& entry : ScaleDownFunctions()) items.emplace_back(entry.Name);
        // These texts must stay equal to those in CaptionsAtRest. Caption reads the map with at(),
        // which throws for a button that has no entry here.
        captions = {{TCommandButton::Validate, "Validate"},
                    {TCommandButton::ValidateAll, "Validate All"},
                    {TCommandButton::Benchmark, "Benchmark"},
                    {TCommandButton::BenchmarkAll, "Benchmark All"},
                    {TCommandButton::BenchTest, "Bench Test"}};
    }

    // The commands whose click handler SetItemIndex runs.
    void Attach(TMainCommands& Commands) { commands = &Commands; }

    int ItemCount() const override { return int(items.size()); }
    // An index outside the list throws std::out_of_range; -1 does too, as the cast turns it into a
    // huge number.
    std::string ItemText(int Index) const override { return items.at(std::size_t(Index)); }
    int ItemIndex() const override { return itemIndex; }
    void SetItemIndex(int Index) override
    {
        // Selecting the current item leaves no event and runs no handler. As itemIndex starts at
        // 0, SetItemIndex(0) on a new view does nothing.
        if (Index == itemIndex)
            return;
        // Stored and recorded before the handler runs, so that the handler reads the new index and
        // its own events follow the "select" line.
        itemIndex = Index;
        events.push_back("select " + std::to_string(Index));
        if (commands)
            commands->FunctionSelectionRadioGroupClick();
    }
    bool AlignmentVariantsChecked() const override { return alignmentVariants; }
    bool DeepValidationChecked() const override { return deepValidation; }
    void ShowValidationFailures(const std::string& Text) override
    {
        // One entry for each call, not for each failure: a single text may tell several.
        shownFailures.push_back(Text);
        events.push_back("failures shown");
    }

    std::string Caption(TCommandButton Button) const override { return captions.at(Button); }
    void SetCaption(TCommandButton Button, const std::string& Caption) override
    {
        captions[Button] = Caption;
        // The button's name has no space but its caption may: "caption ValidateAll=Validate All".
        events.push_back("caption " + NameOf(Button) + "=" + Caption);
    }
    void SetValidationColor(TColor Color) override
    {
        validationColor = Color;
        events.push_back("colour " + ColourName(Color));
    }
    void SetRuntimeText(const std::string& Text) override
    {
        runtimeText = Text;
        events.push_back("runtime " + Text);
    }
    void ShowAnalysis(const TAnalysisFields& Fields) override
    {
        shownFields = Fields;
        events.push_back("fields");
    }
    void RepaintNow() override { events.push_back("repaint"); }
    void ShowProgress(const std::string& Text) override
    {
        progress = Text;
        events.push_back("progress " + Text);
    }
    // Kept apart from events, so the place of a notice among the other calls is not recorded.
    void ShowNotice(const std::string& Text) override { notices.push_back(Text); }

    static std::string NameOf(TCommandButton Button)
    {
        switch (Button) {
            case TCommandButton::Validate:
                return "Validate";
            case TCommandButton::ValidateAll:
                return "ValidateAll";
            case TCommandButton::Benchmark:
                return "Benchmark";
            case TCommandButton::BenchmarkAll:
                return "BenchmarkAll";
            case TCommandButton::BenchTest:
                return "BenchTest";
        }
        return "?";
    }
    static std::string ColourName(TColor Color)
    {
        if (Color == clBlue)
            return "blue";
        if (Color == clGreen)
            return "green";
        if (Color == clRed)
            return "red";
        return std::to_string(Color);
    }

    // Every caption at its resting text.
    bool CaptionsAtRest() const
    {
        return captions.at(TCommandButton::Validate) == "Validate" &&
               captions.at(TCommandButton::ValidateAll) == "Validate All" &&
               captions.at(TCommandButton::Benchmark) == "Benchmark" &&
               captions.at(TCommandButton::BenchmarkAll) == "Benchmark All" &&
               captions.at(TCommandButton::BenchTest) == "Bench Test";
    }

    std::vector<std::string> items;
    int itemIndex = 0;
    bool alignmentVariants = false;
    bool deepValidation = false;
    std::vector<std::string> shownFailures;
    std::map<TCommandButton, std::string> captions;
    TColor validationColor = clInfoBk;
    std::string runtimeText;
    TAnalysisFields shownFields;
    std::string progress;
    std::vector<std::string> notices;
    std::vector<std::string> events;
    // Not owned: the attached commands must still exist whenever SetItemIndex changes the index.
    TMainCommands* commands = nullptr;
};
