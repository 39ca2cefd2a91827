#pragma once

// The report: the only store of results. An ordered list of TAB-separated lines, with the
// capacity of the report pane and the saved text file.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Outcome texts of the four line shapes.
inline constexpr std::string_view kPassedOutcome = "Passed";
inline constexpr std::string_view kFailedOutcome = "Failed";
inline constexpr std::string_view kBenchmarkFailedOutcome = "Failed\t9999";

// name TAB tag TAB outcome.
std::string MakeReportLine(std::string_view FunctionName, char AlignmentTag, std::string_view Outcome);

// What a line carries beside its text, never shown or saved: for a benchmark run the exact score
// the timing gave (the line holds it rounded to a whole number), and for a run of Bench Test which
// Bench Test of the session it was and which of its rounds. It moves with its line through
// sorting and cleaning, and goes with it.
struct TLineRecord {
    std::optional<double> ExactScore;
    int BenchTest = 0;  // 1, 2, ... for the session's Bench Tests in turn; 0 for a run of no Bench Test
    int Round = -1;     // the implementation's run in that Bench Test: its first run is round 0
    int Run = -1;       // the run's place in that Bench Test's fixed order, 0 first
};

class TReportLines {
public:
    // The pane holds 64K characters, each line counting its characters plus two for its break.
    static constexpr std::size_t kCapacity = 64 * 1024;

    // Raises Exception "RichEdit line insertion error" when the line does not fit.
    void Add(std::string Line, TLineRecord Record = {});
    int Count() const { return int(lines_.size()); }
    // Line Index, without its break, and its record. Strings, Record, Exchange and Delete raise
    // Exception "List index out of bounds (<index>)" for an index outside 0 to Count() - 1.
    const std::string& Strings(int Index) const;
    const TLineRecord& Record(int Index) const;
    // Swaps two lines with their records.
    void Exchange(int Index1, int Index2);
    // Puts the lines in a new order: line i becomes the line that was at Order[i]. Order must
    // hold every index once (asserted); one change is signalled.
    void Arrange(const std::vector<int>& Order);
    // Gives every line whose function name (the text before its first TAB) is Name the name
    // NewName, each keeping the rest of its text, its place and its record; one change is
    // signalled when any line changed. Returns how many did. Raises Exception "RichEdit line
    // insertion error" and changes nothing when the renamed lines would not fit.
    int RenameLines(std::string_view Name, std::string_view NewName);
    // Removes a line; the later lines move up by one.
    void Delete(int Index);
    void Clear();

    // Every line followed by CR LF, the last included; "" for an empty report.
    std::string Text() const;

    // Writes Text() to Path through the program's file writer: an existing file is replaced
    // whole or, where a rename cannot keep it (several links, a folder the user may not write),
    // rewritten in place; a device or pipe is written into. Raises EInOutError "Cannot save the
    // report to "<Path>": <reason>" with the system's reason, naming the folder where it is at
    // fault.
    void SaveToFile(const std::string& Path) const;

    // Called after every change (the report pane redraws from it).
    void SetOnChange(std::function<void()> OnChange) { onChange_ = std::move(OnChange); }

private:
    void CheckIndex(int Index) const;
    void Changed() const;

    std::vector<std::string> lines_;
    std::vector<TLineRecord> records_;  // one per line, in step with lines_
    std::size_t used_ = 0;
    std::function<void()> onChange_;
};

// Checks before a long run, writing nothing, that the report could be saved to Path (its folder
// exists, it is no folder, the user may write it or create it). Raises EInOutError as SaveToFile.
void CheckReportSaveTarget(const std::string& Path);
