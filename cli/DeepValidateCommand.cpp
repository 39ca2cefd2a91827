// validate --deep: random differential testing against the reference, one line per
// implementation, the minimal failing case with a command that reproduces it.

#include <charconv>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "candidates/CallLayout.h"
#include "candidates/CandidateLoader.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleView.h"
#include "cli/Output.h"
#include "commands/DeepValidationRun.h"
#include "deepvalidation/DeepValidation.h"
#include "fileio/FileWriter.h"
#include "imageio/ImageIO.h"
#include "platform/Exception.h"
#include "platform/Processors.h"
#include "text/Escape.h"
#include "text/Words.h"

namespace {

constexpr int kMaximumCases = 10'000'000;
constexpr int kMaximumJobs = 1024;

std::uint64_t ParseSeed(const std::string& Text)
{
    std::uint64_t seed = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), seed);
    if (error != std::errc() || end != Text.data() + Text.size())
        throw TUsageError{"--seed takes a whole number from 0 to 18446744073709551615, not '" + Text + "'",
                          kValidateUsage};
    return seed;
}

// "I/K": the I-th of K slices of the run's cases, 1 <= I <= K <= Cases.
TDeepShard ParseShard(const std::string& Text, int Cases)
{
    TDeepShard shard;
    const char* const end = Text.data() + Text.size();
    const auto [slash, indexError] = std::from_chars(Text.data(), end, shard.Index);
    bool good = indexError == std::errc() && slash != end && *slash == '/';
    if (good) {
        const auto [countEnd, countError] = std::from_chars(slash + 1, end, shard.Count);
        good = countError == std::errc() && countEnd == end;
    }
    if (!good || shard.Index < 1 || shard.Index > shard.Count || shard.Count > Cases)
        throw TUsageError{"--shard takes I/K, the I-th of K slices of the " + std::to_string(Cases) +
                              " cases (1 <= I <= K <= " + std::to_string(Cases) + "), not '" + Text + "'",
                          kValidateUsage};
    return shard;
}

// Where the minimal case of Name goes in the folder Keep.
std::string KeptCaseFile(const std::filesystem::path& Keep, const std::string& Name)
{
    return (Keep / (Name + "-case.ppm")).string();
}

// The folder for the minimal cases, made now and checked before the run like every other
// target: each case file it may receive could be saved there. Raises TUsageError with the
// reason.
std::filesystem::path PrepareKeepDirectory(const std::string& Directory, const std::vector<TScaleDownEntry>& Entries)
{
    try {
        fileio::MakeFolders(Directory, "Cannot keep the failing cases in");
        for (const TScaleDownEntry& entry : Entries)
            CheckPictureOutput(KeptCaseFile(Directory, std::string(entry.Name)));
    } catch (const Exception& error) {
        throw TUsageError{error.Message(), kValidateUsage};
    }
    return Directory;
}

// The progress line names the seed, so that a run cut short can be repeated.
TDeepProgressObserver ProgressShower(std::uint64_t Seed)
{
    return [Seed](const TDeepProgress& Progress) {
        const std::string seed = " (seed " + std::to_string(Seed) + ")";
        if (Progress.Phase == TDeepProgress::TPhase::Cases)
            ShowTerminalProgress("deep validation: " + std::to_string(Progress.Done) + " of " +
                                 std::to_string(Progress.Total) + " cases" + seed);
        else
            ShowTerminalProgress("deep validation: shrinking the failing cases (" + std::to_string(Progress.Done) +
                                 " of " + std::to_string(Progress.Total) + " done)" + seed);
    };
}

// What one result says, with the command that reproduces its failure; with Keep, its minimal
// case written there.
TDeepOutcome OutcomeOf(const TDeepResult& Result, const TDeepOptions& Options, const std::filesystem::path& Keep)
{
    const std::string name(Result.Subject.Entry.Name);
    TDeepOutcome outcome{name, !Result.Failure, Result.CasesPassed, std::nullopt, {}};
    if (!Result.Failure)
        return outcome;
    const TDeepFailure& failure = *Result.Failure;
    TDeepFailureFacts facts;
    if (!Keep.empty()) {
        facts.KeptCase = KeptCaseFile(Keep, name);
        SavePicture(*MakeSourceBitmap(failure.Minimal.Case), facts.KeptCase);
    }
    facts.CaseFile = facts.KeptCase.empty() ? name + "-case.ppm" : facts.KeptCase;
    const std::string outPath =
        facts.KeptCase.empty() ? name + "-out.ppm"
                               : (std::filesystem::path(facts.KeptCase).parent_path() / (name + "-out.ppm")).string();
    const bool candidate = Result.Subject.Entry.IsCandidate();
    facts.CaseIndex = failure.CaseIndex;
    facts.Width = failure.Original.Width;
    facts.Height = failure.Original.Height;
    facts.Factor = FactorText(failure.Original.ScaleFactor);
    facts.MinimalCase = DescribeMinimalCase(failure);
    // A candidate's calls are handed in a layout of the call's own, which the reproduce command
    // meets again: a fault that depends on it is then seen for what it is.
    if (candidate) {
        const TDeepCase& minimal = failure.Minimal.Case;
        facts.MinimalCase += ", " + DescribeLayout(LayoutForCall(minimal.Width, minimal.Height, minimal.ScaleFactor));
    }
    facts.FirstDifference = DescribeMismatch(failure.Minimal.Mismatch, DeepReference().Name, name);
    if (failure.Variation != TDeepVariation::None)
        facts.Reproduce = DeepReproduceCommand(Result.Subject.Entry, Options);
    else
        facts.Reproduce = "scaledown-cli " +
                          (candidate ? "--candidate " + ShellWord(std::string(Result.Subject.Entry.File)) + " " : "") +
                          "scale " + ShellWord(name) + " " + FactorText(failure.Minimal.Case.ScaleFactor) + " " +
                          ShellWord(facts.CaseFile) + " " + ShellWord(outPath) + (candidate ? " --no-validate" : "");
    outcome.Failure = facts;
    return outcome;
}

// A candidate's outcome: its deep validation as the window's (DeepValidateOne), what ended its
// host when a call did.
TDeepOutcome DeepValidateCandidate(const TScaleDownEntry& Entry, const TDeepOptions& Options,
                                   const std::filesystem::path& Keep)
{
    TDeepOutcome outcome{std::string(Entry.Name), false, 0, std::nullopt, {}};
    try {
        const TDeepResult result = DeepValidateOne(Entry, Options, ProgressShower(Options.Seed));
        ShowTerminalProgress({});
        outcome = OutcomeOf(result, Options, Keep);
    } catch (const std::exception& error) {
        ShowTerminalProgress({});
        outcome.Error = error.what();
    }
    return outcome;
}

}  // namespace

int RunDeepValidate(const TArguments& Parsed, const std::vector<TScaleDownEntry>& Entries)
{
    if (Parsed.Has("--explain") || Parsed.Value("--report"))
        throw TUsageError{"--deep prints a line of its own per implementation; it takes no --explain or --report",
                          kValidateUsage};
    const TOutputOptions output = ParseOutputOptions(Parsed, TResultKind::DeepValidation, kValidateUsage);
    TDeepOptions options;
    if (const auto cases = Parsed.Value("--cases"))
        options.Cases = ParseCount("--cases", *cases, 1, kMaximumCases, kValidateUsage);
    options.Seed = Parsed.Value("--seed") ? ParseSeed(*Parsed.Value("--seed")) : FreshDeepSeed();
    options.Jobs = Parsed.Value("--jobs")
                       ? ParseCount("--jobs", *Parsed.Value("--jobs"), 1, kMaximumJobs, kValidateUsage)
                       : UsableProcessorCount();
    if (const auto shard = Parsed.Value("--shard"))
        options.Shard = ParseShard(*shard, options.Cases);
    std::filesystem::path keep;
    // With --all, the list, candidates included: the folder for the minimal cases is checked
    // for each of their names.
    std::vector<TScaleDownEntry> entries = Entries;
    if (entries.empty()) {
        LoadCandidatesIfNotYet();
        entries.assign(ScaleDownFunctions().begin(), ScaleDownFunctions().end());
    }
    if (const auto directory = Parsed.Value("--keep"))
        keep = PrepareKeepDirectory(*directory, entries);

    // The program's own run here, together; then each candidate, its calls in its host.
    std::vector<TDeepSubject> subjects;
    std::vector<TScaleDownEntry> candidates;
    for (const auto& entry : entries) {
        if (entry.IsCandidate())
            candidates.push_back(entry);
        else
            subjects.push_back(DeepSubjectOf(entry));
    }

    TDeepValidationResult result;
    result.Cases = options.Cases;
    result.Seed = options.Seed;
    result.Jobs = options.Jobs;
    const TCaseRange range = ShardCases(options.Cases, options.Shard);
    result.ShardIndex = options.Shard.Index;
    result.ShardCount = options.Shard.Count;
    result.FirstCase = range.First;
    result.EndCase = range.End;
    const auto started = std::chrono::steady_clock::now();
    if (!subjects.empty()) {
        const TDeepReport report = RunDeepValidation(subjects, options, ProgressShower(options.Seed));
        ShowTerminalProgress({});
        for (const TDeepResult& subject : report.Results) result.Outcomes.push_back(OutcomeOf(subject, options, keep));
    }
    for (const TScaleDownEntry& candidate : candidates)
        result.Outcomes.push_back(DeepValidateCandidate(candidate, options, keep));
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    result.ElapsedSeconds = elapsed.count();
    EmitResult(output, result);
    return result.FailedCount() == 0 ? kExitSuccess : kExitFailure;
}
