#include "Registry.h"

#include <array>
#include <cstdint>
#include <string>

#include "Convert.h"
#include "Exception.h"
#include "ScaleDownJVXUnit.h"
#include "ScaleDownWQZUnit.h"

namespace {

constexpr std::array<TScaleDownEntry, kScaleDownFunctionCount> kEntries{{
    {"ScaleDownWQZPas1", &ScaleDownWQZPas1},
    {"ScaleDownJVXPas1", &ScaleDownJVXPas1},
    {"ScaleDownJVXPas2", &ScaleDownJVXPas2},
    {"ScaleDownJVXPas3", &ScaleDownJVXPas3},
    {"ScaleDownJVXPas4", &ScaleDownJVXPas4},
    {"ScaleDownJVXPas5", &ScaleDownJVXPas5},
    {"ScaleDownJVXPas6", &ScaleDownJVXPas6},
    {"ScaleDownJVXPas7", &ScaleDownJVXPas7},
    {"ScaleDownJVXPas8", &ScaleDownJVXPas8},
    {"ScaleDownJVXPas9", &ScaleDownJVXPas9},
    {"ScaleDownJVXPas10", &ScaleDownJVXPas10},
}};

}  // namespace

std::span<const TScaleDownEntry> ScaleDownFunctions()
{
    return kEntries;
}

std::optional<int> FindScaleDown(std::string_view Name)
{
    for (int i = 0; i < kScaleDownFunctionCount; ++i)
        if (kEntries[std::size_t(i)].Name == Name)
            return i;
    return std::nullopt;
}

std::optional<TScaleDownEntry> FindScaleDownEntry(std::string_view Name)
{
    if (const auto index = FindScaleDown(Name))
        return kEntries[std::size_t(*index)];
    return std::nullopt;
}

void SelectScaleDown(int ItemIndex)
{
    if (ItemIndex < 0 || ItemIndex >= kScaleDownFunctionCount)
        throw Exception(kInvalidFunctionNumber);
    SelectedScaleDown = kEntries[std::size_t(ItemIndex)].Function;
}

void SelectScaleDown(const TScaleDownEntry& Entry)
{
    SelectedScaleDown = Entry.Function;
}

char AlignmentTag(TScaleDownFunction Function)
{
    const std::string address = convert::IntToHex(reinterpret_cast<std::uintptr_t>(Function), 8);
    return address.back();
}
