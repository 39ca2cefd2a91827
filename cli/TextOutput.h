#pragma once

// What the CLI prints: report lines, the spread analysis, figures and validation mismatches, for
// people and (as JSON, through Qt's JSON writer) for scripts. Figures for scripts are JSON
// numbers, whatever the locale.

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <string>
#include <string_view>
#include <vector>

#include "cli/Arguments.h"
#include "report/Analysis.h"
#include "report/Report.h"
#include "text/Format.h"
#include "timing/RunAnalysis.h"
#include "validation/Validation.h"

// A JSON string of a UTF-8 (or any 8-bit) text.
QJsonValue JsonText(std::string_view Text);
// Value rounded to Digits decimals, as a JSON number.
QJsonValue JsonNumber(double Value, int Digits);
// Prints Document on stdout, indented, with a final line break.
void PrintJson(const QJsonObject& Document);

// The report lines, one per line, as the window's report holds them.
void PrintReport(const TReportLines& Report);
// "none", "green", "yellow" or "red": the colour of the max-spread field.
const char* GradeOf(const TAnalysisFields& Fields);
// The max spread and alignment spread fields, one per line.
void PrintAnalysis(const TAnalysisFields& Fields);
// The report lines as a JSON array of strings.
QJsonArray ReportJson(const TReportLines& Report);
// validate --json: the report, each line's name, tag, outcome and whether it passed, whether all
// passed, and with --explain the explanations.
void PrintValidationJson(const TReportLines& Report, const std::vector<std::string>* Explanations);

// One line per entry, when there are two or more (with one, the report's own line says it all).
void PrintAlignmentPerImplementation(const std::vector<TImplementationAlignment>& Alignments);
// The entries as a JSON array.
QJsonArray AlignmentPerImplementationJson(const std::vector<TImplementationAlignment>& Alignments);
// Adds the analysis fields of Report to Document, beside its "report": a spread figure is a
// number, or null when there is none.
void AddAnalysisJson(QJsonObject& Document, const TReportLines& Report, const TAnalysisFields& Fields);

// One line on where a failing series first differed from the reference.
std::string DescribeMismatch(const TValidationMismatch& Mismatch);

// Checks, before any run, that the report can be saved to the file given with --report, if one
// was: TUsageError with the reason otherwise.
void CheckReportTargetIfAsked(const TArguments& Args, const char* Usage);
// Saves the report to the file given with --report, if one was. Whatever stdout holds is
// written out first, so a report saved to /dev/stdout comes after the lines printed before it.
void SaveReportIfAsked(const TArguments& Args, const TReportLines& Report);

// True when Text ends with Suffix.
bool EndsWith(std::string_view Text, std::string_view Suffix);
