/*
 * Checks ShellWord against a table of words: plain ones stay bare, an empty or special one gets
 * single quotes, and one with control characters becomes $'...', where a quote is written \'
 * instead of '\''.
 */
#include <gtest/gtest.h>

#include "text/ShellWord.h"

namespace {

TEST(ShellWord, LeavesPlainWordsAndQuotesTheRest)
{
    struct TRow {
        const char* Word;
        const char* Expected;
    } rows[] = {
        {"ScaleDownJVXPas1", "ScaleDownJVXPas1"},
        {"./build/mine.so", "./build/mine.so"},
        {"", "''"},
        {"my candidate.so", "'my candidate.so'"},
        {"it's.so", "'it'\\''s.so'"},
        {"$(rm -rf ~).so", "'$(rm -rf ~).so'"},
        {"a;b", "'a;b'"},
        {"two\nlines.so", "$'two\\nlines.so'"},
        {"it's\x1b[0m.so", "$'it\\'s\\x1B[0m.so'"},
    };
    for (const TRow& row : rows) EXPECT_EQ(ShellWord(row.Word), row.Expected) << row.Word;
}

}  // namespace
