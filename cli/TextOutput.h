#pragma once

// What the CLI prints: report lines, the spread analysis, figures and validation mismatches, for
// people and (as JSON) for scripts. Figures for scripts always use a full stop.

#include <string>
#include <string_view>
#include <vector>

#include "Analysis.h"
#include "Arguments.h"
#include "Report.h"
#include "Validation.h"

// Value with Digits digits after a full stop, whatever the locale.
std::string FormatFixed(double Value, int Digits);
// The shortest text that reads back as the same float.
std::string FormatShortest(float Value);
// Text as a quoted JSON string.
std::string JsonString(std::string_view Text);

// The report lines, one per line, as the window's report holds them.
void PrintReport(const TReportLines& Report);
// "none", "green", "yellow" or "red": the colour of the max-spread field.
const char* GradeOf(const TAnalysisFields& Fields);
// The max spread and alignment spread fields, one per line.
void PrintAnalysis(const TAnalysisFields& Fields);
// The report and the analysis fields as one JSON object.
void PrintReportJson(const TReportLines& Report, const TAnalysisFields& Fields);

// AlignmentSpread over the variant lines of one implementation at a time. The report's own
// alignment spread compares names by their stem, and the variants of two implementations can
// share one (ScaleDownJVXPas1a and ScaleDownJVXPas2b both give "ScaleDownJVXPas"); these never
// pair two implementations.
struct TImplementationAlignment {
    std::string Implementation;
    TAnalysisFields Fields;
};
// One entry per implementation whose variants the report holds, in list order.
std::vector<TImplementationAlignment> AlignmentSpreadPerImplementation(const TReportLines& Report);
// One line per entry, when there are two or more (with one, the report's own line says it all).
void PrintAlignmentPerImplementation(const std::vector<TImplementationAlignment>& Alignments);
// The entries as the members of a JSON array, without its brackets.
std::string AlignmentPerImplementationJson(const std::vector<TImplementationAlignment>& Alignments);

// One line on where a failing series first differed from the reference.
std::string DescribeMismatch(const TValidationMismatch& Mismatch);

// Saves the report to the file given with --report, if one was.
void SaveReportIfAsked(const TArguments& Args, const TReportLines& Report);

// True when Text ends with Suffix.
bool EndsWith(std::string_view Text, std::string_view Suffix);
