/*
 * Maps a name to the implementation whose alignment variants it belongs to or is measured by.
 * Built-in variants are looked up first; a candidate family counts only while all four lettered
 * siblings are loaded candidates. PlacementFamilyOf asks VariantFamilyOf first, so a variant
 * resolves to its family before its own name is considered.
 */
#include "timing/Placement.h"

#include "scaledown/Registry.h"

namespace {

bool IsCandidateNamed(std::string_view Name)
{
    const std::optional<TScaleDownEntry> entry = FindScaleDownEntry(Name);
    return entry && entry->IsCandidate();
}

// True when NAMEa to NAMEd are all loaded candidates.
bool HasCandidateVariants(std::string_view Stem)
{
    if (Stem.empty())
        return false;
    for (const char letter : kAlignmentVariantLetters)
        if (!IsCandidateNamed(std::string(Stem) + letter))
            return false;
    return true;
}

}  // namespace

std::optional<std::string> VariantFamilyOf(std::string_view Name)
{
    if (const std::optional<int> implementation = FindVariantImplementation(Name))
        return std::string(ScaleDownFunctions()[std::size_t(*implementation)].Name);
    // Two characters at least, so that a stem remains once the letter is cut off.
    if (Name.size() < 2 || kAlignmentVariantLetters.find(Name.back()) == std::string_view::npos)
        return std::nullopt;
    const std::string_view stem = Name.substr(0, Name.size() - 1);
    if (!HasCandidateVariants(stem))
        return std::nullopt;
    return std::string(stem);
}

std::optional<std::string> PlacementFamilyOf(std::string_view Name)
{
    if (std::optional<std::string> family = VariantFamilyOf(Name))
        return family;
    // A name found at or past kScaleDownFunctionCount is not built in and must pass the check of
    // its four variants below.
    if (const std::optional<int> index = FindScaleDown(Name); index && *index < kScaleDownFunctionCount)
        return std::string(Name);
    if (HasCandidateVariants(Name))
        return std::string(Name);
    return std::nullopt;
}
