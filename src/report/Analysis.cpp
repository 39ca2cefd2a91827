#include "report/Analysis.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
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
    // Each key is converted once. Repeated bubble passes that exchange only neighbours out of
    // order end in the one stable order of the keys, which a stable sort reaches in n log n
    // instead of n squared (a new line that belongs at the top of a long report took n passes).
    std::vector<TSortKey> keys;
    keys.reserve(std::size_t(count));
    for (int line = 0; line < count; ++line) keys.push_back(convert::TryStrToFloat(LastFieldOf(Report.Strings(line))));
    std::vector<int> order(static_cast<std::size_t>(count));
    for (int line = 0; line < count; ++line) order[std::size_t(line)] = line;
    // InOrder(b, a) false means a must come before b: a is a number below b, or a number before a word.
    std::stable_sort(order.begin(), order.end(),
                     [&](int A, int B) { return !InOrder(keys[std::size_t(B)], keys[std::size_t(A)]); });
    if (!std::is_sorted(order.begin(), order.end()))
        Report.Arrange(order);
}

namespace {

// Which pair a scan over the pairs in order keeps among those of equal spread: MaxSpread takes a
// spread equal to its maximum (the last such pair wins, and 0 counts), AlignmentSpread only a
// larger one (the first wins, and 0 never shows).
enum class TTieRule { LastPairFromZero, FirstPairAboveZero };

struct TPair {
    int First = -1;  // line indices, First < Second
    int Second = -1;
    double Spread = 0;
};

// A line of one group (one function name, or one name stem) whose result text is a number.
struct TMember {
    int Line;
    double Value;
};

bool Takes(TTieRule Rule, double Spread, double Maximum)
{
    return Rule == TTieRule::LastPairFromZero ? Spread >= Maximum : Spread > Maximum;
}

// Whether Candidate replaces Best as the pair a scan in pair order ends on.
bool Replaces(TTieRule Rule, const TPair& Candidate, const std::optional<TPair>& Best)
{
    if (!Best)
        return Takes(Rule, Candidate.Spread, 0);
    if (Candidate.Spread != Best->Spread)
        return Candidate.Spread > Best->Spread;
    const bool later = std::pair(Candidate.First, Candidate.Second) > std::pair(Best->First, Best->Second);
    return Rule == TTieRule::LastPairFromZero ? later : !later;
}

// The pair of one group that a scan over all its pairs in order would end on, spread by spread.
std::optional<TPair> ScanGroup(const std::vector<TMember>& Members, TTieRule Rule,
                               const std::vector<std::string_view>& Texts)
{
    std::optional<TPair> best;
    for (std::size_t i = 0; i + 1 < Members.size(); ++i)
        for (std::size_t j = i + 1; j < Members.size(); ++j) {
            const std::optional<double> spread =
                SpreadOf(Texts[std::size_t(Members[i].Line)], Texts[std::size_t(Members[j].Line)]);
            if (!spread)
                continue;
            const TPair pair{Members[i].Line, Members[j].Line, *spread};
            if (best ? Takes(Rule, pair.Spread, best->Spread) : Takes(Rule, pair.Spread, 0))
                best = pair;
        }
    return best;
}

// The same in one pass where the results are scores: whole numbers of 0 to 99999, as every result
// text of five digits is. For a < b the spread 200 (b - a) / (a + b) grows with b and falls with
// a, so the largest spread is that of the smallest and the largest value (and 200 for 0 against
// any other), and two different spreads of such numbers lie too far apart to round to one
// double. The pairs of largest spread are then those of one value class against the other, and
// the first or last of them in pair order follows from where each class first or last occurs.
std::optional<TPair> BestPairOfGroup(const std::vector<TMember>& Members, TTieRule Rule,
                                     const std::vector<std::string_view>& Texts)
{
    if (Members.size() < 2)
        return std::nullopt;
    double low = Members.front().Value, high = low;
    for (const TMember& member : Members) {
        if (!(member.Value >= 0 && member.Value <= 99999 && member.Value == std::floor(member.Value)))
            return ScanGroup(Members, Rule, Texts);
        low = std::min(low, member.Value);
        high = std::max(high, member.Value);
    }
    if (high == 0)
        return std::nullopt;  // every pair has a mean of 0
    const auto spreadOf = [&](int First, int Second) {
        return TPair{First, Second, *SpreadOf(Texts[std::size_t(First)], Texts[std::size_t(Second)])};
    };
    std::optional<TPair> best;
    if (low == high) {
        // Every pair has the spread 0.
        best = Rule == TTieRule::LastPairFromZero ? spreadOf(Members[Members.size() - 2].Line, Members.back().Line)
                                                  : spreadOf(Members[0].Line, Members[1].Line);
    } else {
        // Class A: the smallest value (or 0); class B: the largest (or, with 0 the smallest, any
        // other value).
        const auto inA = [&](double Value) { return Value == low; };
        const auto inB = [&](double Value) { return low == 0 ? Value > 0 : Value == high; };
        int firstA = -1, firstB = -1, lastA = -1, lastB = -1;
        for (const TMember& member : Members) {
            if (inA(member.Value)) {
                if (firstA < 0)
                    firstA = member.Line;
                lastA = member.Line;
            } else if (inB(member.Value)) {
                if (firstB < 0)
                    firstB = member.Line;
                lastB = member.Line;
            }
        }
        best = Rule == TTieRule::LastPairFromZero ? spreadOf(std::min(lastA, lastB), std::max(lastA, lastB))
                                                  : spreadOf(std::min(firstA, firstB), std::max(firstA, firstB));
    }
    if (!Takes(Rule, best->Spread, 0))
        return std::nullopt;
    return best;
}

// The lines grouped by Key (those for which it gives a key), in the order of each group's first
// line, with the numbers of their result texts.
template <typename KeyOf>
std::vector<std::vector<TMember>> GroupLines(const TReportLines& Report, const std::vector<std::string_view>& Texts,
                                             KeyOf&& Key)
{
    std::vector<std::vector<TMember>> groups;
    std::unordered_map<std::string_view, std::size_t> groupOf;
    for (int line = 0; line < Report.Count(); ++line) {
        const std::optional<std::string_view> key = Key(Report.Strings(line));
        if (!key)
            continue;
        const std::optional<double> value = convert::TryStrToFloat(Texts[std::size_t(line)]);
        if (!value)
            continue;  // a word has no spread with anything
        const auto [found, added] = groupOf.try_emplace(*key, groups.size());
        if (added)
            groups.emplace_back();
        groups[found->second].push_back({line, *value});
    }
    return groups;
}

std::vector<std::string_view> ResultTexts(const TReportLines& Report)
{
    std::vector<std::string_view> texts;
    texts.reserve(std::size_t(Report.Count()));
    for (int line = 0; line < Report.Count(); ++line) texts.push_back(ResultTextOf(Report.Strings(line)));
    return texts;
}

// The pair the scan over every pair of lines in order ends on, worked out group by group; Shown
// is called with each pair that becomes the one shown, the last call with the result.
template <typename KeyOf, typename Show>
void BestPairOfReport(const TReportLines& Report, TTieRule Rule, KeyOf&& Key, Show&& Shown)
{
    const std::vector<std::string_view> texts = ResultTexts(Report);
    std::optional<TPair> best;
    for (const std::vector<TMember>& group : GroupLines(Report, texts, Key)) {
        const std::optional<TPair> pair = BestPairOfGroup(group, Rule, texts);
        if (pair && Replaces(Rule, *pair, best)) {
            best = pair;
            Shown(*best, texts[std::size_t(best->First)], texts[std::size_t(best->Second)]);
        }
    }
}

}  // namespace

void MaxSpread(const TReportLines& Report, TAnalysisFields& Fields, const TRepaint& Callback)
{
    if (Report.Count() < 2)
        return;
    Fields.Bench1.clear();
    Fields.Bench2.clear();
    Fields.FunctionName.clear();
    Fields.MaxSpreadBenchPercentage.clear();
    Fields.MaxSpreadColor = clInfoBk;
    BestPairOfReport(
        Report, TTieRule::LastPairFromZero,
        [](std::string_view Line) { return std::optional<std::string_view>(FunctionNameOf(Line)); },
        [&](const TPair& Pair, std::string_view Text1, std::string_view Text2) {
            Fields.Bench1 = Text1;
            Fields.Bench2 = Text2;
            Fields.MaxSpreadBenchPercentage = SpreadFigure(Pair.Spread);
            Fields.FunctionName = FunctionNameOf(Report.Strings(Pair.First));
            Fields.MaxSpreadColor = SpreadColor(Pair.Spread);
            Repaint(Callback);
        });
}

void AlignmentSpread(const TReportLines& Report, TAnalysisFields& Fields, const TRepaint& Callback)
{
    if (Report.Count() < 2)
        return;
    Fields.Bench1.clear();
    Fields.Bench2.clear();
    Fields.AlignMaxSpreadBenchPercentage.clear();
    Fields.AlignFunctionName1.clear();
    Fields.AlignFunctionName2.clear();
    // Names that agree in all but their last two characters and both end in a variant letter:
    // one group per stem, among the names that end in one.
    BestPairOfReport(
        Report, TTieRule::FirstPairAboveZero,
        [](std::string_view Line) -> std::optional<std::string_view> {
            const std::string_view name = FunctionNameOf(Line);
            if (!EndsInVariantLetter(name))
                return std::nullopt;
            return NameStemOf(name);
        },
        [&](const TPair& Pair, std::string_view Text1, std::string_view Text2) {
            Fields.Bench1 = Text1;
            Fields.Bench2 = Text2;
            Fields.AlignMaxSpreadBenchPercentage = SpreadFigure(Pair.Spread);
            Fields.AlignFunctionName1 = FunctionNameOf(Report.Strings(Pair.First));
            Fields.AlignFunctionName2 = FunctionNameOf(Report.Strings(Pair.Second));
            Repaint(Callback);
        });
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

TEarlierBuildMark MarkEarlierBuild(TReportLines& Report, std::string_view Name)
{
    int highest = 0;
    for (int i = 0; i < Report.Count(); ++i) {
        const std::string_view name = FunctionNameOf(Report.Strings(i));
        if (name.size() <= Name.size() + 1 || name.substr(0, Name.size()) != Name || name[Name.size()] != '~')
            continue;
        int mark = 0;
        const std::string_view digits = name.substr(Name.size() + 1);
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), mark);
        if (error == std::errc() && end == digits.data() + digits.size())
            highest = std::max(highest, mark);
    }
    TEarlierBuildMark mark;
    mark.Name = std::string(Name) + "~" + std::to_string(highest + 1);
    mark.Lines = Report.RenameLines(Name, mark.Name);
    return mark;
}
