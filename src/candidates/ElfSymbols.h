#pragma once

// The symbols a shared library defines, read from its file, to say what a library that lacks the
// entry function has in its place: the entry under a C++ name (a source compiled as C++ without
// the header's extern "C"), the entry hidden from the loader (static, or hidden by a visibility
// flag), or a name one typo away. The file comes from the user and is read as a claim: nothing
// outside its bytes is read, whatever its headers say.

#include <string>
#include <string_view>
#include <vector>

struct TElfSymbol {
    std::string Name;
    // In the dynamic symbol table, defined, global or weak and visible: what dlsym finds.
    bool Exported = false;
    bool Function = false;
};

// The defined symbols of the 64-bit little-endian ELF file Image, from its dynamic symbol table
// and, where the file was not stripped, its full one; none for anything else.
std::vector<TElfSymbol> ReadElfSymbols(std::string_view Image);

// Why the loader found no entry function in a library with these symbols: "has no function
// scaledown_candidate_entry", followed by what it has instead where something comes close
// (", only the C++ function scaledown_candidate_entry() (symbol _Z25scaledown_candidate_entryv):
// compiled as C++ without the header's extern "C"?").
std::string DescribeMissingEntry(const std::vector<TElfSymbol>& Symbols);
