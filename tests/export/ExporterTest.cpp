/*
 * Checks how an export format is chosen and what each one can hold. A format is found from a file
 * name or from its own name, then asked which kinds of result it supports; the exporter made for
 * it has to give the same answer when it writes.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "export/Exporter.h"

namespace {

TEST(Exporter, TheExtensionOfAFileNamePicksItsFormat)
{
    struct TCase {
        const char* path;
        std::optional<TFormat> format;
    };
    // Just the last suffix counts, in either case: r.tar.json is Json and R.CSV is Csv. A dot in a
    // directory name, or one that opens the file name, starts no extension, so dir.csv/r and .csv
    // give nullopt.
    const TCase cases[] = {
        {"r.json", TFormat::Json},    {"dir.d/r.csv", TFormat::Csv}, {"r.md", TFormat::Markdown},
        {"r.txt", TFormat::Text},     {"R.CSV", TFormat::Csv},       {"r.tar.json", TFormat::Json},
        {"r.markdown", std::nullopt}, {"r.pdf", std::nullopt},       {"csv", std::nullopt},
        {".csv", std::nullopt},       {"dir.csv/r", std::nullopt},   {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(FormatOfFileName(c.path), c.format);
    }
}

TEST(Exporter, EveryFormatHasItsNameAndTheTablesOnlyTheTabularResults)
{
    for (const TFormat format : {TFormat::Text, TFormat::Json, TFormat::Csv, TFormat::Markdown})
        EXPECT_EQ(FormatNamed(FormatName(format)), format);
    // Unlike an extension, a format's name has to match in case.
    EXPECT_FALSE(FormatNamed("yaml"));
    EXPECT_FALSE(FormatNamed("JSON"));

    const TResultKind tables[] = {TResultKind::Bench, TResultKind::BenchRuns, TResultKind::Compare};
    const TResultKind others[] = {TResultKind::List, TResultKind::Scale, TResultKind::Validation,
                                  TResultKind::DeepValidation};
    for (const TFormat format : {TFormat::Csv, TFormat::Markdown}) {
        for (const TResultKind kind : tables) EXPECT_TRUE(FormatSupports(format, kind));
        for (const TResultKind kind : others) EXPECT_FALSE(FormatSupports(format, kind));
    }
    for (const TFormat format : {TFormat::Text, TFormat::Json}) {
        for (const TResultKind kind : tables) EXPECT_TRUE(FormatSupports(format, kind));
        for (const TResultKind kind : others) EXPECT_TRUE(FormatSupports(format, kind));
    }
    // What a format has not, its exporter refuses too.
    std::ostringstream out;
    // An empty list is enough: the kind alone makes the Csv exporter throw.
    EXPECT_THROW(MakeExporter(TFormat::Csv)->Write(TListResult{}, out), std::invalid_argument);
    EXPECT_EQ(KindOf(TCompareResult{}), TResultKind::Compare);
}

}  // namespace
