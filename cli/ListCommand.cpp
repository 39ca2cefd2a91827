#include <cstdio>

#include "Arguments.h"
#include "CliCommands.h"
#include "Registry.h"

int RunList(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {}, {}, kListUsage);
    if (parsed.Help) {
        std::printf("%s\n\nPrints index, name and alignment tag of every implementation, TAB-separated.\n", kListUsage);
        return kExitSuccess;
    }
    if (!parsed.Positional.empty())
        throw TUsageError{"list takes no arguments", kListUsage};
    const auto functions = ScaleDownFunctions();
    for (std::size_t i = 0; i < functions.size(); ++i)
        std::printf("%zu\t%s\t%c\n", i, std::string(functions[i].Name).c_str(), AlignmentTag(functions[i].Function));
    return kExitSuccess;
}
