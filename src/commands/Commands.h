#pragma once

// The Validate, Benchmark and report commands of the main window, written once against a small
// view interface, so that the window, the CLI and the tests drive the same code.

#include <functional>
#include <string>

#include "Analysis.h"
#include "Colors.h"
#include "Report.h"
#include "ThreadPriority.h"

enum class TCommandButton { Validate, ValidateAll, Benchmark, BenchmarkAll, BenchTest };

// What the commands need of the window. The window (or a fake in tests) implements it.
class IMainView {
public:
    virtual ~IMainView() = default;

    // The function list.
    virtual int ItemCount() const = 0;
    virtual std::string ItemText(int Index) const = 0;
    virtual int ItemIndex() const = 0;
    // Checks item Index. When it differs from the current index the view runs its click handler,
    // TMainCommands::FunctionSelectionRadioGroupClick, as the radio group does; assigning the
    // current index runs nothing.
    virtual void SetItemIndex(int Index) = 0;

    virtual std::string Caption(TCommandButton Button) const = 0;
    virtual void SetCaption(TCommandButton Button, const std::string& Caption) = 0;
    virtual void SetValidationColor(TColor Color) = 0;
    virtual void SetRuntimeText(const std::string& Text) = 0;
    // The analysis fields changed; show them.
    virtual void ShowAnalysis(const TAnalysisFields& Fields) = 0;
    // Redraw at once, processing no input.
    virtual void RepaintNow() = 0;

    // A sign of life for the loop commands ("Benchmark All: 3 of 11"); empty text clears it.
    virtual void ShowProgress(const std::string& Text) = 0;
    // Said once when Benchmark All could not raise the priority and goes on without it.
    virtual void ShowNotice(const std::string& Text) = 0;
};

// The services the commands call, swappable so that tests run without timing the machine.
struct TCommandServices {
    std::function<double()> RunBenchmark;           // default: ::RunBenchmark()
    std::function<TPriorityOutcome()> RaisePriority; // default: RaiseThreadPriorityAboveNormal
};
TCommandServices DefaultCommandServices();

class TMainCommands {
public:
    TMainCommands(IMainView& View, TCommandServices Services = DefaultCommandServices());

    // Start-up: empties the report, then selects the view's current item.
    void FormCreate();
    // Selects the implementation at the view's ItemIndex; raises "Invalid Function Number".
    void FunctionSelectionRadioGroupClick();

    void ValidateButtonClick();
    void ValidateAllButtonClick();
    void BenchmarkButtonClick();
    void BenchmarkAllButtonClick();
    void BenchTestButtonClick();
    void SpreadTestButtonClick();
    void CleanResultsButtonClick();
    void ClearButtonClick();

    TReportLines& Report() { return report_; }
    const TReportLines& Report() const { return report_; }
    const TAnalysisFields& Fields() const { return fields_; }

private:
    IMainView& view_;
    TCommandServices services_;
    TReportLines report_;
    TAnalysisFields fields_;
};
