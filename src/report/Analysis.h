#pragma once

// Sorting, spread analyses and cleaning of repeated results, on the report's lines. Findings go
// into a set of output fields, which the window maps to its edits.

#include <functional>
#include <string>
#include <string_view>

#include "platform/Colors.h"
#include "report/Report.h"

struct TAnalysisFields {
    std::string Bench1;
    std::string Bench2;
    std::string MaxSpreadBenchPercentage;
    TColor MaxSpreadColor = clInfoBk;
    std::string FunctionName;
    std::string AlignMaxSpreadBenchPercentage;
    std::string AlignFunctionName1;
    std::string AlignFunctionName2;
};

// Called after each new maximum, so the figures show while the analysis goes on.
using TRepaint = std::function<void()>;

// 1-based position of the first C in S; 0 when there is none.
int FindChar(char C, std::string_view S);

// Fields of a line: the text before the first TAB; after the last TAB; at most five characters
// after the last TAB (a score of 123456 reads as 12345). A line without a TAB is one field.
std::string_view FunctionNameOf(std::string_view Line);
std::string_view LastFieldOf(std::string_view Line);
std::string_view ResultTextOf(std::string_view Line);

// Ascending by the number in the last field, equal numbers keeping their order (the order that
// repeated bubble passes end in, reached by a stable sort); lines whose last field is not a
// number ("Passed", "Failed") go after all numeric lines in their own order. Raises nothing.
void SortReport(TReportLines& Report);
// Largest spread between two results of one function, graded green / yellow / red at 2 and 5;
// among equal spreads the last pair wins. With fewer than two lines nothing changes. A pair
// whose result text is not a number, or whose two numbers are both 0, is passed over. Worked out
// function by function in one pass over the lines for scores; Repaint is called with each new
// maximum so found, the pair-by-pair scan's result the last.
void MaxSpread(const TReportLines& Report, TAnalysisFields& Fields, const TRepaint& Repaint = {});
// Largest spread between alignment variants (names equal but for the last two characters, both
// ending in a, b, c or d); among equal spreads the first pair wins, and 0 is never shown. Passes
// over the same pairs as MaxSpread.
void AlignmentSpread(const TReportLines& Report, TAnalysisFields& Fields, const TRepaint& Repaint = {});
// Keeps the first line of each function name, in report order.
void RemoveDuplicateResults(TReportLines& Report);
// The lines of an earlier build of a candidate, once it is reloaded: renamed NAME~1 for its first
// earlier build, NAME~2 for the next and so on, tag, outcome and records kept. No candidate's
// name holds a '~', so the analyses, which pair lines by name, never pair two builds, and the
// lines keep their shape for whatever reads the report.
struct TEarlierBuildMark {
    int Lines = 0;     // how many lines were marked; 0 when the report held none of the name
    std::string Name;  // the name they bear now
};
// Marks Name's lines as above, N one more than the highest mark of Name the report holds. Raises
// Exception "RichEdit line insertion error" and changes nothing when the longer lines would not
// fit.
TEarlierBuildMark MarkEarlierBuild(TReportLines& Report, std::string_view Name);
// Clean Results: RemoveDuplicateResults, MaxSpread, AlignmentSpread, in this order. No sort: the
// line kept for each function is its fastest when the report was sorted before.
void CleanResults(TReportLines& Report, TAnalysisFields& Fields, const TRepaint& Repaint = {});
