/*
 * Checks, by tables of input and expected text, how a string is written for a terminal and how a
 * word is quoted for a shell. Each row of the first table runs as a test of its own, named from
 * its description. The second table is walked by a loop inside one test, which prints the word of
 * a failing row.
 */
#include "text/Escape.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

struct TEscapeCase {
    // Becomes the test's name, so two rows must still differ once everything but letters and
    // digits is an underscore.
    const char* Description;
    // A std::string, so that the NUL row can give its length of 3 and keep the b.
    std::string Input;
    std::string Expected;
};

class EscapeForTerminalTest : public testing::TestWithParam<TEscapeCase> {};

TEST_P(EscapeForTerminalTest, ShowsTheTextWithoutDrivingTheTerminal)
{
    EXPECT_EQ(EscapeForTerminal(GetParam().Input), GetParam().Expected);
}

// A \x escape takes every hex digit that follows, so literals are split before 2J and the e after
// \x9F is written \x65.
INSTANTIATE_TEST_SUITE_P(
    Cases, EscapeForTerminalTest,
    testing::Values(TEscapeCase{"plain ASCII passes", "ScaleDownJVXPas1 a\\b", "ScaleDownJVXPas1 a\\b"},
                    TEscapeCase{"line breaks and tabs in short form", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
                    TEscapeCase{"escape sequence that sets the title", "\x1B]0;owned\x07", "\\x1B]0;owned\\x07"},
                    TEscapeCase{"DEL", std::string("x\x7Fy"), "x\\x7Fy"},
                    TEscapeCase{"NUL inside the text", std::string("a\0b", 3), "a\\x00b"},
                    TEscapeCase{"valid UTF-8 passes", "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80",
                                "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x82\xAC \xF0\x9F\x98\x80"},
                    TEscapeCase{"C1 control as a raw byte",
                                "a\x9B"
                                "2J",
                                "a\\x9B2J"},
                    TEscapeCase{"C1 control in UTF-8 shows both bytes",
                                "a\xC2\x9B"
                                "2J",
                                "a\\xC2\\x9B2J"},
                    TEscapeCase{"invalid byte, then a valid character", "in\xFF\xC3\xA9.png", "in\\xFF\xC3\xA9.png"},
                    TEscapeCase{"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
                    TEscapeCase{"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                    TEscapeCase{"sequence cut short at the end", "ok\xE2\x82", "ok\\xE2\\x82"},
                    TEscapeCase{"above U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"}),
    [](const testing::TestParamInfo<TEscapeCase>& Info) {
        std::string name;
        // GoogleTest wants names of letters, digits and underscores: "C1 control as a raw byte"
        // gives C1_control_as_a_raw_byte. The cast is needed because isalnum is undefined for most
        // negative char values.
        for (const char c : std::string(Info.param.Description))
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

// A word of a command the user is told to run means itself to the shell.
TEST(ShellWord, LeavesPlainWordsAndQuotesTheRest)
{
    // Nothing can be escaped inside single quotes, so it's closes them, adds \' and opens them
    // again.
    struct TRow {
        const char* Word;
        const char* Expected;
    } rows[] = {
        {"ScaleDownJVXPas1", "ScaleDownJVXPas1"},
        {"build/x_1.so", "build/x_1.so"},
        {"./build/mine.so", "./build/mine.so"},
        {"", "''"},
        {"my file.so", "'my file.so'"},
        {"it's", "'it'\\''s'"},
        {"$HOME", "'$HOME'"},
        {"$(rm -rf ~).so", "'$(rm -rf ~).so'"},
        {"a;b", "'a;b'"},
        {"two\nlines.so", "$'two\\nlines.so'"},
        {"it's\x1b[0m.so", "$'it\\'s\\x1B[0m.so'"},
    };
    for (const TRow& row : rows) EXPECT_EQ(ShellWord(row.Word), row.Expected) << row.Word;
}

}  // namespace
