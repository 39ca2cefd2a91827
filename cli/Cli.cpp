// The command line of scaledown-cli: takes out the candidate options, picks the command, turns
// its errors into exit statuses and checks at the end that everything printed was written.

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "candidates/CandidateOptions.h"
#include "candidates/HostProcess.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/ConsoleView.h"
#include "cli/StandardStreams.h"
#include "imageio/LibraryMessages.h"
#include "platform/Convert.h"
#include "text/Escape.h"

namespace {

// The candidate options as given; their files are opened only once a command needs candidates.
std::optional<TCandidateOptions> gCandidateOptions;

// The candidate options may stand anywhere on the line; they are taken out here, once for every
// command. Nothing is opened yet: --help, a usage error and a command without candidates open
// no library, so that none of its code runs for them.
void TakeCandidateOptionsFrom(std::vector<std::string>& Args)
{
    const bool wantsHelp = std::find(Args.begin(), Args.end(), "--help") != Args.end() ||
                           std::find(Args.begin(), Args.end(), "-h") != Args.end();
    TCandidateOptions options;
    try {
        options = TakeCandidateOptions(Args);
    } catch (const ECandidateOptionError& error) {
        if (wantsHelp)
            return;
        throw TUsageError{error.what(),
                          "usage: scaledown-cli [--candidate FILE ...] [--time-limit SECONDS] "
                          "[--memory-limit MEGABYTES] COMMAND ..."};
    }
    ApplyCandidateLimits(options);
    gCandidateOptions = std::move(options);
    // What a candidate prints is shown as its own, on stderr, never mixed into the results.
    SetCandidateOutputSink([](const std::string& Label, const std::string& Line) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s printed: %s\n", EscapeForTerminal(Label).c_str(), Line.c_str());
    });
}

}  // namespace

void LoadCandidatesIfNotYet()
{
    if (!gCandidateOptions)
        return;
    const TCandidateOptions options = std::move(*gCandidateOptions);
    gCandidateOptions.reset();
    // A library that is refused is named on stderr and the command goes on without it.
    for (const TCandidateRefusal& refusal : LoadCandidates(options.Files, CandidatesFolder())) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s\n", refusal.Line().c_str());
    }
}

namespace {

void PrintHelp()
{
    std::printf(
        "scaledown-cli: validate and benchmark the scale-down implementations without a window\n\n"
        "%s\n%s\n%s\n%s\n%s\n%s\n\n"
        "Every command also takes %s:\n"
        "  --candidate FILE      load an implementation of your own from the shared library FILE\n"
        "                        (repeatable); every *.so in %s is loaded too\n"
        "  --time-limit SECONDS  how long a candidate's validation, or one timed run of it, may take\n"
        "                        (default 60)\n"
        "  --memory-limit MEGABYTES  the address space a candidate's process may use (default: the\n"
        "                        memory free at the start, plus 1 GB for the program itself; 0 for none)\n"
        "A candidate's code runs only in processes of its own; the library is loaded only when no\n"
        "one but you (or root) can change it or its folder.\n\n"
        "scaledown-cli COMMAND --help explains a command.\n",
        kListUsage, kValidateUsage, kBenchUsage, kCompareUsage, kScaleUsage, kProfileUsage, kCandidateOptionsUsage,
        "$XDG_DATA_HOME/scaledown-benchmark/candidates (default ~/.local/share/...)");
}

int RunCommand(std::vector<std::string> Args)
{
    try {
        TakeCandidateOptionsFrom(Args);
        if (Args.empty())
            throw TUsageError{"no command given",
                              "usage: scaledown-cli list|validate|bench|compare|scale|profile ... (--help)"};
        const std::string& command = Args[0];
        const std::vector<std::string> rest(Args.begin() + 1, Args.end());
        if (command == "--help" || command == "-h" || command == "help") {
            PrintHelp();
            return kExitSuccess;
        }
        if (command == "list")
            return RunList(rest);
        if (command == "validate")
            return RunValidate(rest);
        if (command == "bench")
            return RunBench(rest);
        if (command == "compare")
            return RunCompare(rest);
        if (command == "scale")
            return RunScale(rest);
        if (command == "profile")
            return RunProfile(rest);
        throw TUsageError{"unknown command '" + command + "'",
                          "usage: scaledown-cli list|validate|bench|compare|scale|profile ... (--help)"};
    } catch (const TUsageError& error) {
        ShowTerminalProgress({});
        std::fflush(stdout);
        std::fprintf(stderr, "scaledown-cli: %s\n%s\n", EscapeForTerminal(error.Message).c_str(), error.Usage);
        return kExitUsage;
    } catch (const std::exception& error) {
        ShowTerminalProgress({});
        std::fflush(stdout);
        std::fprintf(stderr, "scaledown-cli: %s\n", EscapeForTerminal(error.what()).c_str());
        return kExitFailure;
    }
}

}  // namespace

int RunCli(int argc, char* argv[])
{
    // The analyses format their figures with the user's decimal separator, as the window does.
    std::setlocale(LC_ALL, "");
    EscapeQtMessages();
    convert::LoadDecimalSeparatorFromLocale();
    WatchStandardStreams();

    const std::vector<std::string> args(argv + 1, argv + argc);
    return FinishStandardStreams(RunCommand(args));
}
