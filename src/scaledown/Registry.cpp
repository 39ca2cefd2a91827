/*
 * Keeps two sets of entries: a list that begins with the built-in implementations and can grow by
 * candidates, and a fixed table of their alignment variants. Both are function-local statics, and
 * both take their built-in facts from kEntries. Lookups by name or function try the list first and
 * the variant table second, while selection by index sees the list alone. SelectedScaleDown
 * receives a function pointer, not an index, so adding or removing other candidates does not
 * change what is selected.
 */
#include "scaledown/Registry.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Convert.h"
#include "platform/Exception.h"
#include "scaledown/AlignmentVariantTable.h"
#include "scaledown/Implementations.h"

namespace {

// The name is the stringised identifier, so renaming a function in the table also renames its
// entry. It is a literal, so the view of it stays valid for the whole run.
#define SCALEDOWN_LIST_ENTRY(Function, Exactness, Edges) \
    TScaleDownEntry{#Function, &Function, 0, {}, TExactness::Exactness, TEdgeBehaviour::Edges},
constexpr std::array<TScaleDownEntry, kScaleDownFunctionCount> kEntries{
    {SCALEDOWN_IMPLEMENTATIONS(SCALEDOWN_LIST_ENTRY)}};
#undef SCALEDOWN_LIST_ENTRY

// 11 implementations x 4 letters = 44 slots.
constexpr std::size_t kVariantTotal = std::size_t(kScaleDownFunctionCount) * kAlignmentVariantCount;

// In letter order: the copy compiled for letter a first.
const std::array<const TUnitFunctions*, kAlignmentVariantCount> kVariantUnits{
    &align_a::kUnitFunctions,
    &align_b::kUnitFunctions,
    &align_c::kUnitFunctions,
    &align_d::kUnitFunctions,
};

// Entries view strings held in the same object, so a copied table's names would still point into
// the original. For that reason VariantTable hands out a reference.
struct TVariantTable {
    std::array<std::string, kVariantTotal> Names;  // the storage the entries' names view
    std::array<TScaleDownEntry, kVariantTotal> Entries;
};

// Built on first use, so that the names exist before any entry views them, whichever global of
// the program asks first.
const TVariantTable& VariantTable()
{
    static const TVariantTable table = [] {
        TVariantTable built;
        for (std::size_t index = 0; index < kEntries.size(); ++index) {
            for (std::size_t letter = 0; letter < kAlignmentVariantCount; ++letter) {
                // Variants of one implementation are adjacent: index 10, letter 3 (d) gives slot
                // 43, "ScaleDownJVXPas10d". AlignmentVariants and FindVariantImplementation rely
                // on this layout.
                const std::size_t slot = index * kAlignmentVariantCount + letter;
                built.Names[slot] = std::string(kEntries[index].Name) + kAlignmentVariantLetters[letter];
                // A copy of its implementation's code, so it has that implementation's facts.
                TScaleDownEntry& variant = built.Entries[slot];
                // Copies the original's name and function too, so both must be overwritten
                // afterwards.
                variant = kEntries[index];
                variant.Name = built.Names[slot];
                // The same index fits both tables because both are expanded from
                // SCALEDOWN_IMPLEMENTATIONS.
                variant.Function = (*kVariantUnits[letter])[index];
            }
        }
        return built;
    }();
    return table;
}

// The eleven, then the candidates. Built on first use, so that it exists whichever static
// initialiser asks first.
std::vector<TScaleDownEntry>& Entries()
{
    static std::vector<TScaleDownEntry> entries(kEntries.begin(), kEntries.end());
    return entries;
}

char TagOfAddress(std::uintptr_t Address)
{
    const std::string address = convert::IntToHex(Address, 8);
    return address.back();
}

// Where Function's code begins: the candidate's own scale function for a candidate's trampoline
// (only candidates carry an address of their own), the function itself otherwise.
std::uintptr_t CodeAddressOf(TScaleDownFunction Function)
{
    // Starts past the built-in entries, so these and the variants fall through to their own
    // address. A candidate's address is found only while it is listed.
    for (std::size_t i = kEntries.size(); i < Entries().size(); ++i)
        if (Entries()[i].Function == Function && Entries()[i].CodeAddress)
            return Entries()[i].CodeAddress;
    return reinterpret_cast<std::uintptr_t>(Function);
}

}  // namespace

std::span<const TScaleDownEntry> ScaleDownFunctions()
{
    return Entries();
}

void AddScaleDownCandidate(const TScaleDownEntry& Entry)
{
    Entries().push_back(Entry);
}

void RemoveScaleDownCandidate(TScaleDownFunction Function)
{
    auto& entries = Entries();
    // The search begins after the built-in entries, so passing one of their functions removes
    // nothing.
    const auto candidates = entries.begin() + std::ptrdiff_t(kEntries.size());
    entries.erase(std::remove_if(candidates, entries.end(),
                                 [&](const TScaleDownEntry& Entry) { return Entry.Function == Function; }),
                  entries.end());
}

void RemoveScaleDownCandidates()
{
    Entries().resize(kEntries.size());
}

std::optional<int> FindScaleDown(std::string_view Name)
{
    const auto& entries = Entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].Name == Name)
            return int(i);
    return std::nullopt;
}

// The list is searched first, so a candidate with a variant's name would hide that variant. The
// entry is returned by value, but its Name and File still view storage owned elsewhere.
std::optional<TScaleDownEntry> FindScaleDownEntry(std::string_view Name)
{
    if (const auto index = FindScaleDown(Name))
        return Entries()[std::size_t(*index)];
    for (const TScaleDownEntry& variant : VariantTable().Entries)
        if (variant.Name == Name)
            return variant;
    return std::nullopt;
}

std::optional<TScaleDownEntry> FindScaleDownEntry(TScaleDownFunction Function)
{
    for (const TScaleDownEntry& entry : Entries())
        if (entry.Function == Function)
            return entry;
    for (const TScaleDownEntry& variant : VariantTable().Entries)
        if (variant.Function == Function)
            return variant;
    return std::nullopt;
}

std::span<const TScaleDownEntry> AlignmentVariants(int Index)
{
    if (Index < 0 || Index >= kScaleDownFunctionCount)
        throw Exception(kInvalidFunctionNumber);
    // Index 2 gives slots 8 to 11.
    return AllAlignmentVariants().subspan(std::size_t(Index) * kAlignmentVariantCount, kAlignmentVariantCount);
}

std::span<const TScaleDownEntry> AllAlignmentVariants()
{
    return VariantTable().Entries;
}

std::optional<int> FindVariantImplementation(std::string_view Name)
{
    const auto variants = AllAlignmentVariants();
    for (std::size_t slot = 0; slot < variants.size(); ++slot)
        if (variants[slot].Name == Name)
            return int(slot / kAlignmentVariantCount);
    return std::nullopt;
}

void SelectScaleDown(int ItemIndex)
{
    const auto& entries = Entries();
    // The limit is the current list size, so candidates can be selected too.
    if (ItemIndex < 0 || std::size_t(ItemIndex) >= entries.size())
        throw Exception(kInvalidFunctionNumber);
    SelectedScaleDown = entries[std::size_t(ItemIndex)].Function;
}

void SelectScaleDown(const TScaleDownEntry& Entry)
{
    SelectedScaleDown = Entry.Function;
}

// Reads the address from the entry itself, so it also works for a candidate that is not in the
// list.
char AlignmentTag(const TScaleDownEntry& Entry)
{
    return TagOfAddress(Entry.CodeAddress ? Entry.CodeAddress : reinterpret_cast<std::uintptr_t>(Entry.Function));
}

char AlignmentTag(TScaleDownFunction Function)
{
    return TagOfAddress(CodeAddressOf(Function));
}

// An address ending in hexadecimal 54 gives offset 20 and tag 4.
int CodeBlockOffset(TScaleDownFunction Function)
{
    return int(CodeAddressOf(Function) % 64);
}
