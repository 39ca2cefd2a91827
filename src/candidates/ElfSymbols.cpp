#include "candidates/ElfSymbols.h"

#include <cxxabi.h>
#include <elf.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>

#include <scaledown/candidate.h>

namespace {

constexpr std::string_view kEntry = SCALEDOWN_CANDIDATE_ENTRY_NAME;
// Names longer than this are no near miss of the entry's and not worth demangling.
constexpr std::size_t kLongestName = 1024;
// More symbols than any library has; a table that claims more is cut there.
constexpr std::uint64_t kMostSymbols = 1u << 20;
// At most this many names from one edit away and more: a typo changes a letter or two.
constexpr std::size_t kNearestDistance = 3;

// Copies a T from Image at Offset, or nothing when it does not lie wholly inside.
template <typename T>
std::optional<T> Read(std::string_view Image, std::uint64_t Offset)
{
    if (Offset > Image.size() || Image.size() - Offset < sizeof(T))
        return std::nullopt;
    T value;
    std::memcpy(&value, Image.data() + Offset, sizeof(T));
    return value;
}

// The NUL-terminated name at Offset of the string table Table, which must end inside it.
std::optional<std::string> NameAt(std::string_view Table, std::uint64_t Offset)
{
    if (Offset >= Table.size())
        return std::nullopt;
    const std::string_view rest = Table.substr(std::size_t(Offset));
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos || end == 0 || end > kLongestName)
        return std::nullopt;
    return std::string(rest.substr(0, end));
}

std::optional<std::string_view> SectionBytes(std::string_view Image, const Elf64_Shdr& Section)
{
    if (Section.sh_type == SHT_NOBITS || Section.sh_offset > Image.size() ||
        Image.size() - Section.sh_offset < Section.sh_size)
        return std::nullopt;
    return Image.substr(std::size_t(Section.sh_offset), std::size_t(Section.sh_size));
}

void ReadTable(std::string_view Image, const std::vector<Elf64_Shdr>& Sections, const Elf64_Shdr& Table,
               std::vector<TElfSymbol>& Symbols)
{
    if (Table.sh_entsize != sizeof(Elf64_Sym) || Table.sh_link >= Sections.size())
        return;
    const std::optional<std::string_view> entries = SectionBytes(Image, Table);
    const std::optional<std::string_view> names = SectionBytes(Image, Sections[Table.sh_link]);
    if (!entries || !names)
        return;
    const bool dynamic = Table.sh_type == SHT_DYNSYM;
    const std::uint64_t count = std::min<std::uint64_t>(entries->size() / sizeof(Elf64_Sym), kMostSymbols);
    for (std::uint64_t i = 1; i < count; ++i) {
        Elf64_Sym symbol;
        std::memcpy(&symbol, entries->data() + i * sizeof(Elf64_Sym), sizeof symbol);
        if (symbol.st_shndx == SHN_UNDEF)
            continue;
        const std::optional<std::string> name = NameAt(*names, symbol.st_name);
        if (!name)
            continue;
        const unsigned binding = ELF64_ST_BIND(symbol.st_info);
        const unsigned type = ELF64_ST_TYPE(symbol.st_info);
        const unsigned visibility = ELF64_ST_VISIBILITY(symbol.st_other);
        TElfSymbol found;
        found.Name = *name;
        found.Exported = dynamic && (binding == STB_GLOBAL || binding == STB_WEAK || binding == STB_GNU_UNIQUE) &&
                         (visibility == STV_DEFAULT || visibility == STV_PROTECTED);
        found.Function = type == STT_FUNC || type == STT_GNU_IFUNC;
        Symbols.push_back(std::move(found));
    }
}

// Edits (insertions, deletions, changes of one character) from A to B.
std::size_t EditDistance(std::string_view A, std::string_view B)
{
    std::vector<std::size_t> previous(B.size() + 1), current(B.size() + 1);
    for (std::size_t j = 0; j <= B.size(); ++j) previous[j] = j;
    for (std::size_t i = 1; i <= A.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= B.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (A[i - 1] != B[j - 1])});
        std::swap(previous, current);
    }
    return previous[B.size()];
}

// The readable form of a C++ name, or nothing for a name that is none.
std::optional<std::string> Demangled(const std::string& Name)
{
    if (Name.rfind("_Z", 0) != 0)
        return std::nullopt;
    int status = 0;
    const std::unique_ptr<char, decltype(&std::free)> readable(
        abi::__cxa_demangle(Name.c_str(), nullptr, nullptr, &status), &std::free);
    if (status != 0 || !readable)
        return std::nullopt;
    return std::string(readable.get());
}

// True for "scaledown_candidate_entry()" and "mine::scaledown_candidate_entry()": the function
// itself, in whatever namespace, with whatever parameters.
bool IsEntryInCpp(const std::string& Readable)
{
    const std::size_t parameters = Readable.find('(');
    if (parameters == std::string::npos || parameters < kEntry.size())
        return false;
    const std::string_view name = std::string_view(Readable).substr(0, parameters);
    return name.substr(name.size() - kEntry.size()) == kEntry &&
           (name.size() == kEntry.size() || name.substr(0, name.size() - kEntry.size()).ends_with("::"));
}

}  // namespace

std::vector<TElfSymbol> ReadElfSymbols(std::string_view Image)
{
    std::vector<TElfSymbol> symbols;
    const std::optional<Elf64_Ehdr> header = Read<Elf64_Ehdr>(Image, 0);
    if (!header || std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 || header->e_ident[EI_CLASS] != ELFCLASS64 ||
        header->e_ident[EI_DATA] != ELFDATA2LSB || header->e_shentsize != sizeof(Elf64_Shdr))
        return symbols;
    std::vector<Elf64_Shdr> sections;
    for (std::uint64_t i = 0; i < header->e_shnum; ++i) {
        const std::optional<Elf64_Shdr> section = Read<Elf64_Shdr>(Image, header->e_shoff + i * sizeof(Elf64_Shdr));
        if (!section)
            return symbols;
        sections.push_back(*section);
    }
    for (const Elf64_Shdr& section : sections)
        if (section.sh_type == SHT_DYNSYM || section.sh_type == SHT_SYMTAB)
            ReadTable(Image, sections, section, symbols);
    return symbols;
}

std::string DescribeMissingEntry(const std::vector<TElfSymbol>& Symbols)
{
    const std::string missing = "has no function " + std::string(kEntry);
    // The entry under its C++ name, the likeliest: a .cpp file with declarations of its own.
    const TElfSymbol* inCpp = nullptr;
    for (const TElfSymbol& symbol : Symbols)
        if (symbol.Function && (!inCpp || (symbol.Exported && !inCpp->Exported)))
            if (const std::optional<std::string> readable = Demangled(symbol.Name); readable && IsEntryInCpp(*readable))
                inCpp = &symbol;
    if (inCpp)
        return missing + ", only the C++ function " + *Demangled(inCpp->Name) + " (symbol " + inCpp->Name +
               "): compiled as C++ without the header's extern \"C\"?";
    for (const TElfSymbol& symbol : Symbols)
        if (symbol.Name == kEntry && !symbol.Exported)
            return missing +
                   " that the loader can see: it defines one, but hidden (declared static, or compiled "
                   "with -fvisibility=hidden without the header's declaration?)";
    // A near name: the closest function the library exports, else any it defines.
    const TElfSymbol* nearest = nullptr;
    std::size_t nearestDistance = kNearestDistance + 1;
    for (const TElfSymbol& symbol : Symbols) {
        if (!symbol.Function || symbol.Name.size() > kEntry.size() + kNearestDistance)
            continue;
        const std::size_t distance = EditDistance(symbol.Name, kEntry);
        if (distance < nearestDistance ||
            (distance == nearestDistance && nearest && symbol.Exported && !nearest->Exported)) {
            nearest = &symbol;
            nearestDistance = distance;
        }
    }
    if (nearest)
        return missing + ", but one named " + nearest->Name + ": a typo?";
    return missing;
}
