/*
 * Turns the report, the spread analysis and validation results into command output: plain lines
 * through printf, or Qt JSON values gathered into an object for PrintJson. The JSON side builds on
 * JsonText for strings and SpreadJson for spread figures, and GradeOf serves both forms of the
 * analysis, so text and JSON name the same grade. The functions keep no state between calls. The
 * two --report helpers belong around a run: the first turns an unusable target into a usage error,
 * the second writes the file.
 */
#include "cli/TextOutput.h"

#include <QJsonDocument>
#include <QString>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "platform/Colors.h"
#include "platform/Convert.h"
#include "platform/Exception.h"
#include "scaledown/Registry.h"

QJsonValue JsonText(std::string_view Text)
{
    // Pointer and length are passed on, so Text needs no terminating zero. Bytes that are not
    // valid UTF-8 come out as replacement characters instead of failing.
    return QString::fromUtf8(Text.data(), qsizetype(Text.size()));
}

QJsonValue JsonNumber(double Value, int Digits)
{
    // JSON has no form for NaN or infinity, so such a figure becomes null.
    if (!std::isfinite(Value))
        return QJsonValue(QJsonValue::Null);
    // Rounds by moving the decimal point and back: 12.346 with Digits 2 becomes 1234.6, then 1235,
    // then 12.35.
    const double scale = std::pow(10.0, Digits);
    return std::round(Value * scale) / scale;
}

void PrintJson(const QJsonObject& Document)
{
    const QByteArray text = QJsonDocument(Document).toJson(QJsonDocument::Indented);
    // The indented form already ends in a line break, so none is added here.
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
}

void PrintReport(const TReportLines& Report)
{
    for (int i = 0; i < Report.Count(); ++i) std::printf("%s\n", Report.Strings(i).c_str());
}

const char* GradeOf(const TAnalysisFields& Fields)
{
    // Tested before the colour: without a figure the colour field means nothing, whatever it
    // holds. A colour that is none of the three below gives "none" as well.
    if (Fields.MaxSpreadBenchPercentage.empty())
        return "none";
    if (Fields.MaxSpreadColor == clGreen)
        return "green";
    if (Fields.MaxSpreadColor == clYellow)
        return "yellow";
    if (Fields.MaxSpreadColor == clRed)
        return "red";
    return "none";
}

void PrintAnalysis(const TAnalysisFields& Fields)
{
    if (Fields.MaxSpreadBenchPercentage.empty())
        std::printf("Max spread [%%]: - (no two results of one function)\n");
    else
        std::printf("Max spread [%%]: %s (%s)\n", Fields.MaxSpreadBenchPercentage.c_str(), GradeOf(Fields));
    std::printf("Function name: %s\n", Fields.FunctionName.empty() ? "-" : Fields.FunctionName.c_str());
    if (Fields.AlignMaxSpreadBenchPercentage.empty())
        std::printf("Alignment spread [%%]: - (no alignment variants)\n");
    else
        std::printf("Alignment spread [%%]: %s (%s, %s)\n", Fields.AlignMaxSpreadBenchPercentage.c_str(),
                    Fields.AlignFunctionName1.c_str(), Fields.AlignFunctionName2.c_str());
}

QJsonArray ReportJson(const TReportLines& Report)
{
    QJsonArray lines;
    for (int i = 0; i < Report.Count(); ++i) lines.append(JsonText(Report.Strings(i)));
    return lines;
}

namespace {

// A spread field as the analysis wrote it (in the user's decimal format), as a number.
QJsonValue SpreadJson(const std::string& Figure)
{
    if (Figure.empty())
        return QJsonValue(QJsonValue::Null);
    // A figure that does not parse is passed on as a string, so a reader of the JSON has to expect
    // a number, null or text here.
    const std::optional<double> value = convert::TryStrToFloat(Figure);
    return value ? QJsonValue(*value) : JsonText(Figure);
}

}  // namespace

void PrintAlignmentPerImplementation(const std::vector<TImplementationAlignment>& Alignments)
{
    if (Alignments.size() < 2)
        return;
    std::printf("Alignment spread per implementation [%%]:\n");
    for (const auto& alignment : Alignments) {
        const TAnalysisFields& fields = alignment.Fields;
        if (fields.AlignMaxSpreadBenchPercentage.empty())
            std::printf("  %s: -\n", alignment.Implementation.c_str());
        else
            std::printf("  %s: %s (%s, %s)\n", alignment.Implementation.c_str(),
                        fields.AlignMaxSpreadBenchPercentage.c_str(), fields.AlignFunctionName1.c_str(),
                        fields.AlignFunctionName2.c_str());
    }
}

QJsonArray AlignmentPerImplementationJson(const std::vector<TImplementationAlignment>& Alignments)
{
    // Unlike the printed form, this also lists a single implementation; no entries give an empty
    // array.
    QJsonArray entries;
    for (const auto& alignment : Alignments) {
        const TAnalysisFields& fields = alignment.Fields;
        QJsonObject entry;
        entry["implementation"] = JsonText(alignment.Implementation);
        // An implementation without alignment variants still gets its entry, with null for the
        // spread.
        entry["alignment_spread_percent"] = SpreadJson(fields.AlignMaxSpreadBenchPercentage);
        entry["alignment_function_name_1"] = JsonText(fields.AlignFunctionName1);
        entry["alignment_function_name_2"] = JsonText(fields.AlignFunctionName2);
        entries.append(entry);
    }
    return entries;
}

void AddAnalysisJson(QJsonObject& Document, const TReportLines& Report, const TAnalysisFields& Fields)
{
    // The alignment list at the end is worked out from Report while the other values come from
    // Fields, so both have to describe the same report. Keys already in Document under these names
    // are replaced.
    Document["max_spread_percent"] = SpreadJson(Fields.MaxSpreadBenchPercentage);
    Document["max_spread_grade"] = GradeOf(Fields);
    Document["function_name"] = JsonText(Fields.FunctionName);
    Document["alignment_spread_percent"] = SpreadJson(Fields.AlignMaxSpreadBenchPercentage);
    Document["alignment_function_name_1"] = JsonText(Fields.AlignFunctionName1);
    Document["alignment_function_name_2"] = JsonText(Fields.AlignFunctionName2);
    Document["alignment_per_implementation"] = AlignmentPerImplementationJson(AlignmentSpreadPerImplementation(Report));
}

void PrintValidationJson(const TReportLines& Report, const std::vector<std::string>* Explanations)
{
    QJsonArray results;
    // Starts true and is cleared by the first line that did not pass, so an empty report counts as
    // all passed.
    bool allPassed = true;
    for (int i = 0; i < Report.Count(); ++i) {
        const std::string& line = Report.Strings(i);
        const std::string_view outcome = LastFieldOf(line);
        const bool passed = outcome == kPassedOutcome;
        allPassed = allPassed && passed;
        const std::string_view name = FunctionNameOf(line);
        // The tag is the one character after the name and a separator: with a name of 5 characters
        // it is at index 6. A line that ends before that gets an empty tag; without the check
        // substr could throw for a position past the end.
        const std::size_t tagAt = name.size() + 1;
        QJsonObject result;
        result["name"] = JsonText(name);
        result["tag"] = JsonText(tagAt < line.size() ? std::string_view(line).substr(tagAt, 1) : std::string_view());
        result["outcome"] = JsonText(outcome);
        result["passed"] = passed;
        results.append(result);
    }
    QJsonObject document;
    document["report"] = ReportJson(Report);
    document["results"] = results;
    document["all_passed"] = allPassed;
    // A null pointer leaves the key out, while an empty list writes an empty array, so a script
    // can tell "not asked for" from "nothing to explain".
    if (Explanations) {
        QJsonArray explanations;
        for (const std::string& explanation : *Explanations) explanations.append(JsonText(explanation));
        document["explanations"] = explanations;
    }
    PrintJson(document);
}

std::string DescribeMismatch(const TValidationMismatch& Mismatch)
{
    // Elements 0, 1 and 2 of a pixel are blue, green and red; to_string prints them as numbers,
    // not as characters.
    const auto channels = [](const TBGRTriple& Pixel) {
        return "blue " + std::to_string(Pixel[0]) + " green " + std::to_string(Pixel[1]) + " red " +
               std::to_string(Pixel[2]);
    };
    return Mismatch.Series + ": source " + std::to_string(Mismatch.SourceWidth) + "x" +
           std::to_string(Mismatch.SourceHeight) + ", factor " + FormatShortest(Mismatch.ScaleFactor) +
           ", first difference at column " + std::to_string(Mismatch.Column) + ", row " + std::to_string(Mismatch.Row) +
           ": reference " + channels(Mismatch.Reference) + ", candidate " + channels(Mismatch.Candidate);
}

void CheckReportTargetIfAsked(const TArguments& Args, const char* Usage)
{
    if (const auto path = Args.Value("--report")) {
        // An EInOutError becomes a usage error that carries the command's usage text; other
        // exceptions pass through unchanged.
        try {
            CheckReportSaveTarget(*path);
        } catch (const EInOutError& error) {
            throw TUsageError{error.Message(), Usage};
        }
    }
}

void SaveReportIfAsked(const TArguments& Args, const TReportLines& Report)
{
    if (const auto path = Args.Value("--report")) {
        std::fflush(stdout);
        Report.SaveToFile(*path);
    }
}

bool EndsWith(std::string_view Text, std::string_view Suffix)
{
    // The sizes are compared first because the subtraction is unsigned and would wrap round for a
    // Suffix longer than Text. For "a.png" and ".png" it compares from index 1. An empty Suffix
    // matches every Text.
    return Text.size() >= Suffix.size() && Text.substr(Text.size() - Suffix.size()) == Suffix;
}
