// validate --deep: random differential testing against the reference, one line per
// implementation, the minimal failing case with a command that reproduces it.

#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "candidates/CandidateSandbox.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleView.h"
#include "cli/TextOutput.h"
#include "deepvalidation/DeepValidation.h"
#include "imageio/ImageIO.h"
#include "platform/Exception.h"
#include "platform/Processors.h"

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

// A word the shell passes on unchanged: as it is when it holds only safe characters, else in
// single quotes.
std::string ShellWord(const std::string& Word)
{
    const bool safe = !Word.empty() && Word.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_./-+=:,") == std::string::npos;
    if (safe)
        return Word;
    std::string quoted = "'";
    for (const char c : Word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::filesystem::path PrepareKeepDirectory(const std::string& Directory)
{
    std::error_code error;
    std::filesystem::create_directories(Directory, error);
    if (error)
        throw Exception("cannot create the folder " + Directory + " for the failing cases: " + error.message());
    if (!std::filesystem::is_directory(Directory, error))
        throw Exception("cannot keep the failing cases in " + Directory + ": it is not a folder");
    return Directory;
}

void ShowProgress(const TDeepProgress& Progress)
{
    if (Progress.Phase == TDeepProgress::TPhase::Cases)
        ShowTerminalProgress("deep validation: " + std::to_string(Progress.Done) + " of " +
                             std::to_string(Progress.Total) + " cases");
    else
        ShowTerminalProgress("deep validation: shrinking the failing cases (" + std::to_string(Progress.Done) + " of " +
                             std::to_string(Progress.Total) + " done)");
}

// One line: where it failed, the minimal case, its first difference and how to see it again.
std::string FailureLine(const TDeepResult& Result, const TDeepOptions& Options, const std::string& KeptCase)
{
    const std::string name(Result.Subject.Entry.Name);
    const TDeepFailure& failure = *Result.Failure;
    const std::string casePath = KeptCase.empty() ? name + "-case.ppm" : KeptCase;
    const std::string outPath = KeptCase.empty()
                                    ? name + "-out.ppm"
                                    : (std::filesystem::path(KeptCase).parent_path() / (name + "-out.ppm")).string();
    std::string line =
        name + ": Failed on case " + std::to_string(failure.CaseIndex) + " of seed " + std::to_string(Options.Seed) +
        ", after " + std::to_string(Result.CasesPassed) + " passed (" + std::to_string(failure.Original.Width) + "x" +
        std::to_string(failure.Original.Height) + ", factor " + FactorText(failure.Original.ScaleFactor) +
        "); minimal case " + DescribeMinimalCase(failure.Minimal) + "; " +
        DescribeMismatch(failure.Minimal.Mismatch, DeepReference().Name, name) + "; reproduce: scaledown-cli " +
        (Result.Subject.Entry.IsCandidate() ? "--candidate " + ShellWord(std::string(Result.Subject.Entry.File)) + " "
                                            : "") +
        "scale " + ShellWord(name) + " " + FactorText(failure.Minimal.Case.ScaleFactor) + " " + ShellWord(casePath) +
        " " + ShellWord(outPath) + (Result.Subject.Entry.IsCandidate() ? " --no-validate" : "");
    if (KeptCase.empty())
        line += " (--keep DIR writes " + casePath + ")";
    return line;
}

// Prints the line of one result; true when it passed.
bool PrintResult(const TDeepResult& Result, const TDeepOptions& Options, const std::filesystem::path& Keep)
{
    const std::string name(Result.Subject.Entry.Name);
    if (!Result.Failure) {
        std::printf("%s: Passed %d cases\n", name.c_str(), Result.CasesPassed);
        return true;
    }
    std::string kept;
    if (!Keep.empty()) {
        kept = (Keep / (name + "-case.ppm")).string();
        SavePicture(*MakeSourceBitmap(Result.Failure->Minimal.Case), QString::fromLocal8Bit(kept.c_str()));
    }
    std::printf("%s\n", FailureLine(Result, Options, kept).c_str());
    return false;
}

// A candidate is someone's own code: its deep validation runs in a child process, as its
// ordinary validation does, so that a crash or a hang ends the child and becomes its line.
bool DeepValidateCandidate(const TScaleDownEntry& Entry, const TDeepOptions& Options, const std::filesystem::path& Keep)
{
    try {
        return RunSeriesInChild({{"deep validation", [&] {
                                      const std::vector<TDeepSubject> subject{DeepSubjectOf(Entry)};
                                      const TDeepReport report = RunDeepValidation(subject, Options, ShowProgress);
                                      ShowTerminalProgress({});
                                      const bool passed = PrintResult(report.Results.front(), Options, Keep);
                                      std::fflush(stdout);
                                      return passed;
                                  }}});
    } catch (const std::exception& error) {
        ShowTerminalProgress({});
        std::printf("%s: Failed: %s\n", std::string(Entry.Name).c_str(), error.what());
        return false;
    }
}

}  // namespace

int RunDeepValidate(const TArguments& Parsed, const std::vector<TScaleDownEntry>& Entries)
{
    if (Parsed.Has("--explain") || Parsed.Has("--json") || Parsed.Value("--report"))
        throw TUsageError{
            "--deep prints a line of its own per implementation; it takes no --explain, --json or --report",
            kValidateUsage};
    TDeepOptions options;
    if (const auto cases = Parsed.Value("--cases"))
        options.Cases = ParseCount("--cases", *cases, 1, kMaximumCases, kValidateUsage);
    options.Seed = Parsed.Value("--seed") ? ParseSeed(*Parsed.Value("--seed")) : FreshDeepSeed();
    options.Jobs = Parsed.Value("--jobs")
                       ? ParseCount("--jobs", *Parsed.Value("--jobs"), 1, kMaximumJobs, kValidateUsage)
                       : UsableProcessorCount();
    std::filesystem::path keep;
    if (const auto directory = Parsed.Value("--keep"))
        keep = PrepareKeepDirectory(*directory);

    // The program's own run here, together; each candidate after them in a process of its own.
    std::vector<TDeepSubject> subjects;
    std::vector<TScaleDownEntry> candidates;
    for (const auto& entry : Entries) {
        if (entry.IsCandidate())
            candidates.push_back(entry);
        else
            subjects.push_back(DeepSubjectOf(entry));
    }

    std::printf("deep validation: %d cases of seed %llu (--seed %llu repeats them), %d threads\n", options.Cases,
                static_cast<unsigned long long>(options.Seed), static_cast<unsigned long long>(options.Seed),
                options.Jobs);
    std::fflush(stdout);
    const auto started = std::chrono::steady_clock::now();
    int failed = 0;
    if (!subjects.empty()) {
        const TDeepReport report = RunDeepValidation(subjects, options, ShowProgress);
        ShowTerminalProgress({});
        for (const TDeepResult& result : report.Results) failed += PrintResult(result, options, keep) ? 0 : 1;
    }
    for (const TScaleDownEntry& candidate : candidates)
        failed += DeepValidateCandidate(candidate, options, keep) ? 0 : 1;
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
    std::printf("deep validation: %zu implementation%s, %d passed, %d failed, %s s\n", Entries.size(),
                Entries.size() == 1 ? "" : "s", int(Entries.size()) - failed, failed,
                FormatFixed(elapsed.count(), 2).c_str());
    return failed == 0 ? kExitSuccess : kExitFailure;
}
