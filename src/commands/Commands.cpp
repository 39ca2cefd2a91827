#include "Commands.h"

#include "Benchmark.h"
#include "Registry.h"

// Placeholder until the commands are written.
TCommandServices DefaultCommandServices()
{
    return {[] { return RunBenchmark(); }, [] { return RaiseThreadPriorityAboveNormal(); }};
}
TMainCommands::TMainCommands(IMainView& View, TCommandServices Services) : view_(View), services_(std::move(Services)) {}
void TMainCommands::FormCreate() { report_.Clear(); FunctionSelectionRadioGroupClick(); }
void TMainCommands::FunctionSelectionRadioGroupClick() { SelectScaleDown(view_.ItemIndex()); }
void TMainCommands::ValidateButtonClick() {}
void TMainCommands::ValidateAllButtonClick() {}
void TMainCommands::BenchmarkButtonClick() {}
void TMainCommands::BenchmarkAllButtonClick() {}
void TMainCommands::BenchTestButtonClick() {}
void TMainCommands::SpreadTestButtonClick() {}
void TMainCommands::CleanResultsButtonClick() {}
void TMainCommands::ClearButtonClick() { report_.Clear(); }
