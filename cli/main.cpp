// scaledown-cli: the validation and benchmark commands for terminals, scripts and CI, driving the
// same commands as the main window through a console view. Exit status: 0 success, 1 a failed
// validation, benchmark or scale, 2 bad arguments.

#include <sched.h>

#include <QString>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Benchmark.h"
#include "Commands.h"
#include "ConsoleView.h"
#include "Convert.h"
#include "Exception.h"
#include "ImageIO.h"
#include "Numerics.h"
#include "Registry.h"
#include "ThreadPriority.h"
#include "TimingRuns.h"
#include "Validation.h"

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kListUsage = "usage: scaledown-cli list";
constexpr const char* kValidateUsage = "usage: scaledown-cli validate [NAME ...|--all] [--explain] [--report FILE]";
constexpr const char* kBenchUsage =
    "usage: scaledown-cli bench [NAME ...|--all|--bench-test|--spread NAME] [--runs N] [--json] [--pin CPU] "
    "[--report FILE]";
constexpr const char* kScaleUsage = "usage: scaledown-cli scale NAME FACTOR INPUT OUTPUT";

constexpr const char* kNoisyAdvice = "spread above 5 %: a quieter machine, more runs (--runs) or --pin CPU help";

// Bad arguments: the message and the usage line of the command they were given to.
struct TUsageError {
    std::string Message;
    const char* Usage;
};

struct TArguments {
    std::vector<std::string> Positional;
    std::set<std::string> Flags;
    std::map<std::string, std::string> Values;
    bool Help = false;

    bool Has(const std::string& Flag) const { return Flags.count(Flag) != 0; }
    std::optional<std::string> Value(const std::string& Option) const
    {
        const auto found = Values.find(Option);
        return found == Values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

// Options may stand anywhere; "--name value" and "--name=value" both work.
TArguments ParseArguments(const std::vector<std::string>& Args, const std::set<std::string>& Flags,
                          const std::set<std::string>& ValueOptions, const char* Usage)
{
    TArguments parsed;
    // Help wins over whatever else stands on the line, so that a user who mistyped an option
    // and adds --help gets the help, not another usage error.
    for (const std::string& arg : Args)
        if (arg == "--help" || arg == "-h") {
            parsed.Help = true;
            return parsed;
        }
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // "-2" is a (bad) factor for the implementation to refuse, not an option.
        const bool isNumber = arg.size() >= 2 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
        if (arg.size() < 2 || arg[0] != '-' || isNumber) {
            parsed.Positional.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (ValueOptions.count(name)) {
            // A second value would silently override the first; say so instead.
            if (parsed.Values.count(name))
                throw TUsageError{name + " given twice", Usage};
            if (equals != std::string::npos) {
                parsed.Values[name] = arg.substr(equals + 1);
            } else if (i + 1 < Args.size()) {
                parsed.Values[name] = Args[++i];
            } else {
                throw TUsageError{name + " needs a value", Usage};
            }
        } else if (Flags.count(name) && equals == std::string::npos) {
            parsed.Flags.insert(name);
        } else {
            throw TUsageError{"unknown option " + arg, Usage};
        }
    }
    return parsed;
}

int ImplementationIndex(const std::string& Name, const char* Usage)
{
    if (const auto index = FindScaleDown(Name))
        return *index;
    throw TUsageError{"unknown implementation '" + Name + "' (scaledown-cli list shows the eleven names)", Usage};
}

int ParseCount(const std::string& Option, const std::string& Text, int Minimum, int Maximum, const char* Usage)
{
    int value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < Minimum || value > Maximum)
        throw TUsageError{Option + " takes a whole number from " + std::to_string(Minimum) + " to " +
                              std::to_string(Maximum) + ", not '" + Text + "'",
                          Usage};
    return value;
}

// The factor as the nearest single-precision value of the decimal text. Parsed straight to
// float where the text allows it: going through double first could round twice and miss the
// nearest float for a text lying almost exactly between two of them.
std::optional<float> ParseFactor(std::string_view Text)
{
    const std::optional<double> value = convert::TryStrToFloatInvariant(Text);
    if (!value)
        return std::nullopt;
    std::string_view digits = Text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    float factor = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), factor);
    if (error == std::errc() && end == digits.data() + digits.size())
        return factor;
    return numerics::ToSingle(*value);
}

// Figures for scripts: the full stop whatever the locale.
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
    std::printf("  \"alignment_function_name_2\": %s\n}\n", JsonString(Fields.AlignFunctionName2).c_str());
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

// The factor sweep's reference failure would open a box in the window; here it is a line on
// stderr, and nothing waits for input.
void ReportFactorSweepMessages()
{
    SetFactorSweepMessageHook([](const std::string& Caption, const std::string& Text) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s: %s\n", Caption.c_str(), Text.c_str());
    });
}

int RunList(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {}, {}, kListUsage);
    if (parsed.Help) {
        std::printf("%s\n\nPrints index, name and alignment tag of every implementation, TAB-separated.\n", kListUsage);
        return kExitSuccess;
    }
    if (!parsed.Positional.empty())
        throw TUsageError{"list takes no arguments", kListUsage};
    const auto functions = ScaleDownFunctions();
    for (std::size_t i = 0; i < functions.size(); ++i)
        std::printf("%zu\t%s\t%c\n", i, std::string(functions[i].Name).c_str(), AlignmentTag(functions[i].Function));
    return kExitSuccess;
}

int RunValidate(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {"--all", "--explain"}, {"--report"}, kValidateUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Runs the four validation series against each named implementation (or all eleven)\n"
            "and prints the report lines. Exit status 0 when every one passed, 1 otherwise.\n"
            "  --explain      for each failure, the series and its first differing pixel, or the\n"
            "                 message of the exception that ended it\n"
            "  --report FILE  also save the report to FILE\n",
            kValidateUsage);
        return kExitSuccess;
    }
    const bool all = parsed.Has("--all");
    if (all == !parsed.Positional.empty())
        throw TUsageError{all ? "give names or --all, not both" : "name an implementation or give --all",
                          kValidateUsage};
    std::vector<int> indices;
    for (const auto& name : parsed.Positional) indices.push_back(ImplementationIndex(name, kValidateUsage));

    TConsoleView view;
    TMainCommands commands(view);
    view.Attach(commands);
    ReportFactorSweepMessages();
    std::vector<std::string> explanations;
    if (parsed.Has("--explain")) {
        SetMismatchObserver([&](const TValidationMismatch& Mismatch) {
            explanations.push_back(view.SelectedItemText() + ": " + DescribeMismatch(Mismatch));
        });
        commands.SetRunFailureObserver([&](const TRunFailure& Failure) {
            explanations.push_back(Failure.FunctionName + ": raised: " + Failure.Message);
        });
    }

    commands.FormCreate();
    if (all) {
        commands.ValidateAllButtonClick();
    } else {
        for (const int index : indices) {
            view.SetItemIndex(index);
            commands.ValidateButtonClick();
        }
    }
    SetMismatchObserver({});

    PrintReport(commands.Report());
    for (const auto& explanation : explanations) std::printf("%s\n", explanation.c_str());
    SaveReportIfAsked(parsed, commands.Report());

    for (int i = 0; i < commands.Report().Count(); ++i)
        if (!EndsWith(commands.Report().Strings(i), std::string("\t") + std::string(kPassedOutcome)))
            return kExitFailure;
    return kExitSuccess;
}

void PinToCpu(int Cpu)
{
    // A processor the process may not run on (absent, offline or outside its allowed set) is a
    // wrong argument, not a failure of the run.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0 && !CPU_ISSET(Cpu, &allowed)) {
        std::string list;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed))
                list += (list.empty() ? "" : ",") + std::to_string(cpu);
        throw TUsageError{"--pin " + std::to_string(Cpu) + ": this process may run only on CPU " + list, kBenchUsage};
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    CPU_SET(Cpu, &cpus);
    if (::sched_setaffinity(0, sizeof cpus, &cpus) != 0)
        throw Exception("cannot keep the process on CPU " + std::to_string(Cpu) + ": " + std::strerror(errno));
}

void RaisePriorityForTiming()
{
    switch (RaiseThreadPriorityAboveNormal()) {
        case TPriorityOutcome::Raised:
            break;
        case TPriorityOutcome::NotPermitted:
            std::fprintf(stderr, "scaledown-cli: %s\n", kPriorityNotPermittedNotice);
            break;
        case TPriorityOutcome::Failed:
            std::fprintf(stderr, "scaledown-cli: %s; timing at the current priority\n", kPriorityFailedMessage);
            break;
    }
}

void PrintTimingTable(const std::vector<TTimingResult>& Results, int Runs)
{
    std::printf("%-18s %-3s %5s %11s %11s %11s %9s %7s\n", "name", "tag", "runs", "min ms", "median ms", "max ms",
                "spread %", "score");
    for (const auto& result : Results) {
        const std::string name(ScaleDownFunctions()[std::size_t(result.Index)].Name);
        if (!result.Error.empty()) {
            std::printf("%-18s %-3c failed after %zu of %d runs: %s\n", name.c_str(), result.Tag, result.Scores.size(),
                        Runs, result.Error.c_str());
            continue;
        }
        const TRunStatistics statistics = ComputeRunStatistics(result.Scores);
        const bool noisy = statistics.SpreadPercent > kNoisySpreadPercent;
        std::printf("%-18s %-3c %5zu %11s %11s %11s %9s %7u%s%s\n", name.c_str(), result.Tag, result.Scores.size(),
                    FormatFixed(statistics.MinMs, 3).c_str(), FormatFixed(statistics.MedianMs, 3).c_str(),
                    FormatFixed(statistics.MaxMs, 3).c_str(), FormatFixed(statistics.SpreadPercent, 1).c_str(),
                    statistics.MinScore, noisy ? "  " : "", noisy ? kNoisyAdvice : "");
    }
}

void PrintTimingJson(const std::vector<TTimingResult>& Results, int Runs, std::optional<int> PinnedCpu)
{
    std::printf("{\n  \"runs\": %d,\n  \"pinned_cpu\": %s,\n  \"implementations\": [", Runs,
                PinnedCpu ? std::to_string(*PinnedCpu).c_str() : "null");
    for (std::size_t i = 0; i < Results.size(); ++i) {
        const auto& result = Results[i];
        const std::string name(ScaleDownFunctions()[std::size_t(result.Index)].Name);
        std::printf("%s\n    {\"name\": %s, \"tag\": \"%c\", \"completed_runs\": %zu", i ? "," : "",
                    JsonString(name).c_str(), result.Tag, result.Scores.size());
        if (!result.Error.empty()) {
            std::printf(", \"error\": %s}", JsonString(result.Error).c_str());
            continue;
        }
        const TRunStatistics statistics = ComputeRunStatistics(result.Scores);
        const bool noisy = statistics.SpreadPercent > kNoisySpreadPercent;
        std::printf(
            ", \"min_ms\": %s, \"median_ms\": %s, \"max_ms\": %s, \"spread_percent\": %s, "
            "\"min_score\": %u, \"noisy\": %s",
            FormatFixed(statistics.MinMs, 4).c_str(), FormatFixed(statistics.MedianMs, 4).c_str(),
            FormatFixed(statistics.MaxMs, 4).c_str(), FormatFixed(statistics.SpreadPercent, 2).c_str(),
            statistics.MinScore, noisy ? "true" : "false");
        if (noisy)
            std::printf(", \"advice\": %s", JsonString(kNoisyAdvice).c_str());
        std::printf("}");
    }
    std::printf("%s]\n}\n", Results.empty() ? "" : "\n  ");
}

int RunTimingRuns(const TArguments& Parsed, const std::vector<int>& Indices, int Runs, std::optional<int> PinnedCpu)
{
    RaisePriorityForTiming();
    const auto results = RunInterleaved(
        Indices, Runs,
        [](int Index) {
            SelectScaleDown(Index);
            return RunBenchmark();
        },
        [](int Run, int Total, int Index) {
            ShowTerminalProgress("bench: run " + std::to_string(Run) + " of " + std::to_string(Total) + " (" +
                                 std::string(ScaleDownFunctions()[std::size_t(Index)].Name) + ")");
        });
    ShowTerminalProgress({});

    if (Parsed.Has("--json"))
        PrintTimingJson(results, Runs, PinnedCpu);
    else
        PrintTimingTable(results, Runs);
    for (const auto& result : results)
        if (!result.Error.empty())
            return kExitFailure;
    return kExitSuccess;
}

int RunBench(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {"--all", "--bench-test", "--json"},
                                             {"--spread", "--runs", "--pin", "--report"}, kBenchUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Benchmarks each named implementation once (Benchmark), all eleven (--all, at raised\n"
            "priority where permitted), 132 interleaved runs (--bench-test) or 20 runs of one\n"
            "(--spread NAME), then prints the sorted report and its spread analysis.\n"
            "  --runs N       instead: N timed runs of each named implementation (or all with\n"
            "                 --all), interleaved, with minimum, median, maximum in milliseconds,\n"
            "                 the spread (max - min over the median) and the score of the minimum\n"
            "  --json         print the result as JSON\n"
            "  --pin CPU      keep the process on one processor\n"
            "  --report FILE  also save the report to FILE\n"
            "Exit status 1 when a run failed.\n",
            kBenchUsage);
        return kExitSuccess;
    }
    const bool all = parsed.Has("--all");
    const bool benchTest = parsed.Has("--bench-test");
    const std::optional<std::string> spreadName = parsed.Value("--spread");
    const int modes = int(!parsed.Positional.empty()) + int(all) + int(benchTest) + int(spreadName.has_value());
    if (modes != 1)
        throw TUsageError{modes == 0 ? "name an implementation or give --all, --bench-test or --spread NAME"
                                     : "give only one of NAME ..., --all, --bench-test and --spread NAME",
                          kBenchUsage};
    std::vector<int> indices;
    for (const auto& name : parsed.Positional) indices.push_back(ImplementationIndex(name, kBenchUsage));
    const int spreadIndex = spreadName ? ImplementationIndex(*spreadName, kBenchUsage) : 0;

    std::optional<int> runs;
    if (const auto text = parsed.Value("--runs")) {
        runs = ParseCount("--runs", *text, 1, 100000, kBenchUsage);
        if (benchTest || spreadName)
            throw TUsageError{"--runs times named implementations or --all, not --bench-test or --spread", kBenchUsage};
        if (parsed.Value("--report"))
            throw TUsageError{"--runs writes no report; leave out --report", kBenchUsage};
    }
    std::optional<int> pinnedCpu;
    if (const auto text = parsed.Value("--pin"))
        pinnedCpu = ParseCount("--pin", *text, 0, CPU_SETSIZE - 1, kBenchUsage);

    if (pinnedCpu)
        PinToCpu(*pinnedCpu);
    if (runs) {
        if (all)
            for (int i = 0; i < kScaleDownFunctionCount; ++i) indices.push_back(i);
        return RunTimingRuns(parsed, indices, *runs, pinnedCpu);
    }

    TConsoleView view;
    TMainCommands commands(view);
    view.Attach(commands);
    commands.SetRunFailureObserver([](const TRunFailure& Failure) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s: benchmark failed: %s\n", Failure.FunctionName.c_str(),
                     Failure.Message.c_str());
    });
    commands.FormCreate();
    if (all) {
        commands.BenchmarkAllButtonClick();
    } else if (benchTest) {
        commands.BenchTestButtonClick();
    } else if (spreadName) {
        view.SetItemIndex(spreadIndex);
        commands.SpreadTestButtonClick();
    } else {
        for (const int index : indices) {
            view.SetItemIndex(index);
            commands.BenchmarkButtonClick();
        }
    }

    if (parsed.Has("--json")) {
        PrintReportJson(commands.Report(), commands.Fields());
    } else {
        PrintReport(commands.Report());
        std::printf("\n");
        PrintAnalysis(commands.Fields());
    }
    SaveReportIfAsked(parsed, commands.Report());

    for (int i = 0; i < commands.Report().Count(); ++i)
        if (EndsWith(commands.Report().Strings(i), std::string("\t") + std::string(kBenchmarkFailedOutcome)))
            return kExitFailure;
    return kExitSuccess;
}

int RunScale(const std::vector<std::string>& Args)
{
    const TArguments parsed = ParseArguments(Args, {}, {}, kScaleUsage);
    if (parsed.Help) {
        std::printf(
            "%s\n\n"
            "Shrinks the picture INPUT by FACTOR (decimal, with a full stop; at least 1) with the\n"
            "implementation NAME and writes OUTPUT in the format its extension names.\n",
            kScaleUsage);
        return kExitSuccess;
    }
    if (parsed.Positional.size() != 4)
        throw TUsageError{"scale takes NAME, FACTOR, INPUT and OUTPUT", kScaleUsage};
    const std::string& name = parsed.Positional[0];
    const int index = ImplementationIndex(name, kScaleUsage);
    const std::optional<float> factor = ParseFactor(parsed.Positional[1]);
    if (!factor)
        throw TUsageError{
            "FACTOR must be a decimal number with a full stop, such as 2.5, not '" + parsed.Positional[1] + "'",
            kScaleUsage};
    const std::string& input = parsed.Positional[2];
    const std::string& output = parsed.Positional[3];

    std::unique_ptr<TBitmap> source = LoadPicture(QString::fromLocal8Bit(input.c_str()));
    if (source->PixelFormat() != pf32bit)
        source->SetPixelFormat(pf32bit);
    std::unique_ptr<TBitmap> result;
    try {
        result = ScaleDownFunctions()[std::size_t(index)].Function(*source, *factor);
    } catch (const std::exception& error) {
        throw Exception(name + ": " + error.what());
    }
    SavePicture(*result, QString::fromLocal8Bit(output.c_str()));
    std::printf("%s %dx%d -> %s %dx%d (%s, factor %s)\n", input.c_str(), source->Width(), source->Height(),
                output.c_str(), result->Width(), result->Height(), name.c_str(), FormatShortest(*factor).c_str());
    return kExitSuccess;
}

void PrintHelp()
{
    std::printf(
        "scaledown-cli: validate and benchmark the scale-down implementations without a window\n\n"
        "%s\n%s\n%s\n%s\n\n"
        "scaledown-cli COMMAND --help explains a command.\n",
        kListUsage, kValidateUsage, kBenchUsage, kScaleUsage);
}

}  // namespace

int main(int argc, char* argv[])
{
    // The analyses format their figures with the user's decimal separator, as the window does.
    std::setlocale(LC_ALL, "");
    convert::LoadDecimalSeparatorFromLocale();

    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty())
            throw TUsageError{"no command given", "usage: scaledown-cli list|validate|bench|scale ... (--help)"};
        const std::string& command = args[0];
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (command == "--help" || command == "-h" || command == "help") {
            PrintHelp();
            return kExitSuccess;
        }
        if (command == "list")
            return RunList(rest);
        if (command == "validate")
            return RunValidate(rest);
        if (command == "bench")
            return RunBench(rest);
        if (command == "scale")
            return RunScale(rest);
        throw TUsageError{"unknown command '" + command + "'",
                          "usage: scaledown-cli list|validate|bench|scale ... (--help)"};
    } catch (const TUsageError& error) {
        ShowTerminalProgress({});
        std::fprintf(stderr, "scaledown-cli: %s\n%s\n", error.Message.c_str(), error.Usage);
        return kExitUsage;
    } catch (const std::exception& error) {
        ShowTerminalProgress({});
        std::fflush(stdout);
        std::fprintf(stderr, "scaledown-cli: %s\n", error.what());
        return kExitFailure;
    }
}
