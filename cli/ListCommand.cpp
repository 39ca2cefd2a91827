#include <cstdio>

#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "scaledown/Registry.h"

int RunList(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {"--variants"}, {}, kListUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Prints index, name and alignment tag of every implementation, TAB-separated: the eleven,\n"
            "then the candidates, each with the file it was loaded from.\n"
            "  --variants  instead: the four alignment variants of each of the eleven, as index of\n"
            "              their implementation, name, alignment tag and the offset (0-63) at which\n"
            "              their code begins within its 64-byte block\n",
            kListUsage);
        return kExitSuccess;
    }
    if (!parsed.Positional.empty())
        throw TUsageError{"list takes no arguments", kListUsage};
    const auto functions = ScaleDownFunctions();
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const TScaleDownEntry& entry = functions[i];
        if (parsed.Has("--variants")) {
            // Candidates are compiled once, by their authors: they have no variants.
            if (entry.IsCandidate())
                continue;
            for (const TScaleDownEntry& variant : AlignmentVariants(int(i)))
                std::printf("%zu\t%s\t%c\t%d\n", i, std::string(variant.Name).c_str(), AlignmentTag(variant.Function),
                            CodeBlockOffset(variant.Function));
            continue;
        }
        std::printf("%zu\t%s\t%c", i, std::string(entry.Name).c_str(), AlignmentTag(entry));
        if (entry.IsCandidate())
            std::printf("\t%s", std::string(entry.File).c_str());
        std::printf("\n");
    }
    return kExitSuccess;
}
