/*
 * Carries out the validate command. The arguments are settled into a list of implementations
 * first, with usage errors thrown before anything runs. A deep validation is then handed to
 * RunDeepValidate; otherwise a console view and the commands object are driven as if someone
 * selected items and clicked. Observers report differences and failures while this goes on, and
 * the report lines that result are printed, saved if asked, and read once more for the exit
 * status.
 */
#include <cstdio>
#include <string>

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleView.h"
#include "cli/Output.h"
#include "cli/ReportOption.h"
#include "commands/Commands.h"
#include "deepvalidation/DeepValidation.h"
#include "scaledown/Registry.h"
#include "text/Escape.h"
#include "validation/Validation.h"

namespace {

// The factor sweep's reference failure would open a box in the window; here it is a line on
// stderr, and nothing waits for input.
void ReportFactorSweepMessages()
{
    SetFactorSweepMessageHook([](const std::string& Caption, const std::string& Text) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s: %s\n", Caption.c_str(), EscapeForTerminal(Text).c_str());
    });
}

}  // namespace

int RunValidate(const std::vector<std::string>& Args)
{
    std::set<std::string> flags = kOutputFlags, values = kOutputValues;
    flags.insert({"--all", "--explain", "--deep", "--variants"});
    values.insert({"--report", "--cases", "--seed", "--jobs", "--keep", "--shard"});
    const TArguments parsed = ParseArguments(Args, flags, values, kValidateUsage);
    // Help is answered before the checks below, so it needs neither a name nor --all.
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Runs the four validation series against each named implementation (or all of them:\n"
            "the eleven, then the candidates) and prints the report lines. A candidate runs in a\n"
            "separate process, so that a crash, a hang, an exit or a write past its result is a\n"
            "failure, said on stderr, with the case it was on; so is its first difference from the\n"
            "reference where its results differ. It also meets the benchmark set's seven sizes\n"
            "with random and photo-like pictures, rounding ties, the bitmaps the reference\n"
            "refuses, and its rows in every layout the header allows (bottom-up, top-down,\n"
            "padded); its results start as a pattern, so a pixel it leaves unwritten is named as\n"
            "such.\n"
            "Exit status 0 when every one passed, 1 otherwise.\n"
            "  --variants     the four alignment variants of each (of all eleven with --all)\n"
            "                 in place of the implementation\n"
            "  --explain      for each failure, the series and its first differing pixel, or the\n"
            "                 message of the exception that ended it\n"
            "  --report FILE  also save the report to FILE\n"
            "%s"
            "\n"
            "With --deep, runs random cases (every size up to 16 x 16, tiny and long sides, the\n"
            "benchmark's sizes and large pictures, factors on and next to rounding ties, random and\n"
            "photo-like pixels) through the reference and each implementation instead, and shrinks the\n"
            "first case an implementation fails to a minimal one, printed with a command that\n"
            "reproduces it. A failing case is run again alone; one that then passes or gives another\n"
            "result is named as such. A candidate's crash, hang, exit or write past a buffer is a\n"
            "failing case too, run again and shrunk with each attempt in a process of its own, each\n"
            "call given a hundred times the reference's time on its case (at least a second).\n"
            "Exit status 0 when every one passed, 1 otherwise.\n"
            "  --cases N      how many cases (default %d)\n"
            "  --seed S       the cases of seed S (default: a fresh seed, printed)\n"
            "  --jobs J       threads (default: the processors this process may use)\n"
            "  --shard I/K    only the I-th of K slices of the cases: K runs with the same seed and\n"
            "                 count, on K machines, together run them all\n"
            "  --keep DIR     write each minimal case to DIR as NAME-case.ppm\n",
            kValidateUsage, OutputHelp(false).c_str(), kDefaultDeepCases);
        return kExitSuccess;
    }
    const bool all = parsed.Has("--all");
    // The two sides are equal in just the two wrong cases: --all together with names (both true),
    // and neither of them (both false).
    if (all == !parsed.Positional.empty())
        throw TUsageError{all ? "give names or --all, not both" : "name an implementation or give --all",
                          kValidateUsage};
    const bool variants = parsed.Has("--variants");
    std::vector<TScaleDownEntry> named;
    // Names keep the order in which they were given; with --variants a name is replaced on the
    // spot by the entries it resolves to.
    for (const auto& name : parsed.Positional) {
        if (variants) {
            for (const auto& variant : ResolveVariants(name, kValidateUsage)) named.push_back(variant);
        } else {
            named.push_back(ResolveImplementation(name, kValidateUsage));
        }
    }
    // From here on an empty list means one thing: --all without --variants.
    if (all && variants)
        named.assign(AllAlignmentVariants().begin(), AllAlignmentVariants().end());
    // With --all and no names, the list, candidates included, once the options are checked.
    if (parsed.Has("--deep"))
        return RunDeepValidate(parsed, named);
    // Reached without --deep only, where these options would have no effect; they are refused
    // rather than silently ignored.
    for (const char* option : {"--cases", "--seed", "--jobs", "--keep", "--shard"})
        if (parsed.Value(option))
            throw TUsageError{std::string(option) + " belongs to --deep", kValidateUsage};
    // Output options and the report's target are looked at before the validation, so that a
    // mistake in them doesn't surface after a long run.
    const TOutputOptions output = ParseOutputOptions(parsed, TResultKind::Validation, kValidateUsage);
    CheckReportTargetIfAsked(parsed, kValidateUsage);
    // Validate All runs the whole list, the candidates included.
    if (named.empty())
        LoadCandidatesIfNotYet();

    TConsoleView view;
    // Restricts the view to the chosen entries; for a plain --all the view is left with its own
    // list.
    if (!named.empty())
        view.SetItems(named);
    // The two refer to each other: the commands are built on the view, and the view is then given
    // the commands. Both steps have to come before any click.
    TMainCommands commands(view);
    view.Attach(commands);
    ReportFactorSweepMessages();
    // Both observers below append to this list by reference, so it holds their lines in the order
    // in which the failures happened, and it must outlive the runs.
    std::vector<std::string> explanations;
    const bool explain = parsed.Has("--explain");
    // A candidate is the user's own code, which they are here to correct: where it differs from
    // the reference is said on stderr whatever the options, as what it did is below.
    SetMismatchObserver([&](const TValidationMismatch& Mismatch) {
        // The name is taken from the view's selection at the moment of the mismatch, so it is
        // right only while the selection is the item being validated.
        const std::string name = view.SelectedItemText();
        const std::string line = name + ": " + DescribeValidationMismatch(Mismatch);
        if (const auto entry = FindScaleDownEntry(name); entry && entry->IsCandidate()) {
            ShowTerminalProgress({});
            std::fprintf(stderr, "scaledown-cli: %s\n", EscapeForTerminal(line).c_str());
        }
        // Candidates and built-in implementations alike are explained here; the line on stderr
        // above is for candidates alone.
        if (explain)
            explanations.push_back(line);
    });
    // What a candidate did (crashed, hung, exited) is said on stderr whatever the options; the
    // report line stays "Failed". --explain adds it to the result's explanations too.
    commands.SetRunFailureObserver([&](const TRunFailure& Failure) {
        if (Failure.IsCandidateFault) {
            ShowTerminalProgress({});
            std::fprintf(stderr, "scaledown-cli: %s: %s\n", EscapeForTerminal(Failure.FunctionName).c_str(),
                         EscapeForTerminal(Failure.Message).c_str());
        }
        // A candidate's fault reads "NAME: MESSAGE", another failure "NAME: raised: MESSAGE". The
        // latter isn't printed on stderr here, so without --explain its message is not passed on.
        if (explain)
            explanations.push_back(Failure.FunctionName + (Failure.IsCandidateFault ? ": " : ": raised: ") +
                                   Failure.Message);
    });

    // Comes after the observers are set and before the first click, so they are in place for
    // whatever the commands do from here.
    commands.FormCreate();
    // With --variants the view already holds the variants, so the same click covers those instead
    // of the whole list.
    if (all) {
        commands.ValidateAllButtonClick();
    } else {
        for (int i = 0; i < view.ItemCount(); ++i) {
            // The selection has to move before the click, since the mismatch observer names the
            // selected item.
            view.SetItemIndex(i);
            commands.ValidateButtonClick();
        }
    }
    // This observer is set through a free function and captures locals by reference, so it is
    // removed before they go out of scope. The failure observer was given to the commands object,
    // which is itself local.
    SetMismatchObserver({});

    // Explanations start out absent, which differs from empty: with --explain and no failure the
    // result carries an empty list.
    TValidationResult result{commands.Report(), std::nullopt};
    if (parsed.Has("--explain"))
        result.Explanations = explanations;
    EmitResult(output, result);
    SaveReportIfAsked(parsed, commands.Report());

    // A single line that doesn't end in the passed outcome decides the exit status. The tab
    // belongs to the comparison, so the outcome must be the whole last field, not merely the end
    // of a longer one.
    for (int i = 0; i < commands.Report().Count(); ++i)
        if (!EndsWith(commands.Report().Strings(i), std::string("\t") + std::string(kPassedOutcome)))
            return kExitFailure;
    return kExitSuccess;
}
