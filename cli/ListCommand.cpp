#include <cstdio>

#include "Arguments.h"
#include "CliCommands.h"
#include "Registry.h"

int RunList(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {"--variants"}, {}, kListUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Prints index, name and alignment tag of every implementation, TAB-separated.\n"
            "  --variants  instead: the four alignment variants of each, as index of their\n"
            "              implementation, name, alignment tag and the offset (0-63) at which\n"
            "              their code begins within its 64-byte block\n",
            kListUsage);
        return kExitSuccess;
    }
    if (!parsed.Positional.empty())
        throw TUsageError{"list takes no arguments", kListUsage};
    const auto functions = ScaleDownFunctions();
    for (std::size_t i = 0; i < functions.size(); ++i) {
        if (!parsed.Has("--variants")) {
            std::printf("%zu\t%s\t%c\n", i, std::string(functions[i].Name).c_str(),
                        AlignmentTag(functions[i].Function));
            continue;
        }
        for (const TScaleDownEntry& variant : AlignmentVariants(int(i)))
            std::printf("%zu\t%s\t%c\t%d\n", i, std::string(variant.Name).c_str(), AlignmentTag(variant.Function),
                        CodeBlockOffset(variant.Function));
    }
    return kExitSuccess;
}
