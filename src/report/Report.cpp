/*
 * Keeps the report as two parallel lists, line texts and their records, beside a running character
 * count held within a fixed capacity. Methods that alter the lines bring lists and count up to
 * date first and signal the change last, so the callback meets a finished state. Adding and
 * renaming test the capacity before they touch a line, so a refusal leaves the report as it was.
 * Saving joins the lines into one text and hands it to the file writer.
 */
#include "report/Report.h"

#include <cassert>

#include "fileio/FileWriter.h"
#include "platform/Exception.h"

namespace {

constexpr std::size_t kLineBreakCost = 2;  // CR LF, as the pane counts a line break
constexpr const char* kSaveFailurePrefix = "Cannot save the report to";

std::size_t CostOf(const std::string& Line)
{
    return Line.size() + kLineBreakCost;
}

}  // namespace

std::string MakeReportLine(std::string_view FunctionName, char AlignmentTag, std::string_view Outcome)
{
    std::string line(FunctionName);
    line += '\t';
    line += AlignmentTag;
    line += '\t';
    line += Outcome;
    return line;
}

void TReportLines::Add(std::string Line, TLineRecord Record)
{
    // A line may fill the capacity exactly: one of 14 characters costs 16 and still fits when
    // used_ is 65520.
    if (used_ + CostOf(Line) > kCapacity)
        throw Exception("RichEdit line insertion error");
    // Counted before the move below, after which Line no longer has a dependable length.
    used_ += CostOf(Line);
    lines_.push_back(std::move(Line));
    records_.push_back(Record);
    Changed();
}

const std::string& TReportLines::Strings(int Index) const
{
    CheckIndex(Index);
    return lines_[std::size_t(Index)];
}

const TLineRecord& TReportLines::Record(int Index) const
{
    CheckIndex(Index);
    return records_[std::size_t(Index)];
}

void TReportLines::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(lines_[std::size_t(Index1)], lines_[std::size_t(Index2)]);
    std::swap(records_[std::size_t(Index1)], records_[std::size_t(Index2)]);
    Changed();
}

void TReportLines::Arrange(const std::vector<int>& Order)
{
    // A permutation, which the callers build from the report's own indices.
    assert(Order.size() == lines_.size());
    std::vector<std::string> lines;
    std::vector<TLineRecord> records;
    lines.reserve(Order.size());
    records.reserve(Order.size());
    for (const int index : Order) {
        // Moving empties the source, so an index given twice would yield a line without its text.
        // The count stays valid because the same lines return in another order.
        lines.push_back(std::move(lines_[std::size_t(index)]));
        records.push_back(records_[std::size_t(index)]);
    }
    lines_ = std::move(lines);
    records_ = std::move(records);
    Changed();
}

int TReportLines::RenameLines(std::string_view Name, std::string_view NewName)
{
    const auto isNamed = [&](const std::string& Line) {
        // The length test keeps the index in range, and the TAB test stops Name "Move" from
        // matching a line of "Move2".
        return Line.size() > Name.size() && Line.compare(0, Name.size(), Name) == 0 && Line[Name.size()] == '\t';
    };
    std::size_t renamed = 0;
    for (const std::string& line : lines_)
        if (isNamed(line))
            ++renamed;
    if (renamed == 0)
        return 0;
    // Renaming three lines from "Move" to "Move~1" takes off 12 and adds 18.
    const std::size_t used = used_ - renamed * Name.size() + renamed * NewName.size();
    if (used > kCapacity)
        throw Exception("RichEdit line insertion error");
    for (std::string& line : lines_)
        if (isNamed(line))
            line.replace(0, Name.size(), NewName);
    used_ = used;
    Changed();
    return int(renamed);
}

void TReportLines::Delete(int Index)
{
    CheckIndex(Index);
    // The cost has to be read while the line still exists.
    used_ -= CostOf(lines_[std::size_t(Index)]);
    lines_.erase(lines_.begin() + Index);
    records_.erase(records_.begin() + Index);
    Changed();
}

void TReportLines::Clear()
{
    lines_.clear();
    records_.clear();
    used_ = 0;
    Changed();
}

std::string TReportLines::Text() const
{
    std::string text;
    // used_ is the exact length of the result, since each line's cost includes its CR LF.
    text.reserve(used_);
    for (const std::string& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TReportLines::SaveToFile(const std::string& Path) const
{
    fileio::SaveFile(Path, Text(), kSaveFailurePrefix);
}

void CheckReportSaveTarget(const std::string& Path)
{
    fileio::CheckSaveTarget(Path, kSaveFailurePrefix);
}

void TReportLines::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
}

void TReportLines::Changed() const
{
    // Calling an empty std::function would throw, so a report without a callback skips it.
    if (onChange_)
        onChange_();
}
