/*
 * Turns a result into a grid of cells and writes that grid as CSV or as a Markdown pipe table.
 * TableOf picks a builder by the type the variant holds, and the builder appends rows cell by
 * cell. The writers walk the columns and read row[i] with no bounds check, so a row must hold one
 * cell per column, in column order. Builders store numbers without rounding them to the column's
 * decimals; CellText does that at write time, with the CSV or the Markdown digits. A number that
 * is not known stays an empty optional and comes out as an empty field.
 */
#include "export/Table.h"

#include <algorithm>
#include <type_traits>

#include "benchmark/Benchmark.h"
#include "statistics/Descriptive.h"
#include "text/Escape.h"
#include "text/Format.h"
#include "timing/TimingAnalysis.h"

namespace {

// The bitmap of a whole run's row: all of the workload's bitmaps, each called twice.
constexpr const char* kWholeRunBitmap = "all";

// Shared by BenchTable and BenchRunsTable, so a change here must be matched in both and in
// ItemRow. A row is built in this order: four leading cells, three times, four cells of ratio and
// floor, the verdict, then six cells of rates and limits, 18 in all.
std::vector<TTableColumn> ImplementationColumns()
{
    // The two figures after the title are the decimals in CSV and in Markdown; an entry without
    // them keeps the default and is a text column. A median of 1.23456 is written with six
    // decimals as 1.234560 in CSV and with three as 1.235 in Markdown.
    return {
        {"name", "name"},
        {"tag", "tag"},
        {"bitmap", "bitmap"},
        {"runs", "runs", 0, 0},
        {"min_ms", "min ms", 6, 3},
        {"median_ms", "median ms", 6, 3},
        {"max_ms", "max ms", 6, 3},
        {"ratio", "ratio", 6, 3},
        {"ratio_low", "95 % low", 6, 3},
        {"ratio_high", "95 % high", 6, 3},
        {"floor_percent", "floor %", 4, 1},
        {"verdict", "verdict"},
        {"ns_per_pixel", "ns/px", 4, 3},
        {"ns_per_pixel_low", "ns/px low", 4, 3},
        {"ns_per_pixel_high", "ns/px high", 4, 3},
        {"gb_per_s", "GB/s", 3, 1},
        {"x_limit", "x limit", 3, 2},
        {"net_x_limit", "x limit net", 3, 2},
    };
}

// Minimum, median and maximum of Statistics in milliseconds (over Per: a call's of an item's
// interval), then the ratio to the baseline with its interval and floor, or 1 for the baseline.
void AppendTimesAndRatio(std::vector<TTableCell>& Row, const std::optional<TRunStatistics>& Statistics, double Per,
                         const std::optional<statistics::TPairedRatio>& Ratio, bool IsBaseline)
{
    // Whatever is known, this part adds three cells and the next one four, so that the verdict
    // pushed by the caller lands in its own column. Per divides the interval down to one call: 10
    // ms with Per at 2 gives 5 ms.
    if (Statistics) {
        Row.push_back({Statistics->MinMs / Per, {}});
        Row.push_back({Statistics->MedianMs / Per, {}});
        Row.push_back({Statistics->MaxMs / Per, {}});
    } else {
        Row.insert(Row.end(), 3, TTableCell{std::nullopt, {}});
    }
    // A ratio that exists wins over IsBaseline; the fixed 1 below is for a baseline that carries
    // no ratio of its own.
    if (Ratio) {
        Row.push_back({Ratio->Ratio.Value, {}});
        Row.push_back({Ratio->Ratio.Interval.Low, {}});
        Row.push_back({Ratio->Ratio.Interval.High, {}});
        Row.push_back({Ratio->FloorPercent(), {}});
    } else if (IsBaseline) {
        // Ratio, low and high are all 1 for the baseline, while the floor stays empty, as no
        // interval was estimated.
        Row.insert(Row.end(), 3, TTableCell{1.0, {}});
        Row.push_back({std::nullopt, {}});
    } else {
        Row.insert(Row.end(), 4, TTableCell{std::nullopt, {}});
    }
}

// The columns after the verdict, none of them known.
void AppendNoRates(std::vector<TTableCell>& Row)
{
    // Six cells: ns/px with its two bounds, GB/s and the two limits. The figure must follow the
    // columns after the verdict in ImplementationColumns.
    Row.insert(Row.end(), 6, TTableCell{std::nullopt, {}});
}

// The number stays unset. CellText reads either the text or the number, by the column and not by
// the cell, so a text cell placed under a numeric column would come out empty.
TTableCell TextCell(std::string Text)
{
    return {std::nullopt, std::move(Text)};
}

// Takes a plain double as well as an optional one; an empty optional makes an empty field and not
// a zero.
TTableCell NumberCell(std::optional<double> Number)
{
    return {Number, {}};
}

double Milliseconds(double Score)
{
    return ScoreToMilliseconds(Score);
}

// The runs of plain bench: what its report holds, rounded as the report rounds its scores.
TTable BenchTable(const TBenchResult& Result)
{
    TTable table{ImplementationColumns(), {}};
    const std::vector<TTimingResult> results = TimingResultsOfReport(Result.Report);
    // Smallest median of the results that have scores, still unset when none has. The loop below
    // dereferences it only for a result with scores, and such a result has already set it here.
    std::optional<double> fastest;
    for (const auto& result : results)
        if (!result.Scores.empty()) {
            const double median = statistics::Median(result.Scores);
            fastest = fastest ? std::min(*fastest, median) : median;
        }
    for (const auto& result : results) {
        std::vector<TTableCell> row{TextCell(result.Name), TextCell(std::string(1, result.Tag)),
                                    TextCell(kWholeRunBitmap), NumberCell(double(result.Scores.size()))};
        // Without scores there is no minimum, median, maximum or ratio, hence four empty cells.
        // The branch also keeps the other one from dereferencing the end iterator that
        // minmax_element gives for an empty range.
        if (result.Scores.empty()) {
            row.insert(row.end(), 4, NumberCell(std::nullopt));
        } else {
            const auto [low, high] = std::minmax_element(result.Scores.begin(), result.Scores.end());
            const double median = statistics::Median(result.Scores);
            row.push_back(NumberCell(Milliseconds(*low)));
            row.push_back(NumberCell(Milliseconds(median)));
            row.push_back(NumberCell(Milliseconds(*high)));
            // The ratio is taken on the scores themselves, before the conversion to milliseconds:
            // medians of 300 and 200 with 200 the fastest give 1.5. A fastest median of 0 leaves
            // the cell empty instead of dividing by it.
            row.push_back(NumberCell(*fastest > 0 ? std::optional<double>(median / *fastest) : std::nullopt));
        }
        // One run each has no interval: the ratio of two single runs is all there is.
        row.insert(row.end(), 3, NumberCell(std::nullopt));
        // An error outranks the baseline mark. Comparing doubles for equality works because the
        // median is computed again from the same scores that set fastest; results that tie for the
        // fastest median are all marked as baseline.
        std::string verdict;
        if (!result.Error.empty())
            verdict = "failed";
        else if (!result.Scores.empty() && statistics::Median(result.Scores) == *fastest)
            verdict = "baseline";
        row.push_back(TextCell(verdict));
        AppendNoRates(row);
        table.Rows.push_back(std::move(row));
    }
    return table;
}

// The checks run in order of precedence: an error, then the baseline, then a missing ratio, which
// gives an empty verdict. At most one placement remark is added, and PlacementOf decides before
// WithinPlacementSpread does.
std::string VerdictOf(const TImplementationSummary& Implementation)
{
    if (!Implementation.Error.empty())
        return "failed";
    if (Implementation.IsBaseline)
        return "baseline";
    if (!Implementation.Ratio)
        return {};
    std::string verdict = statistics::VerdictText(Implementation.Ratio->Verdict);
    if (!Implementation.PlacementOf.empty())
        verdict += ", code placement";
    else if (Implementation.WithinPlacementSpread)
        verdict += ", within code-placement spread";
    return verdict;
}

// Guards the division by a time in the whole-run rate. Zero, negative values and NaN all fail the
// comparison and give no value.
std::optional<double> Positive(double Value)
{
    return Value > 0 ? std::optional<double>(Value) : std::nullopt;
}

// Each bitmap of an implementation in rounds of its own: a call's times, its ratio to the
// baseline's same bitmap, its cost per source pixel with its interval, its rate and its multiple
// of the read limit.
std::vector<TTableCell> ItemRow(const TImplementationSummary& Implementation, std::size_t Index,
                                const TWorkloadItemFacts& Facts)
{
    // Index must be below the size of Items; BenchRunsTable checks that before it calls.
    const TItemSummary& item = Implementation.Items[Index];
    std::vector<TTableCell> row{TextCell(Implementation.Name), TextCell(std::string(1, Implementation.Tag)),
                                TextCell(Facts.Label()), NumberCell(double(item.AllScores().size()))};
    // An item with an error passes no statistics, and its baseline flag is dropped too, so a
    // baseline that failed on this bitmap is not shown with a ratio of 1. The statistics are those
    // of a timed interval, which kCallsPerItem brings down to one call.
    AppendTimesAndRatio(row, item.Error.empty() ? item.Statistics : std::nullopt, kCallsPerItem, item.Ratio,
                        Implementation.IsBaseline && item.Error.empty());
    // Unlike a whole run's row, which says just "failed", this one carries the error text and
    // tells a refused bitmap from a failed one.
    std::string verdict;
    if (!item.Error.empty())
        verdict = (Implementation.RefusedItem(Index) ? "refused: " : "failed: ") + item.Error;
    else if (Implementation.IsBaseline)
        verdict = "baseline";
    else if (item.Ratio)
        verdict = statistics::VerdictText(item.Ratio->Verdict);
    row.push_back(TextCell(verdict));
    // The cost per pixel and the rate come from this one score, so an error empties both. The
    // bounds of the cost depend on item.Time alone.
    const std::optional<double> typical = item.Error.empty() ? item.TypicalScore() : std::nullopt;
    row.push_back(NumberCell(typical ? std::optional<double>(NanosecondsPerPixel(*typical, Facts)) : std::nullopt));
    row.push_back(NumberCell(item.Time ? std::optional<double>(NanosecondsPerPixel(item.Time->Interval.Low, Facts))
                                       : std::nullopt));
    row.push_back(NumberCell(item.Time ? std::optional<double>(NanosecondsPerPixel(item.Time->Interval.High, Facts))
                                       : std::nullopt));
    row.push_back(NumberCell(typical ? GigabytesPerSecond(*typical, Facts) : std::nullopt));
    row.push_back(NumberCell(item.XLimit));
    row.push_back(NumberCell(item.NetXLimit));
    return row;
}

// Whole-run rows come first, in the order of the summary, then the bitmaps one after the other
// with each implementation's row inside. An implementation with fewer items than the result has no
// row for the bitmaps it lacks.
TTable BenchRunsTable(const TBenchRunsResult& Result)
{
    TTable table{ImplementationColumns(), {}};
    // Pixels of one whole run, repeated calls included: bitmaps of 1,000,000 and 500,000 pixels
    // called twice each make 3,000,000. It must count the same calls that the run's time covers,
    // or the cost per pixel is off by that factor.
    std::int64_t pixels = 0;
    for (const auto& item : Result.Items) pixels += item.Pixels() * kCallsPerItem;
    for (const auto& implementation : Result.Analysis.Summary.Implementations) {
        if (Result.Workload == TWorkloadKind::Sweep)
            break;  // a sweep has no whole run: its rows are the factors'
        std::vector<TTableCell> row{TextCell(implementation.Name), TextCell(std::string(1, implementation.Tag)),
                                    TextCell(kWholeRunBitmap), NumberCell(double(implementation.AllScores().size()))};
        // Per is 1 because these times stand for the whole run and are not shared out among its
        // calls.
        AppendTimesAndRatio(row, implementation.Statistics, 1.0, implementation.Ratio, implementation.IsBaseline);
        row.push_back(TextCell(VerdictOf(implementation)));
        if (implementation.Statistics && pixels > 0) {
            const double ms = implementation.Statistics->MedianMs;
            // Milliseconds times 1e6 are nanoseconds: 3 ms over 3,000,000 pixels is 1 ns per
            // pixel.
            row.push_back(NumberCell(ms * 1e6 / double(pixels)));
            // A whole run has no interval for its cost per pixel, so the low and high columns stay
            // empty.
            row.insert(row.end(), 2, NumberCell(std::nullopt));
            // Counts four bytes per pixel and 1e9 bytes per GB: 3,000,000 pixels are 12,000,000
            // bytes, and in 3 ms that is 4 GB/s.
            row.push_back(NumberCell(Positive(ms) ? std::optional<double>(double(pixels) * 4 / (ms / 1000.0) / 1e9)
                                                  : std::nullopt));
        } else {
            // Four cells and not the six of AppendNoRates, because both limits are appended after
            // either branch.
            row.insert(row.end(), 4, NumberCell(std::nullopt));
        }
        row.push_back(NumberCell(implementation.XLimit));
        row.push_back(NumberCell(implementation.NetXLimit));
        table.Rows.push_back(std::move(row));
    }
    // Then one row per implementation and bitmap.
    for (std::size_t item = 0; item < Result.Items.size(); ++item)
        for (const auto& implementation : Result.Analysis.Summary.Implementations)
            if (item < implementation.Items.size())
                table.Rows.push_back(ItemRow(implementation, item, Result.Items[item]));
    return table;
}

TTable CompareTable(const TCompareResult& Result)
{
    // The row initialiser in the loop below repeats this order by position; a column added here
    // needs its cell at the same place there. The p-value has no fixed decimals, since a very
    // small one would be rounded to zero.
    TTable table{{
                     {"name", "name"},
                     {"tag", "tag"},
                     {"old_runs", "old runs", 0, 0},
                     {"new_runs", "new runs", 0, 0},
                     {"old_median_ms", "old median ms", 6, 3},
                     {"new_median_ms", "new median ms", 6, 3},
                     {"change_percent", "change %", 4, 1},
                     {"change_low_percent", "95 % low %", 4, 1},
                     {"change_high_percent", "95 % high %", 4, 1},
                     {"p_value", "p", kShortestDigits, kShortestDigits},
                     {"process_change_low_percent", "processes 95 % low %", 4, 1},
                     {"process_change_high_percent", "processes 95 % high %", 4, 1},
                     {"paired_change_percent", "paired %", 4, 1},
                     {"paired_low_percent", "paired low %", 4, 1},
                     {"paired_high_percent", "paired high %", 4, 1},
                     {"floor_percent", "floor %", 4, 1},
                     {"verdict", "verdict"},
                 },
                 {}};
    for (const auto& implementation : Result.Comparison.Compared) {
        const statistics::TChange& change = implementation.Change;
        // Turns a ratio into a change in per cent: 1.05 gives 5 and 0.9 gives -10. The calls below
        // still test ProcessRatio themselves, because their argument is evaluated before this
        // function can decide to drop it; the 0 they pass instead is never shown.
        const auto processPercent = [&](double Ratio) {
            return change.ProcessRatio ? std::optional<double>((Ratio - 1.0) * 100.0) : std::nullopt;
        };
        // Paired can be present while one side has no processes. The paired figures are then left
        // empty, but the verdict is still taken from Paired.
        const bool paired =
            implementation.Paired && implementation.Paired->OldProcesses > 0 && implementation.Paired->NewProcesses > 0;
        const auto pairedPercent = [&](double Ratio) {
            return paired ? std::optional<double>((Ratio - 1.0) * 100.0) : std::nullopt;
        };
        std::string verdict = implementation.IsBaseline ? "baseline"
                              : implementation.Paired   ? statistics::VerdictText(implementation.Paired->Verdict)
                                                        : "no baseline";
        table.Rows.push_back({
            TextCell(implementation.Name),
            TextCell(std::string(1, implementation.Tag)),
            NumberCell(double(implementation.OldRuns)),
            NumberCell(double(implementation.NewRuns)),
            NumberCell(change.OldMedian),
            NumberCell(change.NewMedian),
            NumberCell(change.ChangePercent()),
            NumberCell(change.ChangePercentInterval().Low),
            NumberCell(change.ChangePercentInterval().High),
            NumberCell(change.Test.PValue),
            NumberCell(processPercent(change.ProcessRatio ? change.ProcessRatio->Interval.Low : 0)),
            NumberCell(processPercent(change.ProcessRatio ? change.ProcessRatio->Interval.High : 0)),
            NumberCell(pairedPercent(paired ? implementation.Paired->Change.Value : 0)),
            NumberCell(pairedPercent(paired ? implementation.Paired->Change.Interval.Low : 0)),
            NumberCell(pairedPercent(paired ? implementation.Paired->Change.Interval.High : 0)),
            NumberCell(paired ? std::optional<double>(implementation.Paired->FloorPercent()) : std::nullopt),
            TextCell(verdict),
        });
    }
    return table;
}

// Digits alone decides, so a numeric column needs it set even if just the Markdown decimals
// matter.
bool IsTextColumn(const TTableColumn& Column)
{
    return Column.Digits == kTextColumn;
}

// Digits comes as an argument of its own because CSV passes Column.Digits and Markdown
// Column.ShownDigits, while the kind of column is the same for both.
std::string CellText(const TTableColumn& Column, const TTableCell& Cell, int Digits)
{
    if (IsTextColumn(Column))
        return Cell.Text;
    if (!Cell.Number)
        return {};
    return Digits == kShortestDigits ? FormatShortest(*Cell.Number) : FormatFixed(*Cell.Number, Digits);
}

}  // namespace

// The branch is chosen at compile time from the type held. A result type with no branch here still
// compiles and yields no table, which the CSV and Markdown exporters then turn into an exception.
std::optional<TTable> TableOf(const TResult& Result)
{
    return std::visit(
        [](const auto& Value) -> std::optional<TTable> {
            using T = std::decay_t<decltype(Value)>;
            if constexpr (std::is_same_v<T, TBenchResult>)
                return BenchTable(Value);
            else if constexpr (std::is_same_v<T, TBenchRunsResult>)
                return BenchRunsTable(Value);
            else if constexpr (std::is_same_v<T, TCompareResult>)
                return CompareTable(Value);
            else
                return std::nullopt;
        },
        Result);
}

// A field without any of the four characters is returned as it is. Otherwise it is wrapped in
// quotes and its own quotes are doubled: a"b,c becomes "a""b,c".
std::string CsvField(std::string_view Text)
{
    if (Text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(Text);
    std::string quoted = "\"";
    for (const char c : Text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

void WriteCsv(const TTable& Table, std::ostream& Out)
{
    // The comma goes before every field but the first, so no line ends in one.
    for (std::size_t i = 0; i < Table.Columns.size(); ++i) Out << (i ? "," : "") << CsvField(Table.Columns[i].Name);
    Out << "\r\n";
    for (const auto& row : Table.Rows) {
        for (std::size_t i = 0; i < Table.Columns.size(); ++i)
            Out << (i ? "," : "") << CsvField(CellText(Table.Columns[i], row[i], Table.Columns[i].Digits));
        Out << "\r\n";
    }
}

std::string MarkdownText(std::string_view Text)
{
    std::string escaped;
    for (const char c : Text) {
        // A raw line break would end the table row. Each character is replaced on its own, so a
        // carriage return with a line feed leaves two spaces.
        if (c == '\n' || c == '\r') {
            escaped += ' ';
            continue;
        }
        // An unescaped pipe would open a new cell and shift the rest of the row: a|b is written as
        // a\|b. The backslash is in the set itself, so that one in the text is not read as an
        // escape.
        if (std::string_view("\\`*_[]<|").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    // A table is read in a terminal as often as it is rendered: what is left of the control
    // characters, and bytes that are no UTF-8, are shown as the terminal text shows them.
    return EscapeForTerminal(escaped);
}

void WriteMarkdown(const TTable& Table, std::ostream& Out)
{
    Out << "|";
    for (const auto& column : Table.Columns) Out << " " << MarkdownText(column.Title) << " |";
    Out << "\n|";
    // The colon marks the side a column is aligned to: left for texts, right for numbers.
    for (const auto& column : Table.Columns) Out << (IsTextColumn(column) ? " :--- |" : " ---: |");
    Out << "\n";
    for (const auto& row : Table.Rows) {
        Out << "|";
        for (std::size_t i = 0; i < Table.Columns.size(); ++i) {
            const TTableColumn& column = Table.Columns[i];
            const std::string text = CellText(column, row[i], column.ShownDigits);
            Out << " " << (IsTextColumn(column) ? MarkdownText(text) : text) << " |";
        }
        Out << "\n";
    }
}
