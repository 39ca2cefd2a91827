#include "report/Analysis.h"

#include <cmath>
#include <optional>
#include <vector>

#include "platform/Convert.h"
#include "statistics/Descriptive.h"

namespace {

constexpr std::size_t kResultTextLength = 5;
constexpr double kGreenSpreadLimit = 2.0;
constexpr double kYellowSpreadLimit = 5.0;
constexpr int kSpreadPrecision = 9;
constexpr int kSpreadDigits = 1;

// The function name less its last two characters; empty for a name of two characters or fewer.
std::string_view NameStemOf(std::string_view Name)
{
    return Name.size() <= 2 ? std::string_view() : Name.substr(0, Name.size() - 2);
}

bool EndsInVariantLetter(std::string_view Name)
{
    if (Name.empty())
        return false;
    const char last = Name.back();
    return last >= 'a' && last <= 'd';
}

// The spread of two result texts (statistics::DifferenceOverMeanPercent). Empty when a text is
// not a number or the mean is 0: such a pair has no meaningful spread. (Counting a word as 0
// would set a "Passed" line against a score at a spread of 200, and two zeros would divide 0 by
// 0.)
std::optional<double> SpreadOf(std::string_view Text1, std::string_view Text2)
{
    const std::optional<double> a = convert::TryStrToFloat(Text1);
    const std::optional<double> b = convert::TryStrToFloat(Text2);
    if (!a || !b)
        return std::nullopt;
    return statistics::DifferenceOverMeanPercent(*a, *b);
}

std::string SpreadFigure(double Spread)
{
    return convert::FloatToStrFixed(Spread, kSpreadPrecision, kSpreadDigits);
}

TColor SpreadColor(double Spread)
{
    TColor color = clGreen;
    if (Spread > kGreenSpreadLimit)
        color = clYellow;
    if (Spread > kYellowSpreadLimit)
        color = clRed;
    return color;
}

void Repaint(const TRepaint& Callback)
{
    if (Callback)
        Callback();
}

// Sort key of a line: the number in its last field, or none for a word.
using TSortKey = std::optional<double>;

// Whether two neighbours may stay as they are. Numbers keep ascending order with equal values
// in place; every word sits after every number and two words never move past each other, so
// validation lines gather at the end in the order they were written.
bool InOrder(const TSortKey& First, const TSortKey& Second)
{
    if (First && Second)
        return *Second >= *First;
    return !Second.has_value();
}

}  // namespace

int FindChar(char C, std::string_view S)
{
    const std::size_t position = S.find(C);
    return position == std::string_view::npos ? 0 : int(position) + 1;
}

std::string_view FunctionNameOf(std::string_view Line)
{
    const std::size_t tab = Line.find('\t');
    return tab == std::string_view::npos ? Line : Line.substr(0, tab);
}

std::string_view LastFieldOf(std::string_view Line)
{
    const std::size_t tab = Line.rfind('\t');
    return tab == std::string_view::npos ? Line : Line.substr(tab + 1);
}

std::string_view ResultTextOf(std::string_view Line)
{
    return LastFieldOf(Line).substr(0, kResultTextLength);
}

// A validation line ("Passed" or "Failed" as last field) cannot be converted to a number. Were
// that an error, every benchmark after the first validation would fail in its sort and record
// a successful run as "Failed"; so words sort after all numbers instead (see InOrder).
void SortReport(TReportLines& Report)
{
    const int count = Report.Count();
    if (count < 2)
        return;
    // Each key is converted once and moves with its line; the passes compare the same values
    // a fresh conversion would give, without converting every line on every pass.
    std::vector<TSortKey> keys;
    keys.reserve(std::size_t(count));
    for (int line = 0; line < count; ++line) keys.push_back(convert::TryStrToFloat(LastFieldOf(Report.Strings(line))));

    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int line = 0; line + 1 < count; ++line) {
            if (!InOrder(keys[std::size_t(line)], keys[std::size_t(line) + 1])) {
                Report.Exchange(line, line + 1);
                std::swap(keys[std::size_t(line)], keys[std::size_t(line) + 1]);
                exchanged = true;
            }
        }
    }
}

void MaxSpread(const TReportLines& Report, TAnalysisFields& Fields, const TRepaint& Callback)
{
    const int count = Report.Count();
    if (count < 2)
        return;
    Fields.Bench1.clear();
    Fields.Bench2.clear();
    Fields.FunctionName.clear();
    Fields.MaxSpreadBenchPercentage.clear();
    Fields.MaxSpreadColor = clInfoBk;
    double maximum = 0;

    for (int first = 0; first + 1 < count; ++first) {
        const std::string_view line1 = Report.Strings(first);
        for (int second = first + 1; second < count; ++second) {
            const std::string_view line2 = Report.Strings(second);
            if (FunctionNameOf(line1) != FunctionNameOf(line2))
                continue;
            const std::string_view text1 = ResultTextOf(line1);
            const std::string_view text2 = ResultTextOf(line2);
            const std::optional<double> spread = SpreadOf(text1, text2);
            if (!spread)
                continue;
            // >=: among equal spreads the last pair is shown, and a first 0 is shown too.
            if (*spread >= maximum) {
                Fields.Bench1 = text1;
                Fields.Bench2 = text2;
                maximum = *spread;
                Fields.MaxSpreadBenchPercentage = SpreadFigure(maximum);
                Fields.FunctionName = FunctionNameOf(line1);
                Fields.MaxSpreadColor = SpreadColor(maximum);
                Repaint(Callback);
            }
        }
    }
}

void AlignmentSpread(const TReportLines& Report, TAnalysisFields& Fields, const TRepaint& Callback)
{
    const int count = Report.Count();
    if (count < 2)
        return;
    Fields.Bench1.clear();
    Fields.Bench2.clear();
    Fields.AlignMaxSpreadBenchPercentage.clear();
    Fields.AlignFunctionName1.clear();
    Fields.AlignFunctionName2.clear();
    double maximum = 0;

    for (int first = 0; first + 1 < count; ++first) {
        const std::string_view line1 = Report.Strings(first);
        const std::string_view name1 = FunctionNameOf(line1);
        for (int second = first + 1; second < count; ++second) {
            const std::string_view line2 = Report.Strings(second);
            const std::string_view name2 = FunctionNameOf(line2);
            if (NameStemOf(name1) != NameStemOf(name2))
                continue;
            if (!EndsInVariantLetter(name1) || !EndsInVariantLetter(name2))
                continue;
            const std::string_view text1 = ResultTextOf(line1);
            const std::string_view text2 = ResultTextOf(line2);
            const std::optional<double> spread = SpreadOf(text1, text2);
            if (!spread)
                continue;
            // >: among equal spreads the first pair is shown, and a spread of 0 never is.
            if (*spread > maximum) {
                Fields.Bench1 = text1;
                Fields.Bench2 = text2;
                maximum = *spread;
                Fields.AlignMaxSpreadBenchPercentage = SpreadFigure(maximum);
                Fields.AlignFunctionName1 = name1;
                Fields.AlignFunctionName2 = name2;
                Repaint(Callback);
            }
        }
    }
}

void RemoveDuplicateResults(TReportLines& Report)
{
    if (Report.Count() < 2)
        return;
    for (int kept = 0; kept < Report.Count() - 1; ++kept) {
        const std::string name(FunctionNameOf(Report.Strings(kept)));
        int later = kept + 1;
        while (later <= Report.Count() - 1) {
            if (FunctionNameOf(Report.Strings(later)) == name)
                Report.Delete(later);  // the next line moves into this place and is examined next
            else
                ++later;
        }
    }
}

void CleanResults(TReportLines& Report, TAnalysisFields& Fields, const TRepaint& Callback)
{
    RemoveDuplicateResults(Report);
    MaxSpread(Report, Fields, Callback);
    AlignmentSpread(Report, Fields, Callback);
}
