/*
 * Ties each output format to its name, file extension and the kinds of result it can hold, and
 * renders a result to a string. The lookups by format, by name and by extension walk one constant
 * table, while MakeExporter picks the class through a switch of its own, so a new format needs an
 * entry in both. Render does not ask FormatSupports itself: a caller that may hold a result the
 * format lacks asks first.
 */
#include "export/Exporter.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

#include "export/Exporters.h"

namespace {

struct TFormatFacts {
    TFormat Format;
    std::string_view Name;
    std::string_view Extension;
    bool TablesOnly;
};

constexpr TFormatFacts kFormats[] = {
    {TFormat::Text, "text", ".txt", false},
    {TFormat::Json, "json", ".json", false},
    {TFormat::Csv, "csv", ".csv", true},
    {TFormat::Markdown, "markdown", ".md", true},
};

const TFormatFacts& FactsOf(TFormat Format)
{
    for (const auto& facts : kFormats)
        if (facts.Format == Format)
            return facts;
    throw std::invalid_argument("an output format without its facts");
}

}  // namespace

TResultKind KindOf(const TResult& Result)
{
    // Relies on TResultKind listing its values in the order of the variant's alternatives;
    // reordering one without the other mislabels results.
    return static_cast<TResultKind>(Result.index());
}

int TDeepValidationResult::FailedCount() const
{
    return int(
        std::count_if(Outcomes.begin(), Outcomes.end(), [](const TDeepOutcome& Outcome) { return !Outcome.Passed; }));
}

std::unique_ptr<TExporter> MakeExporter(TFormat Format)
{
    switch (Format) {
        case TFormat::Text:
            return MakeTextExporter();
        case TFormat::Json:
            return MakeJsonExporter();
        case TFormat::Csv:
            return MakeCsvExporter();
        case TFormat::Markdown:
            return MakeMarkdownExporter();
    }
    throw std::invalid_argument("an output format without an exporter");
}

bool FormatSupports(TFormat Format, TResultKind Kind)
{
    if (!FactsOf(Format).TablesOnly)
        return true;
    return Kind == TResultKind::Bench || Kind == TResultKind::BenchRuns || Kind == TResultKind::Compare;
}

std::string_view FormatName(TFormat Format)
{
    return FactsOf(Format).Name;
}

std::optional<TFormat> FormatNamed(std::string_view Name)
{
    for (const auto& facts : kFormats)
        if (facts.Name == Name)
            return facts.Format;
    return std::nullopt;
}

std::optional<TFormat> FormatOfFileName(std::string_view Path)
{
    const std::size_t slash = Path.find_last_of('/');
    const std::string_view base = slash == std::string_view::npos ? Path : Path.substr(slash + 1);
    const std::size_t dot = base.find_last_of('.');
    // A dot at position 0 starts a hidden file's name, not an extension: ".json" gives none, while
    // "out/run.JSON" gives ".JSON", which matches once lowered.
    if (dot == std::string_view::npos || dot == 0)
        return std::nullopt;
    std::string extension(base.substr(dot));
    // std::tolower is undefined for negative values, which a plain char can hold, hence the cast.
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    for (const auto& facts : kFormats)
        if (facts.Extension == extension)
            return facts.Format;
    return std::nullopt;
}

std::string Render(TFormat Format, const TResult& Result)
{
    std::ostringstream out;
    MakeExporter(Format)->Write(Result, out);
    return std::move(out).str();
}
