#pragma once

// The eleven implementations in list order, one table for both windows and the CLI, and the
// selection that makes one of them SelectedScaleDown.

#include <optional>
#include <span>
#include <string_view>

#include "ScaleDown.h"

struct TScaleDownEntry {
    std::string_view Name;
    TScaleDownFunction Function;
};

inline constexpr int kScaleDownFunctionCount = 11;

inline constexpr const char* kInvalidFunctionNumber = "Invalid Function Number";

// Index 0 "ScaleDownWQZPas1", 1 to 10 "ScaleDownJVXPas1" to "ScaleDownJVXPas10".
std::span<const TScaleDownEntry> ScaleDownFunctions();

// The index of the implementation of that name (case-sensitive), or nothing.
std::optional<int> FindScaleDown(std::string_view Name);

// Any implementation this program knows by that name (case-sensitive), whether or not the
// windows' function list shows it, or nothing. The CLI resolves the names it is given here.
std::optional<TScaleDownEntry> FindScaleDownEntry(std::string_view Name);

// Assigns implementation ItemIndex to SelectedScaleDown. Any index outside 0-10 raises
// Exception "Invalid Function Number" and leaves SelectedScaleDown as it was.
void SelectScaleDown(int ItemIndex);
// Assigns Entry's implementation to SelectedScaleDown: the selection for a list of the caller's
// own (an item of a console view, say), whose index the caller has checked.
void SelectScaleDown(const TScaleDownEntry& Entry);

// The last hexadecimal digit (0-9, A-F) of the address at which Function's code begins.
char AlignmentTag(TScaleDownFunction Function);
