#include "TextOutput.h"

#include <charconv>
#include <cstdio>

#include "Colors.h"
#include "Registry.h"

std::string FormatFixed(double Value, int Digits)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Digits);
    return std::string(buffer, result.ptr);
}

std::string FormatShortest(float Value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    return std::string(buffer, result.ptr);
}

std::string JsonString(std::string_view Text)
{
    std::string quoted = "\"";
    for (const char c : Text) {
        switch (c) {
            case '"':
                quoted += "\\\"";
                break;
            case '\\':
                quoted += "\\\\";
                break;
            case '\t':
                quoted += "\\t";
                break;
            case '\n':
                quoted += "\\n";
                break;
            case '\r':
                quoted += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                    quoted += escaped;
                } else {
                    quoted += c;
                }
        }
    }
    return quoted + "\"";
}

void PrintReport(const TReportLines& Report)
{
    for (int i = 0; i < Report.Count(); ++i) std::printf("%s\n", Report.Strings(i).c_str());
}

const char* GradeOf(const TAnalysisFields& Fields)
{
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

void PrintReportJson(const TReportLines& Report, const TAnalysisFields& Fields)
{
    std::printf("{\n  \"report\": [");
    for (int i = 0; i < Report.Count(); ++i)
        std::printf("%s\n    %s", i ? "," : "", JsonString(Report.Strings(i)).c_str());
    std::printf("%s],\n", Report.Count() ? "\n  " : "");
    std::printf("  \"max_spread_percent\": %s,\n", JsonString(Fields.MaxSpreadBenchPercentage).c_str());
    std::printf("  \"max_spread_grade\": %s,\n", JsonString(GradeOf(Fields)).c_str());
    std::printf("  \"function_name\": %s,\n", JsonString(Fields.FunctionName).c_str());
    std::printf("  \"alignment_spread_percent\": %s,\n", JsonString(Fields.AlignMaxSpreadBenchPercentage).c_str());
    std::printf("  \"alignment_function_name_1\": %s,\n", JsonString(Fields.AlignFunctionName1).c_str());
    std::printf("  \"alignment_function_name_2\": %s,\n", JsonString(Fields.AlignFunctionName2).c_str());
    std::printf("  \"alignment_per_implementation\": [%s]\n}\n",
                AlignmentPerImplementationJson(AlignmentSpreadPerImplementation(Report)).c_str());
}

std::vector<TImplementationAlignment> AlignmentSpreadPerImplementation(const TReportLines& Report)
{
    // Each implementation's lines in report order; the analysis then runs on each set alone.
    std::vector<TReportLines> linesOf(static_cast<std::size_t>(kScaleDownFunctionCount));
    for (int i = 0; i < Report.Count(); ++i)
        if (const auto implementation = FindVariantImplementation(FunctionNameOf(Report.Strings(i))))
            linesOf[std::size_t(*implementation)].Add(Report.Strings(i));

    std::vector<TImplementationAlignment> alignments;
    for (std::size_t implementation = 0; implementation < linesOf.size(); ++implementation) {
        if (linesOf[implementation].Count() == 0)
            continue;
        TImplementationAlignment alignment;
        alignment.Implementation = std::string(ScaleDownFunctions()[implementation].Name);
        AlignmentSpread(linesOf[implementation], alignment.Fields);
        alignments.push_back(alignment);
    }
    return alignments;
}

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

std::string AlignmentPerImplementationJson(const std::vector<TImplementationAlignment>& Alignments)
{
    std::string json;
    for (const auto& alignment : Alignments) {
        const TAnalysisFields& fields = alignment.Fields;
        json += std::string(json.empty() ? "" : ", ") + "{\"implementation\": " + JsonString(alignment.Implementation) +
                ", \"alignment_spread_percent\": " + JsonString(fields.AlignMaxSpreadBenchPercentage) +
                ", \"alignment_function_name_1\": " + JsonString(fields.AlignFunctionName1) +
                ", \"alignment_function_name_2\": " + JsonString(fields.AlignFunctionName2) + "}";
    }
    return json;
}

std::string DescribeMismatch(const TValidationMismatch& Mismatch)
{
    const auto channels = [](const TBGRTriple& Pixel) {
        return "blue " + std::to_string(Pixel[0]) + " green " + std::to_string(Pixel[1]) + " red " +
               std::to_string(Pixel[2]);
    };
    return Mismatch.Series + ": source " + std::to_string(Mismatch.SourceWidth) + "x" +
           std::to_string(Mismatch.SourceHeight) + ", factor " + FormatShortest(Mismatch.ScaleFactor) +
           ", first difference at column " + std::to_string(Mismatch.Column) + ", row " + std::to_string(Mismatch.Row) +
           ": reference " + channels(Mismatch.Reference) + ", candidate " + channels(Mismatch.Candidate);
}

void SaveReportIfAsked(const TArguments& Args, const TReportLines& Report)
{
    if (const auto path = Args.Value("--report"))
        Report.SaveToFile(*path);
}

bool EndsWith(std::string_view Text, std::string_view Suffix)
{
    return Text.size() >= Suffix.size() && Text.substr(Text.size() - Suffix.size()) == Suffix;
}
