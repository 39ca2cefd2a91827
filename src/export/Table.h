#pragma once

// The tabular formats: a result that is a table becomes a TTable, which CSV and Markdown each
// render in their own way. A new tabular format renders a TTable; a new column goes into the
// table builders here and reaches every tabular format at once.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "export/Results.h"

// The decimals of a text column; and of a numeric column that holds figures of any magnitude
// (p-values): the shortest text that reads back as the same number.
inline constexpr int kTextColumn = -1;
inline constexpr int kShortestDigits = -2;

struct TTableColumn {
    std::string Name;               // CSV header: lower case, no spaces
    std::string Title;              // Markdown header
    int Digits = kTextColumn;       // a numeric column's decimals in CSV, or kShortestDigits
    int ShownDigits = kTextColumn;  // and in Markdown, which people read
};

struct TTableCell {
    std::optional<double> Number;  // in a numeric column; none leaves the cell empty
    std::string Text;              // in a text column
};

struct TTable {
    std::vector<TTableColumn> Columns;
    std::vector<std::vector<TTableCell>> Rows;
};

// The table of a result that is one: plain bench and bench --runs, one row per implementation
// and bitmap ("all" for a whole run, whose times are a run's; a bitmap's are a call's): name,
// tag, bitmap, runs, min, median, max in ms, ratio to the baseline with its interval, verdict,
// ns per source pixel with its interval, GB/s of source read, and the multiple of the read limit
// (also net of the fixed cost); and compare. None for a result that is no table (list, scale,
// validation).
std::optional<TTable> TableOf(const TResult& Result);

// RFC 4180: a header row, one record per row, fields with a comma, a double quote, a carriage
// return or a line feed quoted with the quotes doubled; numbers with a full stop.
void WriteCsv(const TTable& Table, std::ostream& Out);
std::string CsvField(std::string_view Text);

// A pipe table: header, the alignment row (numbers to the right), one line per row; in texts
// the characters Markdown would read as markup are escaped with a backslash, line breaks
// become spaces and other control characters read as EscapeForTerminal writes them.
void WriteMarkdown(const TTable& Table, std::ostream& Out);
std::string MarkdownText(std::string_view Text);
