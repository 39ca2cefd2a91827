// validate --deep: random differential testing against the reference, one line per
// implementation, the minimal failing case with a command that reproduces it.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "candidates/CandidateSandbox.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleView.h"
#include "cli/Output.h"
#include "deepvalidation/DeepValidation.h"
#include "fileio/FileWriter.h"
#include "imageio/ImageIO.h"
#include "platform/Exception.h"
#include "platform/Processors.h"
#include "text/ShellWord.h"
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

// A candidate's outcome as its child process hands it over: one line of words (text/Words.h).
std::string EncodeOutcome(const TDeepOutcome& Outcome)
{
    const TDeepFailureFacts facts = Outcome.Failure.value_or(TDeepFailureFacts{});
    std::string line;
    for (const std::string& word :
         {Outcome.Name, std::string(Outcome.Passed ? "1" : "0"), std::to_string(Outcome.CasesPassed),
          std::string(Outcome.Failure ? "1" : "0"), std::to_string(facts.CaseIndex), std::to_string(facts.Width),
          std::to_string(facts.Height), facts.Factor, facts.MinimalCase, facts.FirstDifference, facts.Reproduce,
          facts.KeptCase, facts.CaseFile})
        line += EncodeWord(word) + " ";
    line.back() = '\n';
    return line;
}

std::optional<TDeepOutcome> DecodeOutcome(std::string_view Line)
{
    std::vector<std::string> words;
    while (!Line.empty() && Line.back() == '\n') Line.remove_suffix(1);
    for (std::size_t start = 0; start <= Line.size();) {
        const std::size_t end = std::min(Line.find(' ', start), Line.size());
        const std::optional<std::string> word = DecodeWord(Line.substr(start, end - start));
        if (!word)
            return std::nullopt;
        words.push_back(*word);
        start = end + 1;
    }
    if (words.size() != 13)
        return std::nullopt;
    const auto number = [](const std::string& Word) -> std::optional<int> {
        int value = 0;
        const auto [end, error] = std::from_chars(Word.data(), Word.data() + Word.size(), value);
        if (error != std::errc() || end != Word.data() + Word.size())
            return std::nullopt;
        return value;
    };
    const auto casesPassed = number(words[2]), caseIndex = number(words[4]), width = number(words[5]),
               height = number(words[6]);
    if (!casesPassed || !caseIndex || !width || !height)
        return std::nullopt;
    TDeepOutcome outcome{words[0], words[1] == "1", *casesPassed, std::nullopt, {}};
    if (words[3] == "1")
        outcome.Failure = TDeepFailureFacts{*caseIndex, *width,    *height,   words[7], words[8],
                                            words[9],   words[10], words[11], words[12]};
    return outcome;
}

// A candidate is someone's own code: its deep validation runs in a child process, as its
// ordinary validation does, so that a crash or a hang ends the child and becomes its outcome.
// The child hands its outcome over through a pipe of its own; what the candidate may have
// written to it too only makes the outcome unreadable, which is a failure.
TDeepOutcome DeepValidateCandidate(const TScaleDownEntry& Entry, const TDeepOptions& Options,
                                   const std::filesystem::path& Keep)
{
    const std::string name(Entry.Name);
    int channel[2];
    if (::pipe2(channel, O_CLOEXEC) != 0)
        throw Exception("cannot start another process: " + std::string(std::strerror(errno)));
    TDeepOutcome outcome{name, false, 0, std::nullopt, {}};
    try {
        RunSeriesInChild({{"deep validation", [&] {
                               ::close(channel[0]);
                               const std::vector<TDeepSubject> subject{DeepSubjectOf(Entry)};
                               const TDeepReport report =
                                   RunDeepValidation(subject, Options, ProgressShower(Options.Seed));
                               ShowTerminalProgress({});
                               const TDeepOutcome own = OutcomeOf(report.Results.front(), Options, Keep);
                               const std::string line = EncodeOutcome(own);
                               for (std::size_t written = 0; written < line.size();) {
                                   const ssize_t wrote =
                                       ::write(channel[1], line.data() + written, line.size() - written);
                                   if (wrote < 0 && errno == EINTR)
                                       continue;
                                   if (wrote <= 0)
                                       break;
                                   written += std::size_t(wrote);
                               }
                               return own.Passed;
                           }}});
        ::close(channel[1]);
        channel[1] = -1;
        std::string line;
        char buffer[4096];
        for (;;) {
            const ssize_t got = ::read(channel[0], buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            line.append(buffer, std::size_t(got));
        }
        const std::optional<TDeepOutcome> decoded = DecodeOutcome(line);
        if (decoded && decoded->Name == name)
            outcome = *decoded;
        else
            outcome.Error = "its process handed over no readable outcome";
    } catch (const std::exception& error) {
        ShowTerminalProgress({});
        outcome.Error = error.what();
    }
    if (channel[1] >= 0)
        ::close(channel[1]);
    ::close(channel[0]);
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
    if (const auto directory = Parsed.Value("--keep"))
        keep = PrepareKeepDirectory(*directory, Entries);

    // The program's own run here, together; each candidate after them in a process of its own.
    std::vector<TDeepSubject> subjects;
    std::vector<TScaleDownEntry> candidates;
    for (const auto& entry : Entries) {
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
