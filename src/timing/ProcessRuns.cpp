/*
 * Writes timing results as lines of space-separated words and reads them back, refusing anything
 * that departs from the layout. The reader goes through the text once: TReader hands out lines,
 * Expect checks a line's keyword, and NextWord, Number and Decoded take the rest apart word by
 * word. Every refusal goes through Malformed, so a caller gets either the complete results or an
 * exception. EncodeProcessRuns and DecodeProcessRuns must change together, since fields are known
 * by their order alone.
 */
#include "timing/ProcessRuns.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/Exception.h"
#include "text/Format.h"
#include "text/Words.h"

namespace {

// Compared as a whole line, so text with another number in its header is refused before any field
// is read. A change of the layout needs a new number here.
constexpr std::string_view kHeader = "scaledown-process-runs 3";

std::string Encoded(std::string_view Text)
{
    return EncodeWord(Text);
}

[[noreturn]] void Malformed(const std::string& What)
{
    throw Exception("malformed runs from the process: " + What);
}

std::string Decoded(std::string_view Word)
{
    std::optional<std::string> text = DecodeWord(Word);
    if (!text)
        Malformed("a word that is not percent-encoded");
    return std::move(*text);
}

// Reads Text line by line and each line word by word, never going back.
class TReader {
public:
    explicit TReader(std::string_view Text) : rest_(Text) {}

    bool AtEnd() const { return rest_.empty(); }
    // The next line without its line feed.
    std::string_view Line()
    {
        const std::size_t end = rest_.find('\n');
        if (end == std::string_view::npos)
            Malformed("the last line has no line feed");
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + 1);
        return line;
    }

private:
    // A view into the caller's text, as are the lines and words cut from it: the text must outlive
    // the reader. Results keep their own copies of the strings.
    std::string_view rest_;
};

// Cuts the first word and one space off Line, which the caller sees shortened: "2 1.5 3" returns
// "2" and leaves "1.5 3". After the last word Line is empty, which is how callers find surplus
// words. On an empty Line the word is empty too.
std::string_view NextWord(std::string_view& Line)
{
    const std::size_t end = Line.find(' ');
    const std::string_view word = Line.substr(0, end);
    Line.remove_prefix(end == std::string_view::npos ? Line.size() : end + 1);
    return word;
}

template <typename T>
T Number(std::string_view Word, const char* What)
{
    T value{};
    const auto [end, error] = std::from_chars(Word.data(), Word.data() + Word.size(), value);
    // The whole word must be used up: from_chars alone would read "12x" as 12 and stop at the x.
    if (Word.empty() || error != std::errc() || end != Word.data() + Word.size())
        Malformed(std::string(What) + " that is not a number");
    return value;
}

// The line that must start with Keyword, less the keyword and its space.
std::string_view Expect(TReader& Reader, std::string_view Keyword)
{
    // Tested before Line(), which would otherwise complain of a missing line feed and not name the
    // keyword that is absent.
    if (Reader.AtEnd())
        Malformed("it ends before the \"" + std::string(Keyword) + "\" line");
    std::string_view line = Reader.Line();
    if (NextWord(line) != Keyword)
        Malformed("a line where \"" + std::string(Keyword) + "\" belongs");
    return line;
}

// COUNT SCORE ...: the rest of a line.
std::vector<double> Scores(std::string_view Line)
{
    const auto count = Number<std::size_t>(NextWord(Line), "a count of scores");
    std::vector<double> scores;
    // Reserved only as far as the line can hold that many, so that a bad count allocates nothing.
    scores.reserve(std::min(count, Line.size() / 2 + 1));
    // A count above the scores present ends at the first missing one, where Number refuses the
    // empty word, so a huge count cannot keep the loop running.
    for (std::size_t i = 0; i < count; ++i) {
        const double score = Number<double>(NextWord(Line), "a score");
        // from_chars also accepts "inf" and "nan", so parsing alone does not rule them out.
        if (!std::isfinite(score) || score < 0)
            Malformed("a score that is not a finite time");
        scores.push_back(score);
    }
    if (!Line.empty())
        Malformed("more scores than its count");
    return scores;
}

}  // namespace

std::string EncodeProcessRuns(const std::vector<TTimingResult>& Results)
{
    std::string text(kHeader);
    text += '\n';
    for (const TTimingResult& result : Results) {
        // The tag is encoded like the name, because a tag that is a space would otherwise shift
        // the words after it.
        text += "implementation " + std::to_string(result.Index) + " " + Encoded(std::string_view(&result.Tag, 1)) +
                " " + Encoded(result.Name) + "\n";
        text += "scores " + std::to_string(result.Scores.size());
        for (const double score : result.Scores) text += " " + FormatShortest(score);
        text += "\nerror " + Encoded(result.Error) + "\n";
        text += "threads " + std::to_string(result.Threads) + "\n";
        text += "role " + Encoded(RoleWord(result.Role)) + (result.Candidate ? " 1" : " 0") + "\n";
        text += "items " + std::to_string(result.ItemScores.size()) + "\n";
        for (std::size_t item = 0; item < result.ItemScores.size(); ++item) {
            // ItemErrors may be shorter than ItemScores; an item without an entry is written with
            // an empty message, so that each item line has the same words. After decoding, both
            // lists have the same length.
            const std::string error = item < result.ItemErrors.size() ? result.ItemErrors[item] : std::string();
            text += "item " + Encoded(error) + " " + std::to_string(result.ItemScores[item].size());
            for (const double score : result.ItemScores[item]) text += " " + FormatShortest(score);
            text += "\n";
        }
    }
    // The closing line lets the reader tell a complete text from one cut off between two
    // implementations.
    return text + "end\n";
}

std::vector<TTimingResult> DecodeProcessRuns(std::string_view Text)
{
    TReader reader(Text);
    if (reader.AtEnd() || reader.Line() != kHeader)
        Malformed("no \"" + std::string(kHeader) + "\" line first");
    std::vector<TTimingResult> results;
    for (;;) {
        if (reader.AtEnd())
            Malformed("no \"end\" line");
        std::string_view line = reader.Line();
        const std::string_view keyword = NextWord(line);
        if (keyword == "end" && line.empty())
            break;
        if (keyword != "implementation")
            Malformed("a line where \"implementation\" or \"end\" belongs");
        TTimingResult result;
        result.Index = Number<int>(NextWord(line), "an index");
        const std::string tag = Decoded(NextWord(line));
        // The length is checked after decoding, since one character may take several in its
        // encoded form.
        if (tag.size() != 1)
            Malformed("a tag that is not one character");
        result.Tag = tag[0];
        result.Name = Decoded(NextWord(line));
        if (result.Name.empty() || !line.empty())
            Malformed("an implementation line that is not INDEX TAG NAME");

        std::string_view scores = Expect(reader, "scores");
        result.Scores = Scores(scores);
        std::string_view error = Expect(reader, "error");
        result.Error = Decoded(NextWord(error));
        if (!error.empty())
            Malformed("an error line of more than one word");
        std::string_view threads = Expect(reader, "threads");
        result.Threads = Number<int>(NextWord(threads), "a count of threads");
        if (result.Threads < 0 || !threads.empty())
            Malformed("a threads line that is not one count");
        std::string_view role = Expect(reader, "role");
        const std::optional<TTimedRole> timedRole = RoleOfWord(Decoded(NextWord(role)));
        const std::string_view candidate = NextWord(role);
        // This check must come before the role is dereferenced below, as an unknown role word
        // leaves timedRole empty.
        if (!timedRole || (candidate != "0" && candidate != "1") || !role.empty())
            Malformed("a role line that is not ROLE CANDIDATE");
        result.Role = *timedRole;
        result.Candidate = candidate == "1";
        std::string_view items = Expect(reader, "items");
        const auto itemCount = Number<std::size_t>(NextWord(items), "a count of items");
        if (!items.empty())
            Malformed("an items line that is not one count");
        // Nothing is reserved for itemCount: a count that is too large fails at the first line
        // that is not an item line.
        for (std::size_t item = 0; item < itemCount; ++item) {
            std::string_view line = Expect(reader, "item");
            result.ItemErrors.push_back(Decoded(NextWord(line)));
            result.ItemScores.push_back(Scores(line));
        }
        results.push_back(std::move(result));
    }
    if (!reader.AtEnd())
        Malformed("text after the \"end\" line");
    return results;
}
