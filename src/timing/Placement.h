#pragma once

// Code placement: how much an implementation's time moves when only where its code lies changes.
// Its alignment variants (the same code at four entry offsets, NAMEa to NAMEd) measure it: the
// ratio of the slowest variant to the fastest, timed in the same rounds, is what placement alone
// makes of that implementation, and its interval says how far that reaches. The eleven have
// their variants built in; a candidate has them when four libraries built with the header's
// offset macro, named NAMEa to NAMEd, are loaded.

#include <optional>
#include <string>
#include <string_view>

// The implementation Name is an alignment variant of: one of the eleven (ScaleDownJVXPas10 for
// ScaleDownJVXPas10c), or NAME for a candidate NAMEa to NAMEd when all four are loaded. Nothing
// for any other name.
std::optional<std::string> VariantFamilyOf(std::string_view Name);

// The implementation whose variants would measure Name's placement: its family for a variant,
// Name itself for one of the eleven or a candidate whose four variants are loaded, else nothing.
std::optional<std::string> PlacementFamilyOf(std::string_view Name);
