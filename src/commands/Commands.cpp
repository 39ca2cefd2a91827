#include "commands/Commands.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "benchmark/Benchmark.h"
#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "candidates/CandidateReload.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/HostProcess.h"
#include "candidates/MeasuringProcess.h"
#include "platform/Exception.h"
#include "platform/Numerics.h"
#include "scaledown/Registry.h"
#include "validation/Validation.h"

namespace {

constexpr const char* kRunningCaption = "Running";
constexpr const char* kValidateCaption = "Validate";
constexpr const char* kValidateAllCaption = "Validate All";
constexpr const char* kBenchmarkCaption = "Benchmark";
constexpr const char* kBenchmarkAllCaption = "Benchmark All";
constexpr const char* kBenchTestCaption = "Bench Test";

constexpr int kSpreadTestRuns = 20;

// Puts a button's caption back to its resting text when the command leaves, however it leaves.
// The commands let an exception out in two cases, a full report and a refused priority call;
// without this the button would go on saying "Running" for a command that has ended, and the
// user could not tell a finished run from a stuck one.
class TCaptionRestorer {
public:
    TCaptionRestorer(IMainView& View, TCommandButton Button, const char* RestCaption)
        : view_(View), button_(Button), restCaption_(RestCaption)
    {
    }
    TCaptionRestorer(const TCaptionRestorer&) = delete;
    TCaptionRestorer& operator=(const TCaptionRestorer&) = delete;
    ~TCaptionRestorer()
    {
        // A destructor may run while an exception is on its way out; a second one from the view
        // would end the program, and the first one is the one worth reporting.
        try {
            view_.SetCaption(button_, restCaption_);
        } catch (...) {
        }
    }

private:
    IMainView& view_;
    TCommandButton button_;
    const char* restCaption_;
};

// Clears the loop commands' progress text on every way out, for the same reason; a loop that was
// stopped leaves the text that says how far it came instead.
class TProgressClearer {
public:
    explicit TProgressClearer(IMainView& View) : view_(View) {}
    TProgressClearer(const TProgressClearer&) = delete;
    TProgressClearer& operator=(const TProgressClearer&) = delete;
    ~TProgressClearer()
    {
        try {
            view_.ShowProgress(finalText_);
        } catch (...) {
        }
    }
    std::string& FinalText() { return finalText_; }

private:
    IMainView& view_;
    std::string finalText_;
};

// Puts SelectedScaleDown back to what it held when the command began, however the command
// leaves; a restorer given nothing restores nothing.
class TSelectionRestorer {
public:
    explicit TSelectionRestorer(TScaleDownFunction Saved) : saved_(Saved) {}
    TSelectionRestorer(const TSelectionRestorer&) = delete;
    TSelectionRestorer& operator=(const TSelectionRestorer&) = delete;
    ~TSelectionRestorer()
    {
        if (saved_)
            SelectScaleDown(TScaleDownEntry{{}, saved_});
    }

private:
    TScaleDownFunction saved_;
};

// The alignment variants of the view's current item. Raises "Invalid Function Number" without a
// current item, and names the item when it has no variants (a variant itself or a candidate).
std::span<const TScaleDownEntry> CurrentItemVariants(const IMainView& View)
{
    const int index = View.ItemIndex();
    if (index < 0 || index >= View.ItemCount())
        throw Exception(kInvalidFunctionNumber);
    const std::string name = View.ItemText(index);
    const std::optional<int> listIndex = FindScaleDown(name);
    if (!listIndex || *listIndex >= kScaleDownFunctionCount)
        throw Exception(name + " has no alignment variants");
    return AlignmentVariants(*listIndex);
}

std::string ItemProgress(std::string_view Command, int Index, int Count, const std::string& Name)
{
    return std::string(Command) + ": " + std::to_string(Index + 1) + " of " + std::to_string(Count) + " (" + Name + ")";
}

struct TCaught {
    std::string Message;
    bool IsCandidateFault = false;
};

TCaught Describe(const std::exception_ptr& Error)
{
    try {
        std::rethrow_exception(Error);
    } catch (const ECandidateFault& fault) {
        return {fault.what(), true};
    } catch (const std::exception& error) {
        return {error.what(), false};
    } catch (...) {
        return {"unknown exception", false};
    }
}

// Hands the series' mismatches to First as well as to the observer set before (the CLI's
// --explain, a candidate's child), and puts that one back when it goes.
class TMismatchWatch {
public:
    explicit TMismatchWatch(std::optional<TValidationMismatch>& First)
    {
        previous_ = SetMismatchObserver([this, &First](const TValidationMismatch& Mismatch) {
            if (!First)
                First = Mismatch;
            if (previous_)
                previous_(Mismatch);
        });
    }
    TMismatchWatch(const TMismatchWatch&) = delete;
    TMismatchWatch& operator=(const TMismatchWatch&) = delete;
    ~TMismatchWatch() { SetMismatchObserver(std::move(previous_)); }

private:
    TMismatchObserver previous_;
};

bool gCandidatesNeedValidation = true;

// Validates Candidate in its host and records the outcome: why it failed, with its first
// difference, so that a command that does not time it can say so.
bool ValidateCandidate(TCandidate& Candidate, const std::function<void()>& WhileWaiting)
{
    TSandboxOptions options;
    options.WhileWaiting = WhileWaiting;
    Candidate.Validated = false;
    std::optional<TValidationMismatch> first;
    const TMismatchWatch watch(first);
    try {
        const bool passed = ValidateInHost(Candidate, options);
        Candidate.Validated = passed;
        Candidate.ValidationFailure = passed
                                          ? ""
                                          : "its results differ from the reference's" +
                                                (first ? " in " + DescribeValidationMismatch(*first) : std::string());
        return passed;
    } catch (const ECandidateStopped&) {
        // The user ended it: no verdict, so the next run validates it again.
        Candidate.ValidationFailure.clear();
        throw;
    } catch (const std::exception& error) {
        Candidate.ValidationFailure = error.what();
        throw;
    }
}

}  // namespace

TScaleDownEntry IMainView::Item(int Index) const
{
    const auto functions = ScaleDownFunctions();
    if (Index < 0 || Index >= int(functions.size()))
        throw Exception(kInvalidFunctionNumber);
    return functions[std::size_t(Index)];
}

bool RunValidationSeries(const std::function<void()>& WhileWaiting)
{
    if (TCandidate* candidate = FindCandidate(SelectedScaleDown))
        return ValidateCandidate(*candidate, WhileWaiting);
    return TestUnitScale() && TestConstantColor() && TestSmallRandom() && TestFactorSweep();
}

void SetCandidatesNeedValidation(bool Needed)
{
    gCandidatesNeedValidation = Needed;
}

bool CandidatesNeedValidation()
{
    return gCandidatesNeedValidation;
}

bool PrepareToRunInProcess(TScaleDownFunction Function, const std::function<void()>& WhileWaiting)
{
    TCandidate* candidate = FindCandidate(Function);
    if (!candidate)
        return false;
    bool validatedNow = false;
    if (!candidate->Validated && gCandidatesNeedValidation) {
        if (candidate->ValidationFailure.empty()) {
            try {
                ValidateCandidate(*candidate, WhileWaiting);
            } catch (const ECandidateStopped&) {
                throw;  // no verdict to say
            } catch (const std::exception&) {
            }
            validatedNow = candidate->Validated;
        }
        if (!candidate->Validated)
            throw ECandidateFault("not run: it failed validation (" + candidate->ValidationFailure + ")");
    }
    // A call that ended the last host (in validation, say) leaves none: the run gets a new one.
    RunningHost(*candidate);
    return validatedNow;
}

std::vector<TCandidate*> PrepareCandidatesForTiming(const std::vector<TScaleDownEntry>& Entries,
                                                    const std::function<void(const std::string&)>& Notice,
                                                    const std::function<void()>& WhileWaiting)
{
    std::vector<TCandidate*> timed;
    for (const TScaleDownEntry& entry : Entries) {
        TCandidate* candidate = FindCandidate(entry.Function);
        if (!candidate || std::find(timed.begin(), timed.end(), candidate) != timed.end())
            continue;
        try {
            if (PrepareToRunInProcess(entry.Function, WhileWaiting) && Notice)
                Notice(candidate->Name + " passed validation in a separate process before its first timing");
            timed.push_back(candidate);
        } catch (const std::exception&) {
        }
    }
    return timed;
}

double BenchmarkSelection(const std::function<void()>& WhileWaiting)
{
    TCandidate* candidate = FindCandidate(SelectedScaleDown);
    if (!candidate)
        return RunBenchmark();
    // One that crashed or hung when timed would do it again on every run of a loop, at the
    // whole time limit each for a hang: it is timed once per process run.
    if (!candidate->TimingFailure.empty())
        throw ECandidateFault("not timed again: " + candidate->TimingFailure);
    THostCallOptions options;
    options.WhileWaiting = WhileWaiting;
    TCandidateHostProcess::TTimed timed;
    // Unvalidated when the user asked for it, and then as it is: its results are not compared.
    const bool check = gCandidatesNeedValidation && !candidate->TimedResultsChecked;
    try {
        timed = RunningHost(*candidate).Benchmark(candidate->Name, 0, 0, options, check);
    } catch (const ECandidateStopped&) {
        // The user ended it, which says nothing of the next run.
        throw;
    } catch (const ECandidateFault& fault) {
        candidate->TimingFailure = fault.what();
        throw;
    }
    // Its first timed run's results, compared with the reference's outside the timed interval.
    if (!timed.Difference.empty()) {
        candidate->TimingFailure = timed.Difference;
        throw ECandidateFault(timed.Difference);
    }
    candidate->TimedResultsChecked = candidate->TimedResultsChecked || check;
    return timed.Score;
}

TCommandServices DefaultCommandServices()
{
    return {
        [] { return BenchmarkSelection(); },
        [] { return RaiseThreadPriorityAboveNormal(); },
        [] { return RunValidationSeries(); },
    };
}

std::uint32_t RoundBenchmarkScore(double Score)
{
    // The negated test also turns away NaN, which no comparison accepts.
    if (!(Score >= -0.5 && Score < 4294967295.5))
        throw Exception("Benchmark score out of range");
    return static_cast<std::uint32_t>(numerics::Round(Score));
}

TMainCommands::TMainCommands(IMainView& View, TCommandServices Services) : view_(View), services_(std::move(Services))
{
    // A caller that swaps one service leaves the others empty; they fall back to the real ones
    // rather than failing with an empty call in the middle of a command.
    TCommandServices defaults = DefaultCommandServices();
    if (!services_.RunBenchmark) {
        // The real timing, in the loop's measuring process while one runs.
        ownTiming_ = true;
        services_.RunBenchmark = [this] { return TimeSelection(); };
    }
    if (!services_.RaisePriority)
        services_.RaisePriority = std::move(defaults.RaisePriority);
    if (!services_.RunValidation)
        services_.RunValidation = [this] { return RunValidationSeries(WhileCandidateRuns()); };
    if (!services_.RunDeepValidation)
        services_.RunDeepValidation = [this](const TScaleDownEntry& Entry) {
            return DeepValidateEntry(Entry, WhileCandidateRuns());
        };
}

TMainCommands::~TMainCommands() = default;

std::function<void()> TMainCommands::WhileCandidateRuns()
{
    return [this] {
        view_.RepaintNow();
        // A call cannot be taken back from a candidate, only ended with its host; the call then
        // raises ECandidateStopped "stopped: NAME gave no result". In a loop the stop waits for
        // the end of the run instead.
        if (stopRequested_ && loopDepth_ == 0)
            if (const TCandidate* candidate = FindCandidate(SelectedScaleDown); candidate && candidate->Host)
                candidate->Host->Stop();
    };
}

void TMainCommands::StartRun()
{
    if (loopDepth_ == 0)
        stopRequested_ = false;
}

bool TMainCommands::ShowStop(TCommandButton Command, const std::exception_ptr& Error)
{
    if (loopDepth_ > 0 || !stopRequested_)
        return false;
    const TCaught caught = Describe(Error);
    if (!caught.IsCandidateFault)
        return false;
    const char* command = Command == TCommandButton::Validate ? kValidateCaption : kBenchmarkCaption;
    view_.ShowProgress(std::string(command) + " " + caught.Message);
    return true;
}

double TMainCommands::TimeSelection()
{
    const std::function<void()> repaint = WhileCandidateRuns();
    if (measuring_)
        if (const std::optional<TScaleDownEntry> entry = FindScaleDownEntry(SelectedScaleDown))
            return measuring_->Benchmark(*entry, 0, repaint);
    return BenchmarkSelection(repaint);
}

TMainCommands::TMeasuringScope::TMeasuringScope(TMainCommands& Commands, const std::vector<TScaleDownEntry>& Entries)
    : commands_(Commands)
{
    // A scope within another (Benchmark All inside a caller's scope) keeps the outer one's process.
    if (!Commands.ownTiming_ || Commands.measuring_ || !NeedsMeasuringProcess(Entries))
        return;
    owns_ = true;
    // Every candidate of the loop is validated before its first run, so that the measuring
    // process loads only those that may be timed; one that fails gets its failure line when
    // its turn comes.
    std::vector<TCandidate*> timed = PrepareCandidatesForTiming(
        Entries, [&Commands](const std::string& Text) { Commands.view_.ShowNotice(Text); },
        [&Commands] { Commands.view_.RepaintNow(); });
    Commands.measuring_ = std::make_unique<TMeasuringProcess>(
        std::move(timed), [&Commands](const std::string& Text) { Commands.view_.ShowNotice(Text); },
        gCandidatesNeedValidation);
}

TMainCommands::TMeasuringScope::~TMeasuringScope()
{
    if (owns_)
        commands_.measuring_.reset();
}

void TMainCommands::FormCreate()
{
    report_.Clear();
    fields_ = TAnalysisFields{};
    view_.ShowAnalysis(fields_);
    FunctionSelectionRadioGroupClick();
}

void TMainCommands::FunctionSelectionRadioGroupClick()
{
    const int index = view_.ItemIndex();
    if (index < 0 || index >= view_.ItemCount())
        throw Exception(kInvalidFunctionNumber);
    SelectScaleDown(view_.Item(index));
}

void TMainCommands::ReportFailure(TCommandButton Command, const std::string& FunctionName,
                                  const std::exception_ptr& Error)
{
    if (!failureObserver_)
        return;
    const TCaught caught = Describe(Error);
    const bool stopped = caught.IsCandidateFault && stopRequested_ && loopDepth_ == 0;
    failureObserver_(TRunFailure{Command, FunctionName, caught.Message, caught.IsCandidateFault, stopped});
}

void TMainCommands::ValidateButtonClick()
{
    StartRun();
    view_.SetCaption(TCommandButton::Validate, kRunningCaption);
    const TCaptionRestorer restorer(view_, TCommandButton::Validate, kValidateCaption);
    view_.SetValidationColor(clBlue);
    view_.RepaintNow();

    const std::string name = view_.ItemText(view_.ItemIndex());
    const char tag = AlignmentTag(SelectedScaleDown);
    std::string failure;
    try {
        if (ValidateSelected(name, failure)) {
            view_.SetValidationColor(clGreen);
            report_.Add(MakeReportLine(name, tag, kPassedOutcome));
        } else {
            view_.SetValidationColor(clRed);
            report_.Add(MakeReportLine(name, tag, kFailedOutcome));
        }
    } catch (...) {
        // Also reached when the append above fails on a full report: then the append below
        // fails too, and that exception leaves the command.
        ReportFailure(TCommandButton::Validate, name, std::current_exception());
        ShowStop(TCommandButton::Validate, std::current_exception());
        view_.SetValidationColor(clRed);
        report_.Add(MakeReportLine(name, tag, kFailedOutcome));
    }
    if (failure.empty())
        return;
    if (collectedFailures_)
        collectedFailures_->push_back(std::move(failure));
    else
        view_.ShowValidationFailures(failure);
}

bool TMainCommands::ValidateSelected(const std::string& Name, std::string& Failure)
{
    std::optional<TValidationMismatch> first;
    {
        const TMismatchWatch watch(first);
        if (!services_.RunValidation()) {
            if (first)
                Failure = Name + ": " + DescribeValidationMismatch(*first);
            return false;
        }
    }
    if (!view_.DeepValidationChecked())
        return true;
    const TDeepVerdict verdict = services_.RunDeepValidation(view_.Item(view_.ItemIndex()));
    Failure = verdict.Passed ? "" : verdict.Failure;
    return verdict.Passed;
}

void TMainCommands::ValidateAllButtonClick()
{
    // The failures of every item, told once when the loop ends, however it ends.
    std::vector<std::string> failures;
    struct TCollector {
        TMainCommands& Commands;
        std::vector<std::string>& Failures;
        ~TCollector()
        {
            Commands.collectedFailures_ = nullptr;
            std::string text;
            for (const std::string& failure : Failures) text += (text.empty() ? "" : "\n\n") + failure;
            try {
                if (!text.empty())
                    Commands.view_.ShowValidationFailures(text);
            } catch (...) {
            }
        }
    } collector{*this, failures};
    collectedFailures_ = &failures;

    view_.SetCaption(TCommandButton::ValidateAll, kRunningCaption);
    const TCaptionRestorer restorer(view_, TCommandButton::ValidateAll, kValidateAllCaption);
    TProgressClearer progress(view_);
    const TLoopScope loop(*this);
    stopRequested_ = false;
    view_.RepaintNow();

    const int count = view_.ItemCount();
    for (int i = 0; i < count; ++i) {
        view_.SetItemIndex(i);
        view_.ShowProgress(ItemProgress("Validate All", i, count, view_.ItemText(i)));
        ValidateButtonClick();
        view_.RepaintNow();
        if (ShouldStop("Validate All", i + 1, count, progress.FinalText()))
            break;
    }
}

void TMainCommands::BenchmarkButtonClick()
{
    BenchmarkSelected(view_.ItemText(view_.ItemIndex()), {});
}

void TMainCommands::BenchmarkSelected(const std::string& Name, TLineRecord Record)
{
    StartRun();
    const char tag = AlignmentTag(SelectedScaleDown);
    view_.SetCaption(TCommandButton::Benchmark, kRunningCaption);
    const TCaptionRestorer restorer(view_, TCommandButton::Benchmark, kBenchmarkCaption);
    try {
        // A candidate is timed only once it has passed validation in this run; the validation
        // this may run comes before the timing, never inside it, and the view keeps repainting
        // (and answering the desktop) while it runs in its host.
        if (PrepareToRunInProcess(SelectedScaleDown, WhileCandidateRuns()))
            view_.ShowNotice(Name + " passed validation in a separate process before its first timing");
        const double exactScore = services_.RunBenchmark();
        const std::string score = std::to_string(RoundBenchmarkScore(exactScore));
        view_.SetRuntimeText(score);
        TLineRecord scored = Record;
        scored.ExactScore = exactScore;
        report_.Add(MakeReportLine(Name, tag, score), scored);
        SortReport(report_);
        ShowSpreads();
    } catch (...) {
        // A full report makes this append fail as well; that exception leaves the command.
        ReportFailure(TCommandButton::Benchmark, Name, std::current_exception());
        ShowStop(TCommandButton::Benchmark, std::current_exception());
        report_.Add(MakeReportLine(Name, tag, kBenchmarkFailedOutcome), Record);
    }
}

void TMainCommands::BenchmarkAllButtonClick()
{
    view_.SetCaption(TCommandButton::BenchmarkAll, kRunningCaption);
    const TCaptionRestorer restorer(view_, TCommandButton::BenchmarkAll, kBenchmarkAllCaption);
    TProgressClearer progress(view_);
    const TLoopScope loop(*this);
    stopRequested_ = false;
    view_.RepaintNow();

    switch (services_.RaisePriority()) {
        case TPriorityOutcome::Raised:
            break;
        case TPriorityOutcome::NotPermitted:
            // Ordinary Linux users may not raise their priority; the timing still means something
            // at normal priority, so go on and say so.
            view_.ShowNotice(kPriorityNotPermittedNotice);
            break;
        case TPriorityOutcome::Failed:
            throw Exception(kPriorityFailedMessage);
    }

    const int count = view_.ItemCount();
    std::vector<TScaleDownEntry> entries;
    for (int i = 0; i < count; ++i) entries.push_back(view_.Item(i));
    const TMeasuringScope measuring(*this, entries);
    for (int i = 0; i < count; ++i) {
        view_.SetItemIndex(i);
        view_.ShowProgress(ItemProgress("Benchmark All", i, count, view_.ItemText(i)));
        BenchmarkButtonClick();
        view_.RepaintNow();
        if (ShouldStop("Benchmark All", i + 1, count, progress.FinalText()))
            break;
    }
}

void TMainCommands::BenchTestButtonClick()
{
    view_.SetCaption(TCommandButton::BenchTest, kRunningCaption);
    const TCaptionRestorer restorer(view_, TCommandButton::BenchTest, kBenchTestCaption);
    TProgressClearer progress(view_);
    const TLoopScope loop(*this);
    stopRequested_ = false;
    view_.RepaintNow();

    // The variants are run by selecting them directly: they are no items of the view, whose
    // selection stays on their implementation and is put back on every way out.
    std::span<const TScaleDownEntry> variants;
    if (view_.AlignmentVariantsChecked())
        variants = CurrentItemVariants(view_);
    const TSelectionRestorer selection(variants.empty() ? nullptr : SelectedScaleDown);

    const int count = variants.empty() ? view_.ItemCount() : int(variants.size());
    const int runCount = count * (count + 1);
    std::vector<TScaleDownEntry> entries(variants.begin(), variants.end());
    if (variants.empty())
        for (int i = 0; i < count; ++i) entries.push_back(view_.Item(i));
    const TMeasuringScope measuring(*this, entries);
    int run = 0;
    // Each line is marked with this Bench Test and its round, so that the rounds can be paired
    // however the report is sorted later: the i-th run of each implementation is round i.
    const int benchTest = ++benchTests_;
    std::vector<int> runsOfItem(std::size_t(count), 0);
    // Selects run Index's implementation and gives the name its line is recorded under.
    const auto select = [&](int Index) {
        if (variants.empty()) {
            view_.SetItemIndex(Index);
            return view_.ItemText(view_.ItemIndex());
        }
        SelectScaleDown(variants[std::size_t(Index)]);
        return std::string(variants[std::size_t(Index)].Name);
    };
    // True when the command is to stop after this run.
    const auto benchmarkItem = [&](int Index) {
        const std::string name = select(Index);
        const TLineRecord record{std::nullopt, benchTest, runsOfItem[std::size_t(Index)]++, run};
        view_.ShowProgress("Bench Test: run " + std::to_string(++run) + " of " + std::to_string(runCount));
        BenchmarkSelected(name, record);
        view_.RepaintNow();
        return ShouldStop("Bench Test", run, runCount, progress.FinalText());
    };
    for (int i = 0; i < count; ++i) {
        for (int j = 0; j < count; ++j)
            if (benchmarkItem(j))
                return;
        if (benchmarkItem(i))
            return;
    }
}

void TMainCommands::SpreadTestButtonClick()
{
    TProgressClearer progress(view_);
    const TLoopScope loop(*this);
    stopRequested_ = false;
    const TMeasuringScope measuring(*this, {view_.Item(view_.ItemIndex())});
    for (int run = 0; run < kSpreadTestRuns; ++run) {
        view_.ShowProgress("Spread Test: " + std::to_string(run + 1) + " of " + std::to_string(kSpreadTestRuns));
        BenchmarkButtonClick();
        view_.RepaintNow();
        if (ShouldStop("Spread Test", run + 1, kSpreadTestRuns, progress.FinalText()))
            break;
    }
}

bool TMainCommands::ShouldStop(const char* Command, int Done, int Total, std::string& Stopped) const
{
    // A request that comes with the last run has nothing left to stop: the command completed.
    if (Done >= Total || !stopRequested_)
        return false;
    Stopped =
        std::string(Command) + " stopped after " + std::to_string(Done) + " of " + std::to_string(Total) + " runs";
    return true;
}

void TMainCommands::CleanResultsButtonClick()
{
    RemoveDuplicateResults(report_);
    ShowSpreads();
}

void TMainCommands::ClearButtonClick()
{
    report_.Clear();
}

std::vector<std::string> TMainCommands::ReloadCandidatesCommand()
{
    // The validations run one after another to their end: a stop asked for meanwhile has no run
    // of its own to end.
    const TLoopScope loop(*this);
    stopRequested_ = false;
    // The old build's lines are marked before its code goes, so that a full report keeps both.
    // By name: a withdrawn candidate's record is a new one when it comes back.
    std::vector<std::pair<std::string, TEarlierBuildMark>> marks;
    const TCandidateReload reload = ReloadChangedCandidates([&](const TCandidate& Candidate) {
        try {
            marks.emplace_back(Candidate.Name, MarkEarlierBuild(report_, Candidate.Name));
        } catch (const Exception&) {
            return std::optional<std::string>("the report has no room to mark the earlier lines of " + Candidate.Name +
                                              ": save and clear it, then reload");
        }
        return std::optional<std::string>();
    });
    std::string said;
    std::vector<TCandidate*> reloaded = reload.Reloaded;
    reloaded.insert(reloaded.end(), reload.Readmitted.begin(), reload.Readmitted.end());
    for (TCandidate* candidate : reloaded) {
        std::string verdict = "passed validation";
        try {
            if (!ValidateCandidate(*candidate, WhileCandidateRuns()))
                verdict = "failed validation";
        } catch (const std::exception&) {
            verdict = "failed validation";
        }
        if (!candidate->Validated && !candidate->ValidationFailure.empty())
            verdict += " (" + candidate->ValidationFailure + ")";
        // The field spoke of the code that is gone.
        if (candidate->Function == SelectedScaleDown)
            view_.SetValidationColor(candidate->Validated ? clGreen : clRed);
        said += (said.empty() ? "Reloaded " : "; ") + candidate->Name + ": " + verdict;
        for (const auto& [marked, mark] : marks)
            if (marked == candidate->Name && mark.Lines > 0)
                said += mark.Lines == 1
                            ? "; its earlier line is marked " + mark.Name
                            : "; its " + std::to_string(mark.Lines) + " earlier lines are marked " + mark.Name;
    }
    if (said.empty())
        said = Candidates().empty() && reload.Withdrawn.empty()  ? "No candidates are loaded"
               : reload.Withdrawn.empty() && reload.Kept.empty() ? "No candidate file changed"
                                                                 : "No candidate reloaded";
    // Said every time, but only here: a file removed on purpose is no reason for a box.
    for (const TWithdrawnCandidate& withdrawn : reload.StillWithdrawn)
        said += "; " + withdrawn.Name + " stays withdrawn (" + withdrawn.Reason + ")";
    view_.ShowNotice(said);
    std::vector<std::string> refused;
    for (const TCandidateRefusal& refusal : reload.Withdrawn) refused.push_back(refusal.Line());
    for (const TCandidateRefusal& refusal : reload.Kept) refused.push_back(refusal.Line());
    for (const TCandidateRefusal& refusal : reload.StillRefused) refused.push_back(refusal.Line());
    return refused;
}

void TMainCommands::ShowSpreads()
{
    const TRepaint repaint = [this] {
        view_.ShowAnalysis(fields_);
        view_.RepaintNow();
    };
    MaxSpread(report_, fields_, repaint);
    AlignmentSpread(report_, fields_, repaint);
    view_.ShowAnalysis(fields_);
}
