/*
 * Builds the result of the list command from the registry and hands it to EmitResult. It holds
 * either one row per implementation or, with --variants, the rows of the alignment variants.
 * Arguments and output options are checked before candidates are loaded, so a usage error costs no
 * loading.
 */
#include <cstdio>

#include "candidates/CandidateFile.h"
#include "candidates/CandidateHost.h"
#include "cli/Arguments.h"
#include "cli/CliCommands.h"
#include "cli/Output.h"
#include "scaledown/Registry.h"

int RunList(const std::vector<std::string>& Args)
{
    // A copy of the shared set, so that --variants is accepted by this command alone.
    std::set<std::string> flags = kOutputFlags;
    flags.insert("--variants");
    const TArguments parsed = ParseArguments(Args, flags, kOutputValues, kListUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Prints index, name and alignment tag of every implementation, TAB-separated: the eleven,\n"
            "then the candidates, each with the file it was loaded from.\n"
            "  --variants  instead: the four alignment variants of each of the eleven, as index of\n"
            "              their implementation, name, alignment tag and the offset (0-63) at which\n"
            "              their code begins within its 64-byte block\n"
            "%s",
            kListUsage, OutputHelp(false).c_str());
        return kExitSuccess;
    }
    if (!parsed.Positional.empty())
        throw TUsageError{"list takes no arguments", kListUsage};
    const TOutputOptions output = ParseOutputOptions(parsed, TResultKind::List, kListUsage);

    TListResult result;
    result.Variants = parsed.Has("--variants");
    // Candidates have no variants: the list of variants needs none of them.
    if (!result.Variants)
        LoadCandidatesIfNotYet();
    // Asked for after the loading above, so that the candidates are in it. The position in this
    // list is the index that each row shows.
    const auto functions = ScaleDownFunctions();
    for (std::size_t i = 0; i < functions.size(); ++i) {
        const TScaleDownEntry& entry = functions[i];
        if (result.Variants) {
            // Candidates are compiled once, by their authors: they have no variants.
            if (entry.IsCandidate())
                continue;
            // The variants of one implementation share its index, so the index alone does not
            // identify a row here. The file stays empty, and the code offset is filled in only for
            // these rows.
            for (const TScaleDownEntry& variant : AlignmentVariants(int(i)))
                result.Items.push_back({int(i),
                                        std::string(variant.Name),
                                        AlignmentTag(variant.Function),
                                        {},
                                        CodeBlockOffset(variant.Function)});
            continue;
        }
        TListResult::TItem item{int(i), std::string(entry.Name), AlignmentTag(entry), std::string(entry.File), {}, {}};
        // The hash stays empty for an entry that is no candidate and for a candidate without a
        // library, hence the test of both pointers.
        if (const TCandidate* candidate = FindCandidate(entry.Function); candidate && candidate->Library)
            item.Sha256 = candidate->Library->Sha256;
        result.Items.push_back(std::move(item));
    }
    EmitResult(output, result);
    return kExitSuccess;
}
