#pragma once

// The Validate, Benchmark and report commands of the main window, written once against a small
// view interface, so that the window, the CLI and the tests drive the same code.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Colors.h"
#include "platform/ThreadPriority.h"
#include "report/Analysis.h"
#include "report/Report.h"
#include "scaledown/Registry.h"

enum class TCommandButton { Validate, ValidateAll, Benchmark, BenchmarkAll, BenchTest };

// What the commands need of the window. The window (or a fake in tests) implements it.
class IMainView {
public:
    virtual ~IMainView() = default;

    // The function list.
    virtual int ItemCount() const = 0;
    virtual std::string ItemText(int Index) const = 0;
    virtual int ItemIndex() const = 0;
    // The implementation behind item Index, which the selection assigns. The windows show the
    // registry's list, the default; a console view may list implementations of its own choice.
    // Raises "Invalid Function Number" for an index outside the list.
    virtual TScaleDownEntry Item(int Index) const;
    // Checks item Index. When it differs from the current index the view runs its click handler,
    // TMainCommands::FunctionSelectionRadioGroupClick, as the radio group does; assigning the
    // current index runs nothing.
    virtual void SetItemIndex(int Index) = 0;
    // Whether Bench Test runs the four alignment variants of the current item in place of the
    // list (the main window's "Alignment variants" check box). No by default.
    virtual bool AlignmentVariantsChecked() const { return false; }
    // Whether Validate and Validate All run the deep validation after the four series (the main
    // window's "Deep validation" check box). No by default.
    virtual bool DeepValidationChecked() const { return false; }
    // Where failed validations failed, for the user to read and copy: a series' first difference
    // or a deep validation's minimal case with the command that reproduces it, one paragraph per
    // implementation, blank lines between them. Said once at the end of a Validate that failed
    // so, and once at the end of Validate All for all of its failures. Nothing by default.
    virtual void ShowValidationFailures(const std::string& Text) { (void)Text; }

    virtual std::string Caption(TCommandButton Button) const = 0;
    virtual void SetCaption(TCommandButton Button, const std::string& Caption) = 0;
    virtual void SetValidationColor(TColor Color) = 0;
    virtual void SetRuntimeText(const std::string& Text) = 0;
    // The analysis fields changed; show them.
    virtual void ShowAnalysis(const TAnalysisFields& Fields) = 0;
    // Redraw at once, running no input. A window may answer the desktop here (its repaints, the
    // window manager's ping), and this is where a stop request (RequestStop) made by the user
    // reaches a loop command; never called inside a timed interval.
    virtual void RepaintNow() = 0;

    // A sign of life for the loop commands ("Benchmark All: 3 of 11"), and at their end how far a
    // stopped one came ("Bench Test stopped after 45 of 132 runs"); empty text clears it.
    virtual void ShowProgress(const std::string& Text) = 0;
    // Said once when Benchmark All could not raise the priority and goes on without it.
    virtual void ShowNotice(const std::string& Text) = 0;
};

// The four validation series in order, stopping at the first that returns false, on
// SelectedScaleDown. True when all four passed; passes on every exception of a series. The
// eleven run in this process; a candidate runs in its host process (WhileWaiting is called now
// and then while it does), which makes a crash, a hang, an exit or a write past its result a
// failure raised as ECandidateFault, and records for this process run whether it passed.
bool RunValidationSeries(const std::function<void()>& WhileWaiting = {});

// Whether a candidate must have passed validation in this process run before it is run (timed,
// or scaling a picture). On unless turned off (scaledown-cli --no-validate).
void SetCandidatesNeedValidation(bool Needed);
bool CandidatesNeedValidation();

// Called before Function is run (timed, or on a picture). Nothing for the eleven. For a candidate
// that has not passed validation in this process run it runs the validation in its host now,
// and returns true when it passed then; and it starts a new host when a call ended the last.
// Raises ECandidateFault "not run: it failed validation (...)" when it fails now or failed
// earlier in this run.
bool PrepareToRunInProcess(TScaleDownFunction Function, const std::function<void()>& WhileWaiting = {});

// What a deep validation of one implementation came to: passed, or failed with the text that
// says where (DescribeDeepFailure).
struct TDeepVerdict {
    bool Passed = true;
    std::string Failure;
};

// The deep validation of Entry with the default case count and a fresh seed on the processors
// this process may use, as DeepValidateOne (commands/DeepValidationRun.h) runs it; WhileWaiting
// is called now and then meanwhile. A call that ended a candidate's host is raised as
// ECandidateFault.
TDeepVerdict DeepValidateEntry(const TScaleDownEntry& Entry, const std::function<void()>& WhileWaiting = {});

// Before a command times Entries together (in a measuring process): each candidate among them
// validated, once, as PrepareToRunInProcess does (Notice hears "NAME passed validation in a
// separate process before its first timing" for each that passed now). Returns the candidates
// that may be timed; one that failed is left out and raises its failure when its run comes.
struct TCandidate;
std::vector<TCandidate*> PrepareCandidatesForTiming(const std::vector<TScaleDownEntry>& Entries,
                                                    const std::function<void(const std::string&)>& Notice,
                                                    const std::function<void()>& WhileWaiting = {});

// One run of the benchmark set on SelectedScaleDown: for the eleven in this process, for a
// candidate in its host (WhileWaiting is called now and then while it runs), where the results
// of its first timed run are compared with the reference's outside the timed interval. Raises
// what the run raised; for a candidate ECandidateFault when the run ended its host or its results
// differ, and at once, without a run, when a run of it did so before in this process run.
double BenchmarkSelection(const std::function<void()>& WhileWaiting = {});

// The services the commands call, swappable so that tests run without timing the machine. A
// service left empty is the default one.
struct TCommandServices {
    std::function<double()> RunBenchmark;             // default: BenchmarkSelection, or in a loop
                                                      // with a candidate its measuring process
    std::function<TPriorityOutcome()> RaisePriority;  // default: RaiseThreadPriorityAboveNormal
    // default: RunValidationSeries, the view repainted while a candidate runs in its host
    std::function<bool()> RunValidation;
    // default: DeepValidateEntry, the view repainted while it runs
    std::function<TDeepVerdict(const TScaleDownEntry&)> RunDeepValidation = {};
};
TCommandServices DefaultCommandServices();

// A benchmark score as the report records it: the nearest whole number, halves to the even
// neighbour (2.5 gives 2, 3.5 gives 4). Raises Exception "Benchmark score out of range" for a
// value that does not round into an unsigned 32-bit integer (negative, too large, not a number).
std::uint32_t RoundBenchmarkScore(double Score);

// Texts the commands show.
inline constexpr const char* kPriorityNotPermittedNotice =
    "Running at normal priority: raising the thread priority needs privileges this user does not have";
inline constexpr const char* kPriorityFailedMessage = "SetThreadPriority to THREAD_PRIORITY_ABOVE_NORMAL failed";

// A Validate or Benchmark run that ended by an exception. The report records only "Failed";
// this carries the caught message to whoever wants to explain it.
struct TRunFailure {
    TCommandButton Command;  // Validate or Benchmark
    std::string FunctionName;
    std::string Message;
    // A candidate crashed, hung, wrote past its result or was not run for failing validation:
    // the message says what happened rather than what the implementation raised.
    bool IsCandidateFault = false;
    // The user stopped the run ("stopped: MyScale gave no result"); the progress text says so.
    bool IsStop = false;
};
using TRunFailureObserver = std::function<void(const TRunFailure&)>;

class TMeasuringProcess;

class TMainCommands {
public:
    // With the real timing (Services.RunBenchmark left empty), Benchmark All and Bench Test time
    // every implementation in one measuring process when a candidate is among them, so that
    // their rounds stay paired; a candidate alone runs in its own host.
    TMainCommands(IMainView& View, TCommandServices Services = {});
    ~TMainCommands();

    // Start-up: empties the report and the analysis fields (and shows them empty), then selects
    // the view's current item. Raises "Invalid Function Number" when no item is selected.
    void FormCreate();
    // Selects the implementation at the view's ItemIndex; raises "Invalid Function Number".
    void FunctionSelectionRadioGroupClick();

    // Each Validate or Benchmark run appends one line ("Failed" lines on any exception of the
    // run); only a full report makes them raise ("RichEdit line insertion error"), and then the
    // loop commands stop at that run and pass the exception on. With the view's deep validation
    // checked, a Validate whose four series passed runs the deep validation too, and its
    // outcome is the line's. Where a failure was found is shown through ShowValidationFailures.
    void ValidateButtonClick();
    void ValidateAllButtonClick();
    void BenchmarkButtonClick();
    // Also raises kPriorityFailedMessage, before any run, when the priority call fails.
    void BenchmarkAllButtonClick();
    // Over the view's items, n x (n + 1) runs. When the view has its alignment variants checked,
    // over the four variants of the current item instead (4 x 5 = 20 runs), leaving the view's
    // selection where it was; raises Exception before any run when that item has none.
    void BenchTestButtonClick();
    void SpreadTestButtonClick();
    // Keeps the first line of each function, then re-analyses.
    void CleanResultsButtonClick();
    // Empties the report; the analysis fields keep their values.
    void ClearButtonClick();
    // Reloads the candidates whose files changed (CandidateReload.h) and validates each again.
    // The report keeps its lines; those of a reloaded candidate's old build are marked as an
    // earlier build's (MarkEarlierBuild) first, and a candidate whose lines find no room to be
    // marked keeps its old code. The status line says which were reloaded, how their validation
    // went and how their lines were marked ("Reloaded MyScale: passed validation; its 3 earlier
    // lines are marked MyScale~1"), or that no file changed. A candidate withdrawn before whose
    // file can be taken again comes back and is validated as a reloaded one is, its earlier lines
    // marked unless the file holds the build it had; the status line names those that stay
    // withdrawn. Returns a line for each file that could not be taken again: its candidate is
    // withdrawn, or keeps its code when the report was full, as the line says; and for each
    // withdrawn candidate whose file is refused for a reason not given before.
    std::vector<std::string> ReloadCandidatesCommand();

    // Asks the loop command that runs (Validate All, Benchmark All, Bench Test, Spread Test) to
    // stop once the run in progress has ended. The lines recorded so far stay, sorted and
    // analysed as after every run, and the progress text says how far it came. A Validate or
    // Benchmark of a candidate run on its own (no loop around it) is ended at once instead,
    // its host with it, at the next moment the view repaints while it waits: it records its
    // "Failed" line, and the progress text says "Validate stopped: MyScale gave no result". A
    // request made while no command runs is dropped when the next one starts. Lock-free, so a
    // signal handler or another thread may call it.
    void RequestStop() noexcept { stopRequested_.store(true); }

    // Receives every exception caught by a Validate or Benchmark run; none by default.
    void SetRunFailureObserver(TRunFailureObserver Observer) { failureObserver_ = std::move(Observer); }

    // While it lives, the real timing of every Benchmark run is done in one measuring process
    // when Entries hold a candidate, each candidate validated first (the loop commands make one
    // for their items; a caller that runs Benchmark on several items in turn makes its own).
    class TMeasuringScope {
    public:
        TMeasuringScope(TMainCommands& Commands, const std::vector<TScaleDownEntry>& Entries);
        TMeasuringScope(const TMeasuringScope&) = delete;
        TMeasuringScope& operator=(const TMeasuringScope&) = delete;
        ~TMeasuringScope();

    private:
        TMainCommands& commands_;
        bool owns_ = false;
    };

    TReportLines& Report() { return report_; }
    const TReportLines& Report() const { return report_; }
    const TAnalysisFields& Fields() const { return fields_; }

private:
    // The real timing: in the measuring process while one runs, else BenchmarkSelection.
    double TimeSelection();
    // One Benchmark run of SelectedScaleDown, recorded under Name with Record (and the exact
    // score in it).
    void BenchmarkSelected(const std::string& Name, TLineRecord Record);
    // MaxSpread then AlignmentSpread, showing the fields after each new maximum and at the end.
    void ShowSpreads();
    void ReportFailure(TCommandButton Command, const std::string& FunctionName, const std::exception_ptr& Error);
    // Validate's work between its first repaint and its line: the series, then the deep
    // validation when checked. True when all passed; Failure says where it failed, if known.
    bool ValidateSelected(const std::string& Name, std::string& Failure);
    // After run Done of Total of a loop command: true when a stop was requested and runs are
    // left, with Stopped set to the text that says so.
    bool ShouldStop(const char* Command, int Done, int Total, std::string& Stopped) const;
    // What the commands call while a candidate runs in a process of its own: the view repaints
    // (and answers the desktop), and a stop requested in a command of one run ends the call.
    std::function<void()> WhileCandidateRuns();
    // At the start of a Validate or Benchmark: a run of its own drops an earlier stop request.
    void StartRun();
    // A failed run that the user stopped: the progress text says so. True when it was one.
    bool ShowStop(TCommandButton Command, const std::exception_ptr& Error);

    // Marks a loop command as running while it lives: the runs inside it are not ended by a
    // stop, which ends the loop after the run in progress.
    class TLoopScope {
    public:
        explicit TLoopScope(TMainCommands& Commands) : commands_(Commands) { ++commands_.loopDepth_; }
        TLoopScope(const TLoopScope&) = delete;
        TLoopScope& operator=(const TLoopScope&) = delete;
        ~TLoopScope() { --commands_.loopDepth_; }

    private:
        TMainCommands& commands_;
    };

    IMainView& view_;
    TCommandServices services_;
    TReportLines report_;
    TAnalysisFields fields_;
    TRunFailureObserver failureObserver_;
    std::atomic<bool> stopRequested_{false};
    int loopDepth_ = 0;  // loop commands running (one, or none)
    // While Validate All runs: the failures it shows at its end; otherwise null, and a Validate
    // shows its own.
    std::vector<std::string>* collectedFailures_ = nullptr;
    bool ownTiming_ = false;
    std::unique_ptr<TMeasuringProcess> measuring_;
    int benchTests_ = 0;  // Bench Tests started so far; each marks its lines with its number
};
