#pragma once

// One exporter per output format, behind one small interface: it renders a finished result
// (Results.h) onto a stream. Text is what people read in a terminal, JSON what scripts read
// (and what `compare` reads back), CSV and Markdown the table of a result that is one.
//
// A new format: its value in TFormat; a class that implements TExporter in a file of its own
// (a tabular one renders the TTable of Table.h, as TableExporters.cpp does) with its factory in
// Exporters.h; its name, file extension and whether it holds only tables in Exporter.cpp.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "export/Results.h"

enum class TFormat { Text, Json, Csv, Markdown };

class TExporter {
public:
    virtual ~TExporter() = default;
    // Renders Result onto Out. Raises std::invalid_argument for a result the format does not
    // have (FormatSupports says so beforehand).
    virtual void Write(const TResult& Result, std::ostream& Out) const = 0;
};

std::unique_ptr<TExporter> MakeExporter(TFormat Format);

// Text and JSON have every result; CSV and Markdown the tables: bench (plain and --runs) and
// compare.
bool FormatSupports(TFormat Format, TResultKind Kind);

// "text", "json", "csv", "markdown".
std::string_view FormatName(TFormat Format);
std::optional<TFormat> FormatNamed(std::string_view Name);
// The format a file name's extension picks: .txt, .json, .csv, .md; none for any other.
std::optional<TFormat> FormatOfFileName(std::string_view Path);

// Result in Format as one string, for a file or for standard output.
std::string Render(TFormat Format, const TResult& Result);
