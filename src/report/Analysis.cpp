#include "Analysis.h"

// Placeholder until the analyses are written.
int FindChar(char, std::string_view) { return 0; }
std::string_view FunctionNameOf(std::string_view Line) { return Line; }
std::string_view LastFieldOf(std::string_view Line) { return Line; }
std::string_view ResultTextOf(std::string_view Line) { return Line; }
void SortReport(TReportLines&) {}
void MaxSpread(const TReportLines&, TAnalysisFields&, const TRepaint&) {}
void AlignmentSpread(const TReportLines&, TAnalysisFields&, const TRepaint&) {}
void RemoveDuplicateResults(TReportLines&) {}
