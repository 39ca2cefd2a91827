// The command line of scaledown-cli: picks the command and turns its errors into exit statuses.

#include <clocale>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Arguments.h"
#include "CliCommands.h"
#include "ConsoleView.h"
#include "Convert.h"

namespace {

void PrintHelp()
{
    std::printf(
        "scaledown-cli: validate and benchmark the scale-down implementations without a window\n\n"
        "%s\n%s\n%s\n%s\n%s\n\n"
        "scaledown-cli COMMAND --help explains a command.\n",
        kListUsage, kValidateUsage, kBenchUsage, kCompareUsage, kScaleUsage);
}

}  // namespace

int RunCli(int argc, char* argv[])
{
    // The analyses format their figures with the user's decimal separator, as the window does.
    std::setlocale(LC_ALL, "");
    convert::LoadDecimalSeparatorFromLocale();

    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw TUsageError{"no command given",
                              "usage: scaledown-cli list|validate|bench|compare|scale ... (--help)"};
        const std::string& command = args[0];
        const std::vector<std::string> rest(args.begin() + 1, args.end());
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
        throw TUsageError{"unknown command '" + command + "'",
                          "usage: scaledown-cli list|validate|bench|compare|scale ... (--help)"};
    } catch (const TUsageError& error) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s\n%s\n", error.Message.c_str(), error.Usage);
        return kExitUsage;
    } catch (const std::exception& error) {
        ShowTerminalProgress({});
        std::fflush(stdout);
        std::fprintf(stderr, "scaledown-cli: %s\n", error.what());
        return kExitFailure;
    }
}
