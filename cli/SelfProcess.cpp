#include "cli/SelfProcess.h"

#include "platform/Exception.h"
#include "process/ChildProcess.h"

namespace {

std::vector<std::string>& ChildArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

}  // namespace

void SetArgumentsForEveryChild(std::vector<std::string> Args)
{
    ChildArguments() = std::move(Args);
}

TChildOutput RunSelf(const std::vector<std::string>& Args)
{
    std::vector<std::string> words{"scaledown-cli"};
    words.insert(words.end(), ChildArguments().begin(), ChildArguments().end());
    words.insert(words.end(), Args.begin(), Args.end());
    TChildSetup setup;
    setup.Stdout = EChildStream::Capture;
    try {
        // /proc/self/exe rather than argv[0]: the same file even when the program was started
        // through a relative path or a search of PATH. A measuring child whose parent is killed
        // goes with it instead of timing on at full load.
        TChildProcess child = TChildProcess::Exec(std::move(setup), "/proc/self/exe", words);
        const TChildResult result = child.Finish();
        return {result.Stdout, result.End.ShellStatus()};
    } catch (const EChildStartFailed& error) {
        throw Exception("cannot start another process: " + error.Reason());
    }
}
