#include "Report.h"

#include "Exception.h"

// Placeholder until the report model is written.
std::string MakeReportLine(std::string_view FunctionName, char AlignmentTag, std::string_view Outcome)
{
    return std::string(FunctionName) + '\t' + AlignmentTag + '\t' + std::string(Outcome);
}
void TReportLines::Add(std::string Line) { lines_.push_back(std::move(Line)); Changed(); }
const std::string& TReportLines::Strings(int Index) const { return lines_[std::size_t(Index)]; }
void TReportLines::Exchange(int, int) {}
void TReportLines::Delete(int) {}
void TReportLines::Clear() { lines_.clear(); Changed(); }
std::string TReportLines::Text() const { return {}; }
void TReportLines::SaveToFile(const std::string&) const { throw EInOutError("not implemented yet"); }
void TReportLines::Changed() const { if (onChange_) onChange_(); }
