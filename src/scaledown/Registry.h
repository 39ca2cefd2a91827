#pragma once

// The implementations in list order, one list for both windows and the CLI, their alignment
// variants, and the selection that makes one of them SelectedScaleDown: the eleven this program
// is built with (the table in Implementations.h), then the candidates (implementations of the
// user's own, loaded from shared libraries at start-up).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "scaledown/Implementations.h"
#include "scaledown/ScaleDown.h"

struct TScaleDownEntry {
    std::string_view Name;
    TScaleDownFunction Function;
    // Where the code the alignment tag describes begins, when that is not Function itself: a
    // candidate is called through a trampoline of the host, but the tag must say where the
    // candidate's own scale function lies. 0 for the eleven.
    std::uintptr_t CodeAddress = 0;
    // The library a candidate came from, as the user named it or as found in the candidates
    // folder; empty for the eleven.
    std::string_view File = {};
    // The table's facts for the eleven and their alignment variants. A candidate is expected to
    // be exact and is held to the reference's behaviour at the edges.
    TExactness Exactness = TExactness::Exact;
    TEdgeBehaviour Edges = TEdgeBehaviour::AsReference;

    bool IsCandidate() const { return !File.empty(); }
};

// The eleven, which the program is built with, are the first kScaleDownFunctionCount items
// (Implementations.h); the list may hold candidates after them.

inline constexpr const char* kInvalidFunctionNumber = "Invalid Function Number";

// Index 0 "ScaleDownWQZPas1", 1 to 10 "ScaleDownJVXPas1" to "ScaleDownJVXPas10", then the
// candidates in the order they were added. The span is valid until the list next changes.
std::span<const TScaleDownEntry> ScaleDownFunctions();

// Appends a candidate after the eleven and the candidates before it. Entry's Name and File must
// stay valid while it is listed. The caller has checked the name (see the candidates loader).
void AddScaleDownCandidate(const TScaleDownEntry& Entry);
// Drops the candidate whose trampoline Function is from the list; the later ones move up by one.
void RemoveScaleDownCandidate(TScaleDownFunction Function);
// Drops every candidate from the list, leaving the eleven. For tests.
void RemoveScaleDownCandidates();

// The index of the implementation of that name (case-sensitive), or nothing.
std::optional<int> FindScaleDown(std::string_view Name);

// Any implementation this program knows by that name (case-sensitive), whether or not the
// windows' function list shows it (the alignment variants, say), or nothing. The CLI resolves
// the names it is given here.
std::optional<TScaleDownEntry> FindScaleDownEntry(std::string_view Name);

// Alignment variants: each of the eleven compiled four times more from the same source, each
// copy in a namespace of its own and with its entry point at another offset within a 64-byte
// block (0, 20, 40 and 60 bytes, so the four alignment tags read 0, 4, 8 and C). They compute
// what their implementation computes; only where their code lies differs, which is what the
// alignment spread measures. They are named after their implementation plus one of the letters
// below ("ScaleDownJVXPas10a" to "ScaleDownJVXPas10d") and are not in the function list.
inline constexpr int kAlignmentVariantCount = 4;
inline constexpr std::string_view kAlignmentVariantLetters = "abcd";

// The four variants of implementation Index (0 to kScaleDownFunctionCount - 1), in letter order.
// Raises Exception "Invalid Function Number" for any other index.
std::span<const TScaleDownEntry> AlignmentVariants(int Index);
// All of them, the four of each implementation together, in list order.
std::span<const TScaleDownEntry> AllAlignmentVariants();
// The list index of the implementation that Name is an alignment variant of, or nothing (also
// for the name of an implementation of the list itself).
std::optional<int> FindVariantImplementation(std::string_view Name);

// The entry whose Function this is (one of the list or an alignment variant), or nothing.
std::optional<TScaleDownEntry> FindScaleDownEntry(TScaleDownFunction Function);

// Assigns implementation ItemIndex to SelectedScaleDown. Any index outside the list raises
// Exception "Invalid Function Number" and leaves SelectedScaleDown as it was.
void SelectScaleDown(int ItemIndex);
// Assigns Entry's implementation to SelectedScaleDown: the selection for a list of the caller's
// own (an item of a console view, say), whose index the caller has checked.
void SelectScaleDown(const TScaleDownEntry& Entry);

// The last hexadecimal digit (0-9, A-F) of the address at which Function's code begins; for a
// candidate's trampoline, that of the candidate's own scale function.
char AlignmentTag(TScaleDownFunction Function);
char AlignmentTag(const TScaleDownEntry& Entry);
// Where Function's code begins within its 64-byte block: its address modulo 64 (for a
// candidate's trampoline, that of the candidate's own scale function).
int CodeBlockOffset(TScaleDownFunction Function);
