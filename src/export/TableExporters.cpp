// CSV and Markdown: the table of a result (Table.h), each in its own notation.

#include <stdexcept>

#include "export/Exporters.h"
#include "export/Table.h"

namespace {

// Throws when the result is no table. Both exporters call it as an argument of their writer, so
// the exception comes before anything reaches Out. Format opens the message, as in "CSV holds only
// tables".
TTable TableOrRefuse(const TResult& Result, const char* Format)
{
    std::optional<TTable> table = TableOf(Result);
    if (!table)
        throw std::invalid_argument(std::string(Format) + " holds only tables: bench and compare results");
    // Without the move, the table inside the optional would be copied on return.
    return std::move(*table);
}

class TCsvExporter : public TExporter {
public:
    void Write(const TResult& Result, std::ostream& Out) const override { WriteCsv(TableOrRefuse(Result, "CSV"), Out); }
};

class TMarkdownExporter : public TExporter {
public:
    void Write(const TResult& Result, std::ostream& Out) const override
    {
        WriteMarkdown(TableOrRefuse(Result, "Markdown"), Out);
    }
};

}  // namespace

std::unique_ptr<TExporter> MakeCsvExporter()
{
    return std::make_unique<TCsvExporter>();
}

std::unique_ptr<TExporter> MakeMarkdownExporter()
{
    return std::make_unique<TMarkdownExporter>();
}
