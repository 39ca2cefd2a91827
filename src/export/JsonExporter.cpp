// JSON: what scripts read, and what `compare` reads back. Every document is one object that
// starts with "schema_version"; figures are JSON numbers whatever the locale, times in
// milliseconds to the nanosecond.

#include <stdexcept>
#include <type_traits>

#include "export/Exporters.h"
#include "export/JsonWriter.h"
#include "export/TextFormat.h"
#include "platform/Convert.h"
#include "text/Format.h"
#include "timing/TimingAnalysis.h"

namespace {

constexpr int kMillisecondDigits = 6;  // nanoseconds: finer than any timer the runs are measured with

// An absent value is written as an explicit null instead of leaving the key out, so a reader finds
// the key either way and need only test its value.
void OptionalInteger(TJsonWriter& Json, std::string_view Key, const std::optional<int>& Value)
{
    Json.Key(Key);
    if (Value)
        Json.Integer(*Value);
    else
        Json.Null();
}

void Strings(TJsonWriter& Json, std::string_view Key, const std::vector<std::string>& Texts)
{
    Json.Key(Key);
    Json.BeginArray();
    for (const auto& text : Texts) Json.String(text);
    Json.EndArray();
}

// Writes the machine's description as a bare value, so the caller must have written the key just
// before. Warnings come in separately because their source differs: the bench results derive them
// from the context on the spot, while a side of a comparison hands over the ones stored with its
// context.
void ContextObject(TJsonWriter& Json, const TMachineContext& Context, const std::vector<std::string>& Warnings)
{
    Json.BeginObject();
    Json.Field("cpu_model", Context.CpuModel);
    Json.Field("logical_cpus", Context.LogicalCpus);
    OptionalInteger(Json, "pinned_cpu", Context.PinnedCpu);
    Json.Key("allowed_cpus");
    Json.BeginArray();
    for (const int cpu : Context.AllowedCpus) Json.Integer(cpu);
    Json.EndArray();
    Json.Field("governor", Context.Governor);
    Json.Field("kernel", Context.Kernel);
    Json.Field("compiler", Context.Compiler);
    Json.Field("build_type", Context.BuildType);
    Json.Key("load_average");
    if (Context.LoadAverage)
        Json.Number(*Context.LoadAverage);
    else
        Json.Null();
    Json.Field("date_time", Context.DateTime);
    Strings(Json, "warnings", Warnings);
    Json.EndObject();
}

// Value is in milliseconds already, unlike the raw scores that MillisecondList takes and converts.
void Milliseconds(TJsonWriter& Json, std::string_view Key, double Value)
{
    Json.Key(Key);
    Json.Number(Value, kMillisecondDigits);
}

// Takes raw scores and converts each one here; figures already in milliseconds would be converted
// twice. With no scores the result is an empty array, not null, so a reader can loop over it
// without a test.
void MillisecondList(TJsonWriter& Json, const std::vector<double>& Scores)
{
    Json.BeginArray();
    for (const double score : Scores) Json.Number(ScoreToMilliseconds(score), kMillisecondDigits);
    Json.EndArray();
}

// A spread field as the analysis wrote it (in the user's decimal format), as a number; null
// when there is none.
void Spread(TJsonWriter& Json, std::string_view Key, const std::string& Figure)
{
    Json.Key(Key);
    if (Figure.empty()) {
        Json.Null();
        return;
    }
    // Text that does not parse as a number goes out unchanged as a string, so the figure is not
    // lost. A reader must therefore be ready for null, a number or a string under this key.
    if (const std::optional<double> value = convert::TryStrToFloat(Figure))
        Json.Number(*value);
    else
        Json.String(Figure);
}

// Must be the first call after the document's object is opened: that is what puts this key ahead
// of those of the result.
void SchemaVersion(TJsonWriter& Json)
{
    Json.Field("schema_version", kResultSchemaVersion);
}

// The analysis fields of a report beside it, and the alignment spread per implementation.
void AnalysisFields(TJsonWriter& Json, const TAnalysisFields& Fields,
                    const std::vector<TImplementationAlignment>& Alignments)
{
    // These keys go straight into whatever object the caller has open, which here is the document
    // itself, so none of them may clash with a key the caller writes.
    Spread(Json, "max_spread_percent", Fields.MaxSpreadBenchPercentage);
    Json.Field("max_spread_grade", SpreadGradeOf(Fields));
    Json.Field("function_name", Fields.FunctionName);
    Spread(Json, "alignment_spread_percent", Fields.AlignMaxSpreadBenchPercentage);
    Json.Field("alignment_function_name_1", Fields.AlignFunctionName1);
    Json.Field("alignment_function_name_2", Fields.AlignFunctionName2);
    Json.Key("alignment_per_implementation");
    Json.BeginArray();
    // Inside each entry the three alignment keys above appear again with the same names, there for
    // one implementation and not for the whole report. The nesting is what tells the two apart.
    for (const auto& alignment : Alignments) {
        Json.BeginObject();
        Json.Field("implementation", alignment.Implementation);
        Spread(Json, "alignment_spread_percent", alignment.Fields.AlignMaxSpreadBenchPercentage);
        Json.Field("alignment_function_name_1", alignment.Fields.AlignFunctionName1);
        Json.Field("alignment_function_name_2", alignment.Fields.AlignFunctionName2);
        Json.EndObject();
    }
    Json.EndArray();
}

void ReportLines(TJsonWriter& Json, const TReportLines& Report)
{
    Json.Key("report");
    Json.BeginArray();
    for (int i = 0; i < Report.Count(); ++i) Json.String(Report.Strings(i));
    Json.EndArray();
}

void WriteList(TJsonWriter& Json, const TListResult& Result)
{
    Json.Field("variants", Result.Variants);
    Json.Key("implementations");
    Json.BeginArray();
    for (const auto& item : Result.Items) {
        Json.BeginObject();
        // The key itself depends on the kind of list: implementation_index in a list of variants,
        // index in a plain one. A reader has to look at "variants" to know which of the two to
        // expect.
        Json.Field(Result.Variants ? "implementation_index" : "index", item.Index);
        Json.Field("name", item.Name);
        // The tag is a single char, which C++ counts as an integer type; making it a one-character
        // string ensures that it is written as text and not as a character code.
        Json.Field("tag", std::string(1, item.Tag));
        // The offset, file and digest are left out when they are not set, where other parts of the
        // document write null, so a reader tests for the key and not for its value.
        if (item.Offset)
            Json.Field("offset", *item.Offset);
        if (!item.File.empty())
            Json.Field("file", item.File);
        if (!item.Sha256.empty())
            Json.Field("sha256", item.Sha256);
        Json.EndObject();
    }
    Json.EndArray();
}

void WriteScale(TJsonWriter& Json, const TScaleResult& Result)
{
    Json.Field("implementation", Result.Implementation);
    Json.Key("factor");
    // Widening a float to double is exact, so the number stands for the float that was really
    // used: a factor given as 1.1 is the float nearest to 1.1, not 1.1 itself.
    Json.Number(double(Result.Factor));
    Json.Field("input", Result.Input);
    Json.Field("input_width", Result.InputWidth);
    Json.Field("input_height", Result.InputHeight);
    Json.Field("output", Result.Output);
    Json.Field("output_width", Result.OutputWidth);
    Json.Field("output_height", Result.OutputHeight);
}

// Has no separate list of outcomes to draw on: it takes the name, tag and outcome of each
// implementation out of its report line. A change to the layout of those lines must therefore go
// together with FunctionNameOf, LastFieldOf and the tag position worked out below.
void WriteValidation(TJsonWriter& Json, const TValidationResult& Result)
{
    ReportLines(Json, Result.Report);
    Json.Key("results");
    Json.BeginArray();
    // Starts as true and is only ever cleared, so a report without lines gives "all_passed": true
    // beside an empty "results" array.
    bool allPassed = true;
    for (int i = 0; i < Result.Report.Count(); ++i) {
        const std::string& line = Result.Report.Strings(i);
        const std::string_view outcome = LastFieldOf(line);
        const bool passed = outcome == kPassedOutcome;
        allPassed = allPassed && passed;
        const std::string_view name = FunctionNameOf(line);
        // The tag is the character after the name and one separator: a name of 10 characters fills
        // positions 0 to 9, the separator is at 10 and the tag at 11. If the line ends with the
        // name, 11 is past its length of 10 and substr would throw std::out_of_range, so the test
        // below gives an empty tag instead.
        const std::size_t tagAt = name.size() + 1;
        Json.BeginObject();
        Json.Field("name", name);
        Json.Field("tag", tagAt < line.size() ? std::string_view(line).substr(tagAt, 1) : std::string_view());
        Json.Field("outcome", outcome);
        Json.Field("passed", passed);
        Json.EndObject();
    }
    Json.EndArray();
    Json.Field("all_passed", allPassed);
    // The key depends on whether explanations were set at all, not on whether there are some: a
    // set but empty list is written as an empty array.
    if (Result.Explanations)
        Strings(Json, "explanations", *Result.Explanations);
}

void WriteDeepValidation(TJsonWriter& Json, const TDeepValidationResult& Result)
{
    Json.Field("cases", Result.Cases);
    Json.Key("seed");
    // Goes through Unsigned, as do the shard's case bounds below, because a value above the signed
    // 64-bit maximum would come out negative if it were written as a signed integer.
    Json.Unsigned(Result.Seed);
    Json.Field("threads", Result.Jobs);
    Json.Key("shard");
    Json.BeginObject();
    Json.Field("index", Result.ShardIndex);
    Json.Field("count", Result.ShardCount);
    Json.Key("first_case");
    Json.Unsigned(Result.FirstCase);
    Json.Key("end_case");
    Json.Unsigned(Result.EndCase);
    Json.EndObject();
    Json.Key("implementations");
    Json.BeginArray();
    for (const auto& outcome : Result.Outcomes) {
        Json.BeginObject();
        Json.Field("name", outcome.Name);
        Json.Field("passed", outcome.Passed);
        Json.Field("cases_passed", outcome.CasesPassed);
        if (!outcome.Error.empty())
            Json.Field("error", outcome.Error);
        // An error and a failure are tested independently, so an outcome may carry neither, one or
        // both of these keys. A reader should take the verdict from "passed" and not from the
        // presence of either.
        if (outcome.Failure) {
            const TDeepFailureFacts& failure = *outcome.Failure;
            Json.Key("failure");
            Json.BeginObject();
            Json.Field("case", failure.CaseIndex);
            Json.Field("width", failure.Width);
            Json.Field("height", failure.Height);
            Json.Field("factor", failure.Factor);
            Json.Field("minimal_case", failure.MinimalCase);
            Json.Field("first_difference", failure.FirstDifference);
            Json.Field("reproduce", failure.Reproduce);
            Json.Field("case_file", failure.CaseFile);
            // Unlike the failure object itself, which is left out when there is none, this key
            // stays and turns null when no kept case is named.
            Json.Key("kept_case");
            if (failure.KeptCase.empty())
                Json.Null();
            else
                Json.String(failure.KeptCase);
            Json.EndObject();
        }
        Json.Field("line", DeepOutcomeLine(Result, outcome));
        Json.EndObject();
    }
    Json.EndArray();
    // Counted once for the three figures below, since each call walks all outcomes. Four outcomes
    // of which one failed give passed 3, failed 1 and all_passed false; no outcomes at all give 0,
    // 0 and true. At this level "passed" is a count, while inside an implementation it is a
    // boolean.
    const int failed = Result.FailedCount();
    Json.Field("passed", int(Result.Outcomes.size()) - failed);
    Json.Field("failed", failed);
    Json.Field("all_passed", failed == 0);
    Json.Key("elapsed_seconds");
    Json.Number(Result.ElapsedSeconds, 3);
}

void WriteBench(TJsonWriter& Json, const TBenchResult& Result)
{
    Json.Key("context");
    ContextObject(Json, Result.Context, ContextWarnings(Result.Context));
    ReportLines(Json, Result.Report);
    AnalysisFields(Json, Result.Fields, Result.AlignmentPerImplementation);
}

// The last case breaks out to the return after the switch, so the function returns text on all
// paths, even for a value outside the enumeration. With no default label, a compiler that checks
// switches over enumerations can still point out an enumerator added without its text.
const char* MethodText(statistics::TIntervalMethod Method)
{
    switch (Method) {
        case statistics::TIntervalMethod::ProcessT:
            return "t over the process medians";
        case statistics::TIntervalMethod::TooFewProcesses:
            return "two processes: no confidence claimed";
        case statistics::TIntervalMethod::RoundOrderStatistics:
            break;
    }
    return "order statistics of the rounds";
}

// Writes the fields but neither opens nor closes the object, so that callers can add keys of their
// own to it: an item adds a text, an implementation a text and its placement figures, a placement
// nothing.
void RatioObject(TJsonWriter& Json, const statistics::TPairedRatio& Ratio)
{
    Json.Field("median", Ratio.Ratio.Value);
    Json.Field("low", Ratio.Ratio.Interval.Low);
    Json.Field("high", Ratio.Ratio.Interval.High);
    Json.Field("coverage", Ratio.Ratio.Coverage);
    Json.Field("confidence", Ratio.Confidence);
    Json.Field("method", MethodText(Ratio.Method));
    Json.Field("floor_percent", Ratio.FloorPercent());
    Json.Field("verdict", statistics::VerdictText(Ratio.Verdict));
    Json.Field("between_process_share", Ratio.LogVariance.BetweenShare);
}

// A negative Digits means that no number of decimals is asked for; zero could not serve as that
// mark, because it is itself a valid number of decimals.
void OptionalNumber(TJsonWriter& Json, std::string_view Key, const std::optional<double>& Value, int Digits = -1)
{
    Json.Key(Key);
    if (!Value)
        Json.Null();
    else if (Digits < 0)
        Json.Number(*Value);
    else
        Json.Number(*Value, Digits);
}

// Each process's times of a call, from the item's intervals.
void CallMillisecondLists(TJsonWriter& Json, const std::vector<std::vector<double>>& ProcessScores)
{
    // One inner array for each process, in their order. A process without times still gets an
    // empty array, so that a position in the outer array keeps meaning the same process. The
    // conversion is to the time of one call, where MillisecondList gives that of a whole run.
    Json.BeginArray();
    for (const auto& process : ProcessScores) {
        Json.BeginArray();
        for (const double score : process) Json.Number(CallMilliseconds(score), kMillisecondDigits);
        Json.EndArray();
    }
    Json.EndArray();
}

// The item of an implementation (or yardstick) as the per-bitmap table shows it, and its rounds.
void WriteItem(TJsonWriter& Json, const TImplementationSummary& Implementation, std::size_t Index,
               const TWorkloadItemFacts& Facts)
{
    Json.BeginObject();
    Json.Field("bitmap", Facts.Label());
    // The workload can have more bitmaps than this implementation has summaries. Such a bitmap
    // still gets an object with its label and zero runs, so that entries keep their positions, but
    // the other keys are absent from it. The object has to be closed here because the function
    // returns early.
    if (Index >= Implementation.Items.size()) {
        Json.Key("completed_runs");
        Json.Integer(0);
        Json.EndObject();
        return;
    }
    const TItemSummary& item = Implementation.Items[Index];
    Json.Key("completed_runs");
    Json.Integer(std::int64_t(item.AllScores().size()));
    // An implementation's own message for a bitmap it refused, or what kept it from running.
    Json.Key("error");
    if (item.Error.empty())
        Json.Null();
    else
        Json.String(item.Error);
    Json.Field("refused", Implementation.RefusedItem(Index));
    // An item with an error gets no typical score, even if some runs finished before it, so its
    // median, nanoseconds per pixel and throughput all turn null. The two interval bounds below
    // depend on item.Time instead and are decided separately.
    const std::optional<double> typical = item.Error.empty() ? item.TypicalScore() : std::nullopt;
    // The explicit std::optional<double> is needed here and below: a conditional expression has no
    // common type for a plain double and std::nullopt and would not compile.
    OptionalNumber(Json, "median_ms_per_call",
                   typical ? std::optional<double>(CallMilliseconds(*typical)) : std::nullopt, kMillisecondDigits);
    OptionalNumber(Json, "ns_per_pixel",
                   typical ? std::optional<double>(NanosecondsPerPixel(*typical, Facts)) : std::nullopt);
    OptionalNumber(
        Json, "ns_per_pixel_low",
        item.Time ? std::optional<double>(NanosecondsPerPixel(item.Time->Interval.Low, Facts)) : std::nullopt);
    OptionalNumber(
        Json, "ns_per_pixel_high",
        item.Time ? std::optional<double>(NanosecondsPerPixel(item.Time->Interval.High, Facts)) : std::nullopt);
    // Needs no wrapping because the function returns an optional itself, so this figure can be
    // null even when there is a typical score.
    OptionalNumber(Json, "gb_per_s", typical ? GigabytesPerSecond(*typical, Facts) : std::nullopt);
    OptionalNumber(Json, "x_limit", item.XLimit);
    OptionalNumber(Json, "net_x_limit", item.NetXLimit);
    OptionalNumber(Json, "net_ms_per_call",
                   item.NetMedianScore ? std::optional<double>(CallMilliseconds(*item.NetMedianScore)) : std::nullopt,
                   kMillisecondDigits);
    Json.Key("process_call_ms");
    CallMillisecondLists(Json, item.ProcessScores);
    Json.Key("ratio");
    // A bitmap without a ratio keeps the key with null, while WriteImplementation leaves "ratio"
    // out altogether when there is none; a reader of both levels has to handle both forms.
    if (item.Ratio) {
        Json.BeginObject();
        RatioObject(Json, *item.Ratio);
        Json.Field("text", statistics::DescribeRatio(item.Ratio->Ratio, item.Ratio->Verdict));
        Json.EndObject();
    } else {
        Json.Null();
    }
    Json.EndObject();
}

// Loops over the workload's bitmaps and not over the implementation's own summaries. This gives
// each such array the same length and order as the "bitmaps" of the workload, and the index is
// what joins the two.
void WriteItems(TJsonWriter& Json, const TImplementationSummary& Implementation, const TBenchRunsResult& Result)
{
    Json.Key("bitmaps");
    Json.BeginArray();
    for (std::size_t i = 0; i < Result.Items.size(); ++i) WriteItem(Json, Implementation, i, Result.Items[i]);
    Json.EndArray();
}

void WriteLimitFigures(TJsonWriter& Json, const TImplementationSummary& Implementation)
{
    OptionalNumber(Json, "x_limit", Implementation.XLimit);
    OptionalNumber(Json, "net_x_limit", Implementation.NetXLimit);
    OptionalNumber(
        Json, "net_median_ms",
        Implementation.NetStatistics ? std::optional<double>(Implementation.NetStatistics->MedianMs) : std::nullopt,
        kMillisecondDigits);
    Json.Field("against_threaded_limit", Implementation.AgainstThreadedLimit);
}

void WriteYardstick(TJsonWriter& Json, const TImplementationSummary& Yardstick, const TBenchRunsResult& Result)
{
    Json.BeginObject();
    Json.Field("role", RoleWord(Yardstick.Role));
    Json.Field("name", Yardstick.Name);
    const std::vector<double> scores = Yardstick.AllScores();
    Json.Key("completed_runs");
    Json.Integer(std::int64_t(scores.size()));
    if (!Yardstick.Error.empty())
        Json.Field("error", Yardstick.Error);
    // This median is written even when the yardstick also has an error, whereas the summary
    // figures in WriteWorkload drop such a yardstick. The same yardstick can thus show a median
    // here and null there.
    OptionalNumber(Json, "median_ms",
                   Yardstick.Statistics ? std::optional<double>(Yardstick.Statistics->MedianMs) : std::nullopt,
                   kMillisecondDigits);
    // For the other roles the key is left out, not set to null.
    if (Yardstick.Role == TTimedRole::ThreadedReadLimit)
        OptionalNumber(Json, "x_limit", Yardstick.XLimit);
    Json.Key("process_runs_ms");
    Json.BeginArray();
    for (const auto& process : Yardstick.ProcessScores) MillisecondList(Json, process);
    Json.EndArray();
    WriteItems(Json, Yardstick, Result);
    Json.EndObject();
}

// Built like MethodText: the last enumerator leaves the switch for the final return, which also
// catches values outside the enumeration.
const char* WorkloadKindWord(TWorkloadKind Kind)
{
    switch (Kind) {
        case TWorkloadKind::Custom:
            return "custom";
        case TWorkloadKind::Sweep:
            return "sweep";
        case TWorkloadKind::BenchmarkSet:
            break;
    }
    return "benchmark set";
}

// What was timed and how, and the yardsticks' figures of a whole run.
void WriteWorkload(TJsonWriter& Json, const TBenchRunsResult& Result)
{
    const TTimingSummary& summary = Result.Analysis.Summary;
    Json.Key("workload");
    Json.BeginObject();
    Json.Field("kind", WorkloadKindWord(Result.Workload));
    Json.Field("description", WorkloadText(Result));
    Json.Field("timer", TimerText(Result));
    Json.Field("timing", Result.Mode == TTimingMode::Kernel ? "kernel" : "score");
    Json.Field("calls_per_bitmap", kCallsPerItem);
    Json.Key("bitmaps");
    Json.BeginArray();
    for (const auto& item : Result.Items) {
        Json.BeginObject();
        Json.Field("bitmap", item.Label());
        Json.Field("width", item.Width);
        Json.Field("height", item.Height);
        Json.Key("factor");
        Json.Number(double(item.ScaleFactor));
        Json.Key("picture");
        if (item.Picture.empty())
            Json.Null();
        else
            Json.String(item.Picture);
        Json.Field("base", item.Base);
        Json.EndObject();
    }
    Json.EndArray();
    Json.EndObject();
    // The workload object is closed by now: from here on the keys land in the document itself,
    // beside "workload" and not within it.
    Json.Field("net", Result.Net);
    // Gives nothing when the role was not timed, has no statistics or ended with an error, and the
    // keys below then hold null. The pointer is tested first because the other two tests read
    // through it.
    const auto medianOf = [&](TTimedRole Role) -> std::optional<double> {
        const TImplementationSummary* yardstick = summary.Yardstick(Role);
        if (!yardstick || !yardstick->Statistics || !yardstick->Error.empty())
            return std::nullopt;
        return yardstick->Statistics->MedianMs;
    };
    std::int64_t bytes = 0;
    // Counts the source bytes of all calls in one run, since the read limit's median it is divided
    // by is the time of a whole run. Leaving out the calls per bitmap would make the throughput
    // too low by that factor.
    for (const auto& item : Result.Items) bytes += item.SourceBytes() * kCallsPerItem;
    OptionalNumber(Json, "fixed_cost_ms", medianOf(TTimedRole::FixedCost), kMillisecondDigits);
    OptionalNumber(Json, "candidate_fixed_cost_ms", medianOf(TTimedRole::CandidateFixedCost), kMillisecondDigits);
    const std::optional<double> limit = medianOf(TTimedRole::ReadLimit);
    OptionalNumber(Json, "read_limit_ms", limit, kMillisecondDigits);
    // Milliseconds become seconds and bytes become units of 1e9: 3,000,000,000 bytes in 500 ms are
    // 3e9 / 0.5 / 1e9 = 6 GB/s. A median of zero gives null, because the division would yield
    // infinity, which JSON has no number for.
    OptionalNumber(Json, "read_limit_gb_per_s",
                   limit && *limit > 0 ? std::optional<double>(double(bytes) / (*limit / 1000.0) / 1e9) : std::nullopt);
    OptionalNumber(Json, "threaded_read_limit_ms", medianOf(TTimedRole::ThreadedReadLimit), kMillisecondDigits);
    Json.Key("read_limit_cpus");
    Json.BeginArray();
    for (const int cpu : Result.ReadCpus) Json.Integer(cpu);
    Json.EndArray();
    Json.Field("bitmap_comparisons", summary.ItemComparisons);
    Json.Field("bitmap_confidence", summary.ItemConfidence);
    Json.Field("x_limit_text", kXLimitNote);
}

void WriteImplementation(TJsonWriter& Json, const TImplementationSummary& Implementation,
                         const TBenchRunsResult& Result)
{
    Json.BeginObject();
    Json.Field("name", Implementation.Name);
    Json.Field("tag", std::string(1, Implementation.Tag));
    // The digest decides for both keys: without it the file is left out too, even if it is set.
    // WriteList tests the two separately.
    if (!Implementation.Sha256.empty()) {
        Json.Field("file", Implementation.File);
        Json.Field("sha256", Implementation.Sha256);
    }
    const std::vector<double> scores = Implementation.AllScores();
    Json.Key("completed_runs");
    Json.Integer(std::int64_t(scores.size()));
    if (!Implementation.Error.empty())
        Json.Field("error", Implementation.Error);
    // Without statistics this whole group of keys is absent, not null, so a reader should look for
    // one of them before using the others. The lists of runs further down are written in either
    // case.
    if (Implementation.Statistics) {
        const TRunStatistics& statistics = *Implementation.Statistics;
        Milliseconds(Json, "min_ms", statistics.MinMs);
        Milliseconds(Json, "median_ms", statistics.MedianMs);
        Milliseconds(Json, "max_ms", statistics.MaxMs);
        Json.Key("spread_percent");
        Json.Number(statistics.SpreadPercent, 2);
        Json.Key("iqr_percent");
        Json.Number(statistics.IqrPercent, 2);
        // The smallest raw score is given only for runs that have a report; with other timing the
        // key is left out.
        if (Result.HasReport()) {
            Json.Key("min_score");
            Json.Integer(statistics.MinScore);
        }
        Json.Field("noisy", Implementation.IsNoisy());
        // Present only beside "noisy": true. It takes the machine and the number of processes into
        // account, so it can differ between two results with equally noisy runs.
        if (Implementation.IsNoisy())
            Json.Field("advice", NoisyAdvice(Result.Context, Result.Analysis.Summary.Processes));
    }
    Json.Field("threads", Implementation.Threads);
    // The times appear in two shapes: here as one flat list, and under "process_runs_ms" with one
    // inner list per process. Figures that compare processes need the second, as the flat list
    // does not show where one process ends.
    Json.Key("runs_ms");
    MillisecondList(Json, scores);
    Json.Key("process_runs_ms");
    Json.BeginArray();
    for (const auto& process : Implementation.ProcessScores) MillisecondList(Json, process);
    Json.EndArray();
    Json.Field("baseline", Implementation.IsBaseline);
    if (Implementation.Ratio) {
        Json.Key("ratio");
        Json.BeginObject();
        RatioObject(Json, *Implementation.Ratio);
        Json.Field("text", DescribeVerdict(Implementation));
        Json.Key("placement_of");
        if (Implementation.PlacementOf.empty())
            Json.Null();
        else
            Json.String(Implementation.PlacementOf);
        Json.Key("placement_reach");
        if (Implementation.PlacementReach)
            Json.Number(*Implementation.PlacementReach);
        else
            Json.Null();
        Json.Field("within_placement_spread", Implementation.WithinPlacementSpread);
        Json.EndObject();
    }
    WriteLimitFigures(Json, Implementation);
    WriteItems(Json, Implementation, Result);
    Json.EndObject();
}

void WriteBenchRuns(TJsonWriter& Json, const TBenchRunsResult& Result)
{
    const TTimingSummary& summary = Result.Analysis.Summary;
    Json.Key("context");
    ContextObject(Json, Result.Context, ContextWarnings(Result.Context));
    Json.Field("runs", Result.Runs);
    Json.Field("processes", summary.Processes);
    // The same value as in the context object just written, repeated at the top level; a change to
    // one must be made to the other or the document contradicts itself.
    OptionalInteger(Json, "pinned_cpu", Result.Context.PinnedCpu);
    Json.Key("baseline");
    // Baseline is an index into Implementations, negative for none. The test has to come before
    // the cast: -1 turned into std::size_t is the largest index there is, far outside the vector.
    if (summary.Baseline < 0)
        Json.Null();
    else
        Json.String(summary.Implementations[std::size_t(summary.Baseline)].Name);
    // Chosen by the number of processes alone: three or more, exactly two, or fewer. It describes
    // the run as a whole, while each ratio object names its own method through MethodText, from
    // what is stored in that ratio.
    Json.Field("interval", summary.Processes >= 3   ? "t over the process medians of the paired log ratios"
                           : summary.Processes == 2 ? "two processes: no confidence claimed"
                                                    : "order statistics of the paired ratios");
    Json.Field("comparisons", summary.Comparisons);
    Json.Field("correction", "Bonferroni");
    Json.Field("confidence", summary.Confidence);
    Json.Key("precision");
    if (Result.Precision) {
        const TPrecisionOutcome& precision = *Result.Precision;
        Json.BeginObject();
        Json.Field("target_percent", precision.TargetPercent);
        Json.Field("max_seconds", precision.MaxSeconds);
        // There are just two endings: a run that did not reach its target is reported as stopped
        // by its time limit.
        Json.Field("ended_by", precision.Reached ? "precision" : "max_time");
        Json.Field("elapsed_seconds", precision.ElapsedSeconds);
        Json.Key("largest_floor_percent");
        if (precision.LargestFloorPercent)
            Json.Number(*precision.LargestFloorPercent);
        else
            Json.Null();
        Json.EndObject();
    } else {
        Json.Null();
    }
    WriteWorkload(Json, Result);
    Json.Key("implementations");
    Json.BeginArray();
    for (const auto& implementation : summary.Implementations) WriteImplementation(Json, implementation, Result);
    Json.EndArray();
    Json.Key("yardsticks");
    Json.BeginArray();
    for (const auto& yardstick : summary.Yardsticks) WriteYardstick(Json, yardstick, Result);
    Json.EndArray();
    Json.Key("placements");
    Json.BeginArray();
    for (const auto& placement : summary.Placements) {
        Json.BeginObject();
        Json.Field("implementation", placement.Implementation);
        Json.Field("fastest", placement.Fastest);
        Json.Field("slowest", placement.Slowest);
        Json.Key("ratio");
        // Holds only what RatioObject writes, with no "text" key, unlike the ratios of
        // implementations and bitmaps.
        Json.BeginObject();
        RatioObject(Json, placement.Ratio);
        Json.EndObject();
        Json.EndObject();
    }
    Json.EndArray();
    Json.Key("two_speeds");
    Json.BeginArray();
    // The notes are worked out from the summary at this point and not stored in the result. When
    // there are none, the array is still written, empty.
    for (const auto& note : TwoSpeedNotes(summary)) {
        Json.BeginObject();
        Json.Field("name", note.Name);
        Milliseconds(Json, "fast_ms", note.FastMs);
        Milliseconds(Json, "slow_ms", note.SlowMs);
        Json.Field("processes", note.Processes);
        Json.Field("of_processes", note.OfProcesses);
        Json.Field("text", DescribeTwoSpeeds(note));
        Json.EndObject();
    }
    Json.EndArray();
    Json.Key("alignment_of_medians");
    Json.BeginArray();
    for (const auto& alignment : Result.Analysis.AlignmentOfMedians) {
        Json.BeginObject();
        Json.Field("implementation", alignment.Implementation);
        Json.Field("fastest", alignment.FastestName);
        Milliseconds(Json, "fastest_median_ms", alignment.FastestMedianMs);
        Json.Field("slowest", alignment.SlowestName);
        Milliseconds(Json, "slowest_median_ms", alignment.SlowestMedianMs);
        Json.Key("spread_percent");
        Json.Number(alignment.SpreadPercent, 2);
        Json.EndObject();
    }
    Json.EndArray();
    // The spread analyses are of the report lines, which only the score's runs have.
    if (Result.HasReport())
        AnalysisFields(Json, Result.Analysis.Fields, Result.Analysis.AlignmentPerImplementation);
}

void WriteSide(TJsonWriter& Json, std::string_view Key, const TCompareSide& Side)
{
    Json.Key(Key);
    Json.BeginObject();
    Json.Field("file", Side.File);
    Json.Key("context");
    // A side without a context gets an empty object and not null, so "context" is an object in
    // both cases and a reader can look up its keys without testing for null first.
    if (Side.Context) {
        ContextObject(Json, Side.Context->Context, Side.Context->Warnings);
    } else {
        Json.BeginObject();
        Json.EndObject();
    }
    Json.EndObject();
}

void WriteCompare(TJsonWriter& Json, const TCompareResult& Result)
{
    const TComparison& comparison = Result.Comparison;
    WriteSide(Json, "old", Result.Old);
    WriteSide(Json, "new", Result.New);
    Json.Key("baseline");
    if (comparison.Baseline.empty())
        Json.Null();
    else
        Json.String(comparison.Baseline);
    // The reason and the possible choices are written only when there is no baseline, so they go
    // together with the null above; with a baseline both keys are absent.
    if (comparison.Baseline.empty()) {
        Json.Field("no_baseline_reason", comparison.NoBaselineReason);
        Strings(Json, "baseline_choices", comparison.BaselineChoices);
    }
    Json.Field("comparisons", comparison.Comparisons);
    Json.Field("correction", "Bonferroni");
    Json.Field("confidence", comparison.Confidence);
    Json.Key("baseline_speeds_ms");
    // A pair whose order carries the meaning: the fast speed first, then the slow one. Nothing
    // else in the array tells them apart, so the two lines must not be swapped.
    if (comparison.BaselineSpeeds) {
        Json.BeginArray();
        Json.Number(comparison.BaselineSpeeds->Fast, kMillisecondDigits);
        Json.Number(comparison.BaselineSpeeds->Slow, kMillisecondDigits);
        Json.EndArray();
    } else {
        Json.Null();
    }
    Json.Key("implementations");
    Json.BeginArray();
    for (const auto& implementation : comparison.Compared) {
        const auto& change = implementation.Change;
        Json.BeginObject();
        Json.Field("name", implementation.Name);
        Json.Field("new_name", implementation.NewName);
        Json.Field("tag", std::string(1, implementation.Tag));
        Json.Key("old_runs");
        Json.Integer(std::int64_t(implementation.OldRuns));
        Json.Key("new_runs");
        Json.Integer(std::int64_t(implementation.NewRuns));
        Json.Field("old_median_ms", change.OldMedian);
        Json.Field("new_median_ms", change.NewMedian);
        Json.Field("change_percent", change.ChangePercent());
        Json.Field("change_low_percent", change.ChangePercentInterval().Low);
        Json.Field("change_high_percent", change.ChangePercentInterval().High);
        Json.Field("p_value", change.Test.PValue);
        Json.Field("p_exact", change.Test.Exact);
        // The ratio and its bounds become percentages of change, with 1 as no change: 1.03 gives
        // (1.03 - 1) * 100 = 3, and 0.95 gives -5. Without a ratio over processes the three keys
        // are left out.
        if (change.ProcessRatio) {
            Json.Field("process_change_percent", (change.ProcessRatio->Value - 1.0) * 100.0);
            Json.Field("process_change_low_percent", (change.ProcessRatio->Interval.Low - 1.0) * 100.0);
            Json.Field("process_change_high_percent", (change.ProcessRatio->Interval.High - 1.0) * 100.0);
        }
        Json.Field("baseline", implementation.IsBaseline);
        if (implementation.Paired) {
            const TPairedChange& paired = *implementation.Paired;
            Json.Key("paired");
            Json.BeginObject();
            Json.Field("old_processes", paired.OldProcesses);
            Json.Field("new_processes", paired.NewProcesses);
            // A change needs processes on both sides. If either has none, its figures are left
            // out, while the two counts above show which side was empty and the verdict, with its
            // reason if there is one, is still written below.
            if (paired.OldProcesses > 0 && paired.NewProcesses > 0) {
                Json.Field("change_percent", paired.ChangePercent());
                Json.Field("low_percent", (paired.Change.Interval.Low - 1.0) * 100.0);
                Json.Field("high_percent", (paired.Change.Interval.High - 1.0) * 100.0);
                Json.Field("floor_percent", paired.FloorPercent());
                Json.Field("coverage", paired.Change.Coverage);
            }
            Json.Field("by_speed", paired.BySpeed);
            Json.Field("speed_allowance_percent", paired.SpeedAllowancePercent);
            Json.Field("verdict", statistics::VerdictText(paired.Verdict));
            if (!paired.Reason.empty())
                Json.Field("reason", paired.Reason);
            Json.EndObject();
        }
        // The order of the tests matters: the baseline is labelled as such even if it also has a
        // paired change, whose own verdict then shows only inside "paired". "no baseline" is left
        // for an implementation that is not the baseline and has no paired change.
        Json.Field("verdict", implementation.IsBaseline ? "baseline"
                              : implementation.Paired   ? statistics::VerdictText(implementation.Paired->Verdict)
                                                        : "no baseline");
        Json.EndObject();
    }
    Json.EndArray();
    Strings(Json, "only_in_old", comparison.OnlyInOld);
    Strings(Json, "only_in_new", comparison.OnlyInNew);
    Strings(Json, "without_runs", comparison.WithoutRuns);
    Strings(Json, "failed", comparison.Failed);
    Strings(Json, "warnings", comparison.Warnings);
}

void WriteProfile(TJsonWriter& Json, const TProfileResult& Result)
{
    Json.Field("implementation", Result.Implementation);
    Json.Field("process_id", Result.ProcessId);
    Json.Field("in_measuring_process", Result.InMeasuringProcess);
    Json.Field("workload", DescribeWorkload(Result.Workload, Result.Items));
    Json.Key("bitmaps");
    Json.BeginArray();
    // Here the bitmaps are plain labels, whereas a benchmark with runs writes an object for each
    // under the same key.
    for (const auto& item : Result.Items) Json.String(item.Label());
    Json.EndArray();
    Json.Field("timing", Result.Mode == TTimingMode::Kernel ? "kernel" : "score");
    Json.Key("passes");
    Json.Integer(Result.Passes);
    Json.Key("seconds");
    Json.Number(Result.Seconds, 3);
}

// Keeps no state between calls: each Write makes its own writer, opens the document's single
// object and closes it at the end. The function chosen in between adds its keys to that open
// object and must close whatever it opens itself, or the last EndObject would end the wrong level.
class TJsonExporter : public TExporter {
public:
    void Write(const TResult& Result, std::ostream& Out) const override
    {
        TJsonWriter json(Out);
        json.BeginObject();
        SchemaVersion(json);
        std::visit(
            [&](const auto& Value) {
                using T = std::decay_t<decltype(Value)>;
                // For each alternative of the variant only the matching branch is compiled, so
                // each function need only accept its own type. The assertion at the end depends on
                // T and so fires only for a type that no branch names: a new kind of result
                // without its JSON stops the build instead of producing a document without
                // content.
                if constexpr (std::is_same_v<T, TListResult>)
                    WriteList(json, Value);
                else if constexpr (std::is_same_v<T, TScaleResult>)
                    WriteScale(json, Value);
                else if constexpr (std::is_same_v<T, TValidationResult>)
                    WriteValidation(json, Value);
                else if constexpr (std::is_same_v<T, TDeepValidationResult>)
                    WriteDeepValidation(json, Value);
                else if constexpr (std::is_same_v<T, TBenchResult>)
                    WriteBench(json, Value);
                else if constexpr (std::is_same_v<T, TBenchRunsResult>)
                    WriteBenchRuns(json, Value);
                else if constexpr (std::is_same_v<T, TCompareResult>)
                    WriteCompare(json, Value);
                else if constexpr (std::is_same_v<T, TProfileResult>)
                    WriteProfile(json, Value);
                else
                    static_assert(sizeof(T) == 0, "a result without its JSON");
            },
            Result);
        json.EndObject();
    }
};

}  // namespace

// The class is in the unnamed namespace, so other source files can get one only through this
// function; the caller owns what it returns.
std::unique_ptr<TExporter> MakeJsonExporter()
{
    return std::make_unique<TJsonExporter>();
}
