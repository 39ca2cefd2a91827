#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "candidates/ElfSymbols.h"
#include "support/Random.h"

namespace {

std::string ContentOf(const char* File)
{
    std::ifstream file(File, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

}  // namespace

// What a library without the entry function has in its place, read from the built fixtures.
TEST(ElfSymbols, AMissingEntryIsExplainedByWhatTheLibraryHasInstead)
{
    const struct {
        const char* File;
        const char* Reason;
    } cases[] = {
        {FIXTURE_CPP_ENTRY,
         "has no function scaledown_candidate_entry, only the C++ function scaledown_candidate_entry() (symbol "
         "_Z25scaledown_candidate_entryv): compiled as C++ without the header's extern \"C\"?"},
        {FIXTURE_HIDDEN_ENTRY,
         "has no function scaledown_candidate_entry that the loader can see: it defines one, but hidden (declared "
         "static, or compiled with -fvisibility=hidden without the header's declaration?)"},
        {FIXTURE_TYPO_ENTRY,
         "has no function scaledown_candidate_entry, but one named scaledown_candidate_entyr: a typo?"},
        {FIXTURE_NO_ENTRY, "has no function scaledown_candidate_entry"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.File);
        EXPECT_EQ(DescribeMissingEntry(ReadElfSymbols(ContentOf(c.File))), c.Reason);
    }
}

TEST(ElfSymbols, TheEntryOfACorrectLibraryIsExported)
{
    bool found = false;
    for (const TElfSymbol& symbol : ReadElfSymbols(ContentOf(FIXTURE_CORRECT)))
        if (symbol.Name == "scaledown_candidate_entry" && symbol.Exported && symbol.Function)
            found = true;
    EXPECT_TRUE(found);
}

// The file is the user's: cut short or with any byte changed, it is read without a fault (the
// sanitizer build checks that no read leaves it) and gives at most some symbols.
TEST(ElfSymbols, ABrokenFileIsReadWithoutReadingPastIt)
{
    const std::string library = ContentOf(FIXTURE_TYPO_ENTRY);
    ASSERT_GT(library.size(), 4096u);
    for (std::size_t size = 0; size < library.size(); size += 97)
        ReadElfSymbols(std::string_view(library).substr(0, size));
    TTestRandom random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string broken = library;
        // The headers and section tables are where a lie sends a reader astray.
        for (int change = 0; change < 4; ++change) {
            const std::size_t at = round % 2 == 0 ? random.Index(64) : random.Index(broken.size());
            broken[at] = char(RandomByte(random));
        }
        DescribeMissingEntry(ReadElfSymbols(broken));
    }
    EXPECT_TRUE(ReadElfSymbols("not a library").empty());
}
