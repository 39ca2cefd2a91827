// Text: what people read in a terminal. Tables are aligned in columns with figures to a fixed
// number of decimals and a full stop; every text that comes from outside (names read from a
// saved file, context fields, warnings, errors, candidate messages, file names) goes through
// EscapeForTerminal, so that none can end a line, drive the terminal or forge a row.

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <stdexcept>
#include <type_traits>

#include "export/Exporters.h"
#include "export/TextFormat.h"
#include "scaledown/Registry.h"
#include "statistics/Intervals.h"
#include "text/Escape.h"
#include "text/Format.h"
#include "timing/Placement.h"
#include "timing/TimingAnalysis.h"

namespace {

// printf onto the end of Out.
[[gnu::format(printf, 2, 3)]] void Appendf(std::string& Out, const char* Format, ...)
{
    // Formats twice: the first pass writes nothing and returns the length, the second writes into
    // the grown string. The first pass uses up its argument list, so the second needs the copy. No
    // argument may point into Out, because the resize between the passes can move its buffer.
    va_list arguments;
    va_start(arguments, Format);
    va_list again;
    va_copy(again, arguments);
    const int length = std::vsnprintf(nullptr, 0, Format, arguments);
    va_end(arguments);
    // An empty result or a formatting error leaves Out as it was.
    if (length > 0) {
        const std::size_t at = Out.size();
        // One extra byte makes room for the terminating zero that vsnprintf writes; the second
        // resize cuts it off again.
        Out.resize(at + std::size_t(length) + 1);
        std::vsnprintf(Out.data() + at, std::size_t(length) + 1, Format, again);
        Out.resize(at + std::size_t(length));
    }
    va_end(again);
}

std::string Escaped(std::string_view Text)
{
    return EscapeForTerminal(Text);
}

void AppendReport(std::string& Out, const TReportLines& Report)
{
    // The line is passed as an argument and not as the format, so a per cent sign in it is printed
    // as it stands.
    for (int i = 0; i < Report.Count(); ++i) Appendf(Out, "%s\n", Report.Strings(i).c_str());
}

void AppendAnalysis(std::string& Out, const TAnalysisFields& Fields)
{
    // The figures arrive as text and are printed without another rounding. An empty string means
    // there is no figure, and the line then says why instead of leaving a gap.
    if (Fields.MaxSpreadBenchPercentage.empty())
        Appendf(Out, "Max spread [%%]: - (no two results of one function)\n");
    else
        Appendf(Out, "Max spread [%%]: %s (%s)\n", Fields.MaxSpreadBenchPercentage.c_str(), SpreadGradeOf(Fields));
    Appendf(Out, "Function name: %s\n", Fields.FunctionName.empty() ? "-" : Escaped(Fields.FunctionName).c_str());
    if (Fields.AlignMaxSpreadBenchPercentage.empty())
        Appendf(Out, "Alignment spread [%%]: - (no alignment variants)\n");
    else
        Appendf(Out, "Alignment spread [%%]: %s (%s, %s)\n", Fields.AlignMaxSpreadBenchPercentage.c_str(),
                Escaped(Fields.AlignFunctionName1).c_str(), Escaped(Fields.AlignFunctionName2).c_str());
}

// One line per implementation, when there are two or more (with one, the report's own line
// says it all).
void AppendAlignmentPerImplementation(std::string& Out, const std::vector<TImplementationAlignment>& Alignments)
{
    if (Alignments.size() < 2)
        return;
    Appendf(Out, "Alignment spread per implementation [%%]:\n");
    for (const auto& alignment : Alignments) {
        const TAnalysisFields& fields = alignment.Fields;
        if (fields.AlignMaxSpreadBenchPercentage.empty())
            Appendf(Out, "  %s: -\n", alignment.Implementation.c_str());
        else
            Appendf(Out, "  %s: %s (%s, %s)\n", alignment.Implementation.c_str(),
                    fields.AlignMaxSpreadBenchPercentage.c_str(), Escaped(fields.AlignFunctionName1).c_str(),
                    Escaped(fields.AlignFunctionName2).c_str());
    }
}

std::string FloorText(const TImplementationSummary& Implementation)
{
    // Without a ratio there is no interval whose width could give a floor.
    if (!Implementation.Ratio)
        return "-";
    return FormatFixed(Implementation.Ratio->FloorPercent(), 1);
}

std::string MultipleText(const std::optional<double>& Multiple)
{
    return Multiple ? FormatFixed(*Multiple, 2) : std::string("-");
}

// Header and rows are formatted separately and line up only because they use the same widths and
// the same conditions. The optional columns for score, limit and the share between processes must
// be tested in the same order and by the same flags in both places.
void AppendTimingTable(std::string& Out, const TBenchRunsResult& Result)
{
    const TTimingSummary& Summary = Result.Analysis.Summary;
    const int Runs = Result.Runs;
    const bool processes = Summary.Processes > 1;
    const bool score = Result.HasReport();
    const bool net = Result.Net;
    // As wide as the longest name: a candidate's may be longer than the eleven's.
    int nameWidth = 18;
    // The escaped name is measured, because that is what gets printed and escaping can make a name
    // longer.
    for (const auto& implementation : Summary.Implementations)
        nameWidth = std::max(nameWidth, int(Escaped(implementation.Name).size()));
    Appendf(Out, "%-*s %-3s %5s %11s %11s %11s %6s", nameWidth, "name", "tag", "runs", net ? "min net" : "min ms",
            net ? "median net" : "median ms", net ? "max net" : "max ms", "IQR %");
    if (score)
        Appendf(Out, " %7s", "score");
    // Without a read limit timed beside them (a result of other code, say) there is no multiple.
    const bool limit = Summary.Yardstick(TTimedRole::ReadLimit) != nullptr;
    // The threads column stands between the optional score and limit columns and is there in each
    // table.
    Appendf(Out, " %7s", "threads");
    if (limit)
        Appendf(Out, " %8s", net ? "x lim net" : "x limit");
    if (processes)
        Appendf(Out, "  %9s", "between %");
    // A negative Baseline means there is none. It is tested before the cast, which would turn it
    // into a huge index.
    Appendf(Out, "  %7s  vs %s (%s %% interval)\n", "floor %",
            Summary.Baseline < 0 ? "baseline"
                                 : Escaped(Summary.Implementations[std::size_t(Summary.Baseline)].Name).c_str(),
            FormatPercentFigure(Summary.Confidence * 100.0).c_str());
    for (const auto& implementation : Summary.Implementations) {
        const std::string name = Escaped(implementation.Name);
        const std::size_t completed = implementation.AllScores().size();
        // Ten runs in each of three processes make 30 planned runs, so a failure can read "failed
        // after 12 of 30 runs".
        const int planned = Runs * Summary.Processes;
        // A failed implementation gets its message in place of figures. The continue matters: the
        // code below dereferences Statistics without a test.
        if (!implementation.Error.empty()) {
            Appendf(Out, "%-*s %-3c failed after %zu of %d runs: %s\n", nameWidth, name.c_str(), implementation.Tag,
                    completed, planned, Escaped(implementation.Error).c_str());
            continue;
        }
        // Net times are used when they were asked for and this implementation has them, otherwise
        // the raw ones. Statistics must be set for any implementation without an error.
        const TRunStatistics& statistics =
            net && implementation.NetStatistics ? *implementation.NetStatistics : *implementation.Statistics;
        // The interquartile range comes from the raw statistics even when net times are shown. It
        // takes five characters and the noise mark one, which together fill the six of the "IQR %"
        // heading; a blank replaces the mark so that later columns stay in place.
        Appendf(Out, "%-*s %-3c %5zu %11s %11s %11s %5s%s", nameWidth, name.c_str(), implementation.Tag, completed,
                FormatFixed(statistics.MinMs, 3).c_str(), FormatFixed(statistics.MedianMs, 3).c_str(),
                FormatFixed(statistics.MaxMs, 3).c_str(), FormatFixed(implementation.Statistics->IqrPercent, 1).c_str(),
                implementation.IsNoisy() ? "*" : " ");
        if (score)
            Appendf(Out, " %7u", implementation.Statistics->MinScore);
        // The temporary string lives until the whole call has ended, so handing its c_str() to
        // Appendf within the same expression is valid. Storing that pointer for a later line would
        // not be.
        Appendf(Out, " %7s", implementation.Threads > 0 ? std::to_string(implementation.Threads).c_str() : "-");
        if (limit)
            Appendf(Out, " %8s", MultipleText(net ? implementation.NetXLimit : implementation.XLimit).c_str());
        // The share is a fraction, shown as whole per cent: 0.37 becomes 37.
        if (processes)
            Appendf(Out, "  %9s",
                    implementation.Ratio
                        ? FormatFixed(implementation.Ratio->LogVariance.BetweenShare * 100.0, 0).c_str()
                        : "-");
        Appendf(Out, "  %7s  %s\n", FloorText(implementation).c_str(),
                Escaped(DescribeVerdict(implementation)).c_str());
    }
}

// The median of a yardstick's whole runs in milliseconds, or of its calls of one item.
std::optional<double> MedianMs(const TImplementationSummary* Yardstick)
{
    // Accepts the null pointer that a summary without this yardstick gives, so callers can pass
    // the lookup straight in. A yardstick that failed or has no statistics gives no value either,
    // and its part of the header is left out.
    if (!Yardstick || !Yardstick->Statistics || !Yardstick->Error.empty())
        return std::nullopt;
    return Yardstick->Statistics->MedianMs;
}

// What the table's times hold and what they are set against: the workload and the timer, the
// fixed cost of a run on each path, the read limit with its rate.
void AppendRunsHeader(std::string& Out, const TBenchRunsResult& Result)
{
    const TTimingSummary& summary = Result.Analysis.Summary;
    Appendf(Out, "workload: %s\n", Escaped(WorkloadText(Result)).c_str());
    Appendf(Out, "timer: %s\n", TimerText(Result).c_str());
    // A sweep times no whole run, so there is no cost of a run to state here. The early return
    // writes its own blank line, as the normal end of the method does.
    if (Result.Workload == TWorkloadKind::Sweep) {
        Appendf(Out, "fixed cost and read limit: per factor, in the table\n\n");
        return;
    }
    // Source bytes that one whole run reads, with each bitmap counted once per call. The rate
    // below divides this by a run's time, so both must cover the same calls.
    std::int64_t bytes = 0;
    for (const auto& item : Result.Items) bytes += item.SourceBytes() * kCallsPerItem;
    // Three decimals as the table has them, more where a run of small bitmaps would show 0.000.
    const auto ms = [](double Ms) { return FormatFixed(Ms, Ms < 0.1 ? 5 : 3); };
    // Brings its own leading comma, so that a time that is not positive adds nothing at all and is
    // not divided by. For 12,000,000 bytes in 3 ms it gives ", 4.0 GB/s".
    const auto rate = [&](double Ms) {
        return Ms > 0 ? ", " + FormatFixed(double(bytes) / (Ms / 1000.0) / 1e9, 1) + " GB/s" : std::string();
    };
    // The candidate's fixed cost is an addition to this line: without the general figure it is not
    // printed, even if it was measured.
    if (const std::optional<double> fixed = MedianMs(summary.Yardstick(TTimedRole::FixedCost))) {
        Appendf(Out,
                "fixed cost of a run: %s ms (the null implementation: the results allocated and first touched, "
                "nothing computed)",
                ms(*fixed).c_str());
        if (const std::optional<double> candidate = MedianMs(summary.Yardstick(TTimedRole::CandidateFixedCost)))
            Appendf(Out, "; a candidate's: %s ms", ms(*candidate).c_str());
        Appendf(Out, "\n");
    }
    // The same holds for the threaded limit, which is shown just as a continuation of the
    // single-threaded one.
    if (const std::optional<double> limit = MedianMs(summary.Yardstick(TTimedRole::ReadLimit))) {
        Appendf(Out, "read limit of a run: %s ms (every source byte read once, one thread%s)", ms(*limit).c_str(),
                rate(*limit).c_str());
        if (const std::optional<double> threaded = MedianMs(summary.Yardstick(TTimedRole::ThreadedReadLimit)))
            Appendf(Out, "; on CPUs %s: %s ms%s", FormatCpuList(Result.ReadCpus).c_str(), ms(*threaded).c_str(),
                    rate(*threaded).c_str());
        Appendf(Out, "\n");
    }
    Appendf(Out, "\n");
}

// One row of the per-bitmap table: a call's time, its cost per source pixel with its interval,
// its rate, its multiple of the read limit, and its ratio to the baseline's same bitmap.
void AppendItemRow(std::string& Out, const TBenchRunsResult& Result, const TImplementationSummary& Implementation,
                   std::size_t Item, const std::string& Label, int LabelWidth, int NameWidth)
{
    // Item must be a valid index into Result.Items. The implementation's own list may be shorter,
    // and that case is handled below with a dash.
    const TWorkloadItemFacts& facts = Result.Items[Item];
    const std::string name = Escaped(Implementation.Name);
    // Label and name are written before any check, so that a missing, refused or failed item still
    // has a line of its own. Every return below therefore has to end that line.
    Appendf(Out, "%-*s %-*s ", LabelWidth, Label.c_str(), NameWidth, name.c_str());
    if (Item >= Implementation.Items.size()) {
        Appendf(Out, "-\n");
        return;
    }
    const TItemSummary& item = Implementation.Items[Item];
    if (!item.Error.empty()) {
        Appendf(Out, "%s: %s\n", Implementation.RefusedItem(Item) ? "refused" : "failed", Escaped(item.Error).c_str());
        return;
    }
    if (!item.Statistics) {
        Appendf(Out, "-\n");
        return;
    }
    // Falls back to the raw score when this item has no net one. Reading TypicalScore without a
    // test relies on it being present whenever Statistics is.
    const bool net = Result.Net && item.NetMedianScore;
    const double score = net ? *item.NetMedianScore : *item.TypicalScore();
    std::string perPixel = FormatFixed(NanosecondsPerPixel(score, facts), 3);
    // The interval belongs to the raw time, so it is left out beside a net figure. With it the
    // text looks like "0.512 [0.508, 0.517]", 20 characters in a column of 25.
    if (item.Time && !net)
        perPixel += " [" + FormatFixed(NanosecondsPerPixel(item.Time->Interval.Low, facts), 3) + ", " +
                    FormatFixed(NanosecondsPerPixel(item.Time->Interval.High, facts), 3) + "]";
    const std::optional<double> rate = GigabytesPerSecond(score, facts);
    // The baseline is named as such, another implementation shows its ratio or a dash, and a
    // yardstick without a ratio gets an empty cell, since it is not one of those being compared.
    std::string versus = Implementation.IsBaseline ? "baseline" : "-";
    if (item.Ratio)
        versus = statistics::DescribeRatio(item.Ratio->Ratio, item.Ratio->Verdict);
    else if (Implementation.Role != TTimedRole::Implementation)
        versus = "";
    Appendf(Out, "%10s  %-25s %7s %8s  %s\n", FormatFixed(CallMilliseconds(score), 4).c_str(), perPixel.c_str(),
            rate ? FormatFixed(*rate, 1).c_str() : "-", MultipleText(Result.Net ? item.NetXLimit : item.XLimit).c_str(),
            versus.c_str());
}

// Each bitmap in rounds of its own: every implementation's row, then the yardsticks'. A sweep
// is the same table, one factor after the other.
void AppendItemTable(std::string& Out, const TBenchRunsResult& Result)
{
    const TTimingSummary& summary = Result.Analysis.Summary;
    // Without bitmaps, or without any summary of them, not even the heading is written.
    if (Result.Items.empty() || summary.ItemCount() == 0)
        return;
    const bool sweep = Result.Workload == TWorkloadKind::Sweep;
    // Both widths are minimums that grow with the longest escaped text. Yardsticks are measured
    // too, because their rows stand in the same table.
    int labelWidth = 14, nameWidth = 18;
    for (const auto& item : Result.Items) labelWidth = std::max(labelWidth, int(Escaped(item.Label()).size()));
    for (const auto& implementation : summary.Implementations)
        nameWidth = std::max(nameWidth, int(Escaped(implementation.Name).size()));
    for (const auto& yardstick : summary.Yardsticks)
        nameWidth = std::max(nameWidth, int(Escaped(yardstick.Name).size()));
    Appendf(Out, "\n%s (each %s in rounds of its own; times of one call%s):\n", sweep ? "cost curve" : "per bitmap",
            sweep ? "factor" : "bitmap", Result.Net ? ", net of the fixed cost" : "");
    const std::string baseline = summary.Baseline < 0
                                     ? std::string("baseline")
                                     : Escaped(summary.Implementations[std::size_t(summary.Baseline)].Name);
    Appendf(Out, "%-*s %-*s %10s  %-25s %7s %8s  vs %s (%s %% interval)\n", labelWidth,
            sweep ? "size@factor" : "bitmap", nameWidth, "name", "ms/call", Result.Net ? "ns/px" : "ns/px [interval]",
            "GB/s", Result.Net ? "x lim net" : "x limit", baseline.c_str(),
            FormatPercentFigure(summary.ItemConfidence * 100.0).c_str());
    // The bitmap is the outer loop, so that all the times to be compared with one another stand
    // together.
    for (std::size_t item = 0; item < Result.Items.size(); ++item) {
        const std::string label = Escaped(Result.Items[item].Label());
        // The label is printed on the first row of a bitmap alone. Later rows pass an empty
        // string, which AppendItemRow pads to the same width.
        bool first = true;
        for (const auto& implementation : summary.Implementations) {
            AppendItemRow(Out, Result, implementation, item, first ? label : std::string(), labelWidth, nameWidth);
            first = false;
        }
        for (const auto& yardstick : summary.Yardsticks)
            AppendItemRow(Out, Result, yardstick, item, std::string(), labelWidth, nameWidth);
    }
}

void AppendAlignmentSummaries(std::string& Out, const std::vector<TAlignmentSummary>& Summaries)
{
    // Returns before the heading, so that a run without alignment variants leaves no empty table
    // and no stray blank line.
    if (Summaries.empty())
        return;
    Appendf(Out, "\n%-18s %-18s %11s %-18s %11s %9s\n", "alignment", "fastest", "median ms", "slowest", "median ms",
            "spread %");
    for (const auto& summary : Summaries)
        Appendf(Out, "%-18s %-18s %11s %-18s %11s %9s\n", Escaped(summary.Implementation).c_str(),
                Escaped(summary.FastestName).c_str(), FormatFixed(summary.FastestMedianMs, 3).c_str(),
                Escaped(summary.SlowestName).c_str(), FormatFixed(summary.SlowestMedianMs, 3).c_str(),
                FormatFixed(summary.SpreadPercent, 1).c_str());
}

// The placement ratios: how far moving the code alone moved each implementation's time.
void AppendPlacements(std::string& Out, const TTimingSummary& Summary)
{
    for (const auto& placement : Summary.Placements)
        Appendf(Out, "placement of %s: %s / %s %s, floor %s %%\n", Escaped(placement.Implementation).c_str(),
                Escaped(placement.Slowest).c_str(), Escaped(placement.Fastest).c_str(),
                statistics::DescribeRatio(placement.Ratio.Ratio, placement.Ratio.Verdict).c_str(),
                FormatFixed(placement.Ratio.FloorPercent(), 1).c_str());
}

constexpr std::size_t kNoteWidth = 100;

// Text broken into lines of at most Width characters at spaces (a longer word keeps its own
// line), each ended by a line feed.
std::string Wrapped(const std::string& Text, std::size_t Width)
{
    // The lengths compared are those of std::string, which counts bytes: a character of several
    // bytes in UTF-8 uses up more than one of Width.
    std::string out, line;
    std::size_t start = 0;
    // The comparison includes the end of the text so that an empty text still passes through once
    // and yields a single line feed.
    while (start <= Text.size()) {
        std::size_t end = Text.find(' ', start);
        if (end == std::string::npos)
            end = Text.size();
        const std::string word = Text.substr(start, end - start);
        // The 1 stands for the space that would join the word to the line. With a Width of 10,
        // "alpha beta gamma" keeps "alpha beta", exactly 10 characters, and moves "gamma" down.
        // Testing for an empty line first keeps an overlong word from leaving a blank line above
        // it.
        if (!line.empty() && line.size() + 1 + word.size() > Width) {
            out += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
        start = end + 1;
    }
    return out + line + "\n";
}

// The fewest rounds of one process whose order-statistic interval reaches Confidence.
int RoundsFor(double Confidence)
{
    // Tries one round after the other and gives up at 1000, which is then returned even if the
    // confidence was not reached. The small tolerance keeps a coverage that equals the target, but
    // for rounding, from costing another round.
    int rounds = 1;
    while (rounds < 1000 && statistics::MedianIntervalRanks(rounds, Confidence).Coverage < Confidence - 1e-9) ++rounds;
    return rounds;
}

// What the table's marks mean and what the runs say besides it: noise and two speeds, how the
// intervals were made and how many there are, what placement could not be weighed, threads on
// one pinned processor, what ended a --precision run.
void AppendTimingNotes(std::string& Out, const TBenchRunsResult& Result)
{
    const TTimingSummary& summary = Result.Analysis.Summary;
    // The notes are collected first and printed at the end, so the blank line before them appears
    // only if there is something to say. They come out in the order in which they are added.
    std::vector<std::string> notes;
    // A failed implementation is passed over, because its table row has no place for the asterisk
    // that this note explains.
    bool anyNoisy = false;
    for (const auto& implementation : summary.Implementations)
        anyNoisy = anyNoisy || (implementation.Error.empty() && implementation.IsNoisy());
    if (anyNoisy)
        notes.push_back("* " + NoisyAdvice(Result.Context, summary.Processes));
    // One note per case found, then the advice once for all of them.
    const std::vector<TTwoSpeedNote> speeds = TwoSpeedNotes(summary);
    for (const auto& note : speeds) notes.push_back(Escaped(note.Name) + ": " + DescribeTwoSpeeds(note));
    if (!speeds.empty())
        notes.push_back(kTwoSpeedsAdvice);

    // The two verdicts that mean "not judged" are gathered over all implementations, so each
    // reason is explained once, however many rows show it.
    bool tooFewRounds = false, tooFewProcesses = false;
    for (const auto& implementation : summary.Implementations)
        if (implementation.Ratio) {
            tooFewRounds = tooFewRounds || implementation.Ratio->Verdict == statistics::TVerdict::TooFewRounds;
            tooFewProcesses = tooFewProcesses || implementation.Ratio->Verdict == statistics::TVerdict::TooFewProcesses;
        }
    const std::string confidence = FormatPercentFigure(summary.Confidence * 100.0);
    if (tooFewRounds)
        notes.push_back("too few rounds to judge: no interval of " + std::to_string(Result.Runs) +
                        " rounds holds the median ratio with " + confidence + " % confidence; --runs " +
                        std::to_string(RoundsFor(summary.Confidence)) + " or more reach it");
    if (tooFewProcesses)
        notes.push_back(
            "too few processes to judge: two processes tell too little of what varies between "
            "invocations to claim any confidence; --processes 3 or more");
    // With a single process the note needs a baseline, as there are no intervals to speak of
    // without one. Exactly two processes match neither branch; they are covered by the note on too
    // few processes, where that verdict was given, and by the one on variance below.
    if (summary.Processes == 1 && summary.Baseline >= 0)
        notes.push_back(
            "one process: the intervals cover what varies within this invocation; a later one can "
            "land outside them (--processes 3 or more make the processes the repeats, and compare "
            "needs them)");
    else if (summary.Processes >= 3)
        notes.push_back("intervals: Student's t over the " + std::to_string(summary.Processes) +
                        " processes' median ratios (the processes are the independent repeats)");
    if (summary.Processes > 1)
        notes.push_back("between %: the share of the ratio's variance that lies between the " +
                        std::to_string(summary.Processes) + " processes");
    // Bonferroni shares the allowed 5 % of error among the comparisons: with four of them each
    // interval is held to 98.75 %, and the joint statement still reaches 95 %.
    if (summary.Comparisons > 1)
        notes.push_back(std::to_string(summary.Comparisons) + " comparisons: Bonferroni, each interval at " +
                        confidence + " % so that all of them hold together at 95 %");
    if (summary.Baseline >= 0)
        notes.push_back("floor %: the smallest difference each interval can tell apart (half its width)");
    // Must stay the same condition under which AppendBenchRuns prints the per-bitmap table, or the
    // note would speak of a table that is not there.
    const bool itemTable = Result.PerBitmap || Result.Workload != TWorkloadKind::BenchmarkSet;
    if (itemTable && summary.ItemComparisons > 1)
        notes.push_back(std::to_string(summary.ItemComparisons) + " intervals in the " +
                        (Result.Workload == TWorkloadKind::Sweep ? "cost curve" : "per-bitmap table") +
                        " (each one's ns/px and its ratio to the baseline): Bonferroni, each at " +
                        FormatPercentFigure(summary.ItemConfidence * 100.0) +
                        " % so that all of them hold together "
                        "at 95 %");
    // Tied to the same yardstick that gives the timing table its limit column.
    if (summary.Yardstick(TTimedRole::ReadLimit))
        notes.push_back(kXLimitNote);
    for (const auto& implementation : summary.Implementations)
        if (implementation.AgainstThreadedLimit)
            notes.push_back(Escaped(implementation.Name) +
                            " ran threads: its x limit is against the read limit on CPUs " +
                            FormatCpuList(Result.ReadCpus));

    // A verdict between implementations that have alignment variants can only be weighed against
    // code placement when their variants were timed in the same run.
    bool placementMatters = false;
    // An implementation counts if it has a ratio, is not itself a placement entry and has a
    // placement family. The advice to time variants follows only when the summary has no placement
    // ratios yet.
    for (const auto& implementation : summary.Implementations)
        placementMatters = placementMatters || (implementation.Ratio && implementation.PlacementOf.empty() &&
                                                PlacementFamilyOf(implementation.Name));
    if (placementMatters && summary.Placements.empty())
        notes.push_back(
            "code placement alone moves a timing by a few per cent; --variants times each one's four "
            "alignment variants, and a verdict then says when it lies within that spread");

    // Warns if a pinned run had more threads than existed before the runs: with 1 before and 8
    // seen during them it does. A ThreadsBeforeRuns of 0 switches the test off, as there is
    // nothing to compare with.
    if (Result.Context.PinnedCpu)
        for (const auto& implementation : summary.Implementations)
            if (Result.ThreadsBeforeRuns > 0 && implementation.Threads > Result.ThreadsBeforeRuns)
                notes.push_back("warning: " + Escaped(implementation.Name) + " ran with at least " +
                                std::to_string(implementation.Threads) +
                                " threads, all on the one CPU of --pin: its times are those of threads that share "
                                "one processor (--cpus LIST gives it several)");

    if (Result.Precision) {
        const TPrecisionOutcome& precision = *Result.Precision;
        // A missing largest floor means that at least one interval could not be judged, so no
        // figure is given for it.
        const std::string floor = precision.LargestFloorPercent
                                      ? "largest floor " + FormatFixed(*precision.LargestFloorPercent, 2) + " %"
                                      : std::string("some interval cannot judge yet");
        notes.push_back("--precision " + FormatPercentFigure(precision.TargetPercent) + " %: " +
                        (precision.Reached ? "reached"
                                           : "--max-time " + FormatPercentFigure(precision.MaxSeconds) +
                                                 " s spent before it was reached") +
                        " after " + FormatFixed(precision.ElapsedSeconds, 1) + " s (" + floor + ")");
    }
    if (notes.empty())
        return;
    Appendf(Out, "\n");
    for (const auto& note : notes) Appendf(Out, "%s", Wrapped(note, kNoteWidth).c_str());
}

// FormatFixed writes the minus itself, so a plus is added here for the rest, zero included. The
// sign is chosen before rounding: 0.04 with one decimal reads "+0.0".
std::string SignedFixed(double Value, int Digits)
{
    return (Value >= 0 ? "+" : "") + FormatFixed(Value, Digits);
}

// Four decimals would show a p-value of 0.00003 as 0.0000, as if it were zero, so anything smaller
// than the last decimal is given as a bound. Exactly 0.0001 is still printed as a figure.
std::string FormatPValue(double P)
{
    return P < 0.0001 ? "<0.0001" : FormatFixed(P, 4);
}

// A file saved without its context is still named, so the reader knows which side lacks it.
std::string DescribeSide(const TCompareSide& Side)
{
    if (!Side.Context)
        return Escaped(Side.File) + " (no context saved)";
    return Escaped(Side.File) + ": " + Escaped(DescribeContext(Side.Context->Context));
}

void AppendList(std::string& Out, const TListResult& Result)
{
    // One line per item with tabs between the fields, and no heading. With variants there are
    // always four fields, and a missing offset is written as 0; otherwise the fourth field is the
    // file and is dropped together with its tab when there is none.
    for (const auto& item : Result.Items) {
        if (Result.Variants) {
            Appendf(Out, "%d\t%s\t%c\t%d\n", item.Index, Escaped(item.Name).c_str(), item.Tag, item.Offset.value_or(0));
            continue;
        }
        Appendf(Out, "%d\t%s\t%c", item.Index, Escaped(item.Name).c_str(), item.Tag);
        if (!item.File.empty())
            Appendf(Out, "\t%s", Escaped(item.File).c_str());
        Appendf(Out, "\n");
    }
}

void AppendScale(std::string& Out, const TScaleResult& Result)
{
    // The factor is written with as many digits as it takes to read back the same number, not with
    // a fixed count that could hide a small difference.
    Appendf(Out, "%s %dx%d -> %s %dx%d (%s, factor %s)\n", Escaped(Result.Input).c_str(), Result.InputWidth,
            Result.InputHeight, Escaped(Result.Output).c_str(), Result.OutputWidth, Result.OutputHeight,
            Escaped(Result.Implementation).c_str(), FormatShortest(Result.Factor).c_str());
}

void AppendValidation(std::string& Out, const TValidationResult& Result)
{
    AppendReport(Out, Result.Report);
    if (Result.Explanations)
        for (const auto& explanation : *Result.Explanations) Appendf(Out, "%s\n", Escaped(explanation).c_str());
}

void AppendDeepValidation(std::string& Out, const TDeepValidationResult& Result)
{
    Appendf(Out, "%s", DeepValidationHeader(Result).c_str());
    // DeepOutcomeLine joins names, errors and messages as they are, so the finished line is
    // escaped here as a whole.
    for (const auto& outcome : Result.Outcomes) Appendf(Out, "%s\n", Escaped(DeepOutcomeLine(Result, outcome)).c_str());
    // Passed is what remains after FailedCount, so the two figures always add up to the number of
    // outcomes.
    const std::size_t count = Result.Outcomes.size();
    const int failed = Result.FailedCount();
    Appendf(Out, "deep validation: %zu implementation%s, %d passed, %d failed, %s s\n", count, count == 1 ? "" : "s",
            int(count) - failed, failed, FormatFixed(Result.ElapsedSeconds, 2).c_str());
}

void AppendBench(std::string& Out, const TBenchResult& Result)
{
    // Appended directly, because ContextHeader has already escaped its texts and ends with a blank
    // line.
    Out += ContextHeader(Result.Context);
    AppendReport(Out, Result.Report);
    Appendf(Out, "\n");
    AppendAnalysis(Out, Result.Fields);
    AppendAlignmentPerImplementation(Out, Result.AlignmentPerImplementation);
}

void AppendBenchRuns(std::string& Out, const TBenchRunsResult& Result)
{
    const TRunsAnalysis& analysis = Result.Analysis;
    Out += ContextHeader(Result.Context);
    AppendRunsHeader(Out, Result);
    // A sweep has no whole run, so its figures stand in the item table alone.
    const bool wholeRun = Result.Workload != TWorkloadKind::Sweep;
    if (wholeRun)
        AppendTimingTable(Out, Result);
    // The per-bitmap table of the benchmark set when asked for; a workload of the user's is
    // there to be taken apart, so its table always comes.
    if (Result.PerBitmap || Result.Workload != TWorkloadKind::BenchmarkSet)
        AppendItemTable(Out, Result);
    AppendAlignmentSummaries(Out, analysis.AlignmentOfMedians);
    if (!analysis.Summary.Placements.empty()) {
        Appendf(Out, "\n");
        AppendPlacements(Out, analysis.Summary);
    }
    // The same test that adds the score column to the timing table: without a report there are no
    // scores to analyse.
    if (Result.HasReport()) {
        Appendf(Out, "\n");
        AppendAnalysis(Out, analysis.Fields);
        AppendAlignmentPerImplementation(Out, analysis.AlignmentPerImplementation);
    }
    // Comes last because the notes explain marks and columns of the tables above.
    AppendTimingNotes(Out, Result);
}

// The mark of a compare line, with the reason when there is none.
std::string CompareVerdict(const TComparedImplementation& Implementation)
{
    // The order matters: the baseline has no mark to explain, and Paired may be dereferenced only
    // after the second test.
    if (Implementation.IsBaseline)
        return "baseline";
    if (!Implementation.Paired)
        return "no mark: no baseline";
    const TPairedChange& paired = *Implementation.Paired;
    // A verdict that was not reached is replaced by its reason. CSV and Markdown show the
    // verdict's own text in this case.
    if (!statistics::IsJudged(paired.Verdict))
        return "no mark: " + paired.Reason;
    std::string verdict = statistics::VerdictText(paired.Verdict);
    // A comparison made speed by speed is named first; the widening of the interval is mentioned
    // only if that does not apply. An allowance of 1.5 adds "interval widened by 1.5 % either
    // side".
    if (paired.BySpeed)
        verdict += " (speed by speed)";
    else if (paired.SpeedAllowancePercent > 0)
        verdict += " (interval widened by " + FormatFixed(paired.SpeedAllowancePercent, 1) +
                   " % either side for the two speeds)";
    return verdict;
}

void AppendCompare(std::string& Out, const TCompareResult& Result)
{
    const TComparison& comparison = Result.Comparison;
    Appendf(Out, "old: %s\nnew: %s\n", DescribeSide(Result.Old).c_str(), DescribeSide(Result.New).c_str());
    for (const auto& warning : comparison.Warnings) Appendf(Out, "warning: %s\n", Escaped(warning).c_str());
    // Without a baseline shared by both files nothing can be paired, so the header gives the
    // reason and the names that could be chosen. The table below is still printed, with the
    // absolute changes.
    if (comparison.Baseline.empty()) {
        std::string choices;
        for (const auto& name : comparison.BaselineChoices) choices += (choices.empty() ? "" : ", ") + Escaped(name);
        Appendf(Out, "no common baseline: %s; --baseline NAME takes one of: %s\n",
                Escaped(comparison.NoBaselineReason).c_str(), choices.empty() ? "(none)" : choices.c_str());
    } else {
        Appendf(Out,
                "paired: each one's ratio to %s in the same rounds, per process; the change of that ratio with "
                "Welch's t interval over the processes\n",
                Escaped(comparison.Baseline).c_str());
        // A single comparison needs no correction, so the line appears from two upwards.
        if (comparison.Comparisons > 1)
            Appendf(Out,
                    "%d comparisons: Bonferroni, each paired interval at %s %% so that all hold together at 95 %%\n",
                    comparison.Comparisons, FormatPercentFigure(comparison.Confidence * 100.0).c_str());
    }
    Appendf(Out, "\n");
    int nameWidth = 18;  // as wide as the longest name, a candidate's included
    for (const auto& implementation : comparison.Compared)
        nameWidth = std::max(
            nameWidth,
            int(Escaped(implementation.Name).size() +
                (implementation.NewName != implementation.Name ? 4 + Escaped(implementation.NewName).size() : 0)));
    // Gives both bounds their sign, as in "[-3.0, +2.0]", so that an interval that spans zero is
    // easy to spot.
    const auto range = [](double Low, double High) {
        return "[" + SignedFixed(Low, 1) + ", " + SignedFixed(High, 1) + "]";
    };
    Appendf(Out, "%-*s %14s %14s %9s  %-18s %8s  %9s  %-18s %7s  %s\n", nameWidth, "name", "old median ms",
            "new median ms", "change %", "95 % interval", "p", "paired %", "paired interval", "floor %", "verdict");
    for (const auto& implementation : comparison.Compared) {
        const auto& change = implementation.Change;
        const auto interval = change.ChangePercentInterval();
        // The dashes stay if either side has no paired processes, even when Paired itself is set;
        // the verdict column can then still give the reason.
        std::string paired = "-", pairedInterval = "-", floor = "-";
        if (implementation.Paired && implementation.Paired->OldProcesses > 0 &&
            implementation.Paired->NewProcesses > 0) {
            const auto& estimate = implementation.Paired->Change;
            paired = SignedFixed(implementation.Paired->ChangePercent(), 1);
            // The bounds are ratios: 0.97 and 1.02 become -3.0 and +2.0 per cent.
            pairedInterval = range((estimate.Interval.Low - 1.0) * 100.0, (estimate.Interval.High - 1.0) * 100.0);
            floor = FormatFixed(implementation.Paired->FloorPercent(), 1);
        }
        std::string name = Escaped(implementation.Name);
        if (implementation.NewName != implementation.Name)
            name += " -> " + Escaped(implementation.NewName);
        // The verdict is escaped as a whole, because CompareVerdict inserts the reason as it
        // stands.
        Appendf(Out, "%-*s %14s %14s %9s  %-18s %8s  %9s  %-18s %7s  %s\n", nameWidth, name.c_str(),
                FormatFixed(change.OldMedian, 3).c_str(), FormatFixed(change.NewMedian, 3).c_str(),
                SignedFixed(change.ChangePercent(), 1).c_str(), range(interval.Low, interval.High).c_str(),
                FormatPValue(change.Test.PValue).c_str(), paired.c_str(), pairedInterval.c_str(), floor.c_str(),
                Escaped(CompareVerdict(implementation)).c_str());
    }
    // Writes nothing for an empty list. The names are escaped here but What is not, so a caller
    // that puts a file name into it must escape that first.
    const auto list = [&](const std::string& What, const std::vector<std::string>& Names) {
        if (Names.empty())
            return;
        std::string joined;
        for (const auto& name : Names) joined += (joined.empty() ? "" : ", ") + Escaped(name);
        Appendf(Out, "%s: %s\n", What.c_str(), joined.c_str());
    };
    list("only in " + Escaped(Result.Old.File), comparison.OnlyInOld);
    list("only in " + Escaped(Result.New.File), comparison.OnlyInNew);
    list("no runs to compare", comparison.WithoutRuns);
    list("not compared, a run failed", comparison.Failed);
    // The explanation refers to columns of the table, so it is left out when the table has no
    // rows.
    if (!comparison.Compared.empty())
        Appendf(Out,
                "change %% and p: of the absolute times, as context (a machine that is slower for one file moves "
                "them all); the mark is the paired change's; floor %%: the smallest change it can tell apart\n");
}

void AppendProfile(std::string& Out, const TProfileResult& Result)
{
    // No passes give 0 instead of a division by zero; 2 seconds over 400 passes give 5 ms per
    // pass.
    const double perPass = Result.Passes > 0 ? Result.Seconds * 1000.0 / double(Result.Passes) : 0.0;
    Appendf(Out, "profile: %s in process %d (%s) on %s, %s: %lld passes in %s s, %s ms per pass\n",
            Escaped(Result.Implementation).c_str(), Result.ProcessId,
            Result.InMeasuringProcess ? "its measuring process" : "this process",
            Escaped(DescribeWorkload(Result.Workload, Result.Items)).c_str(),
            Result.Mode == TTimingMode::Kernel ? "into results made beforehand" : "each result allocated by its call",
            static_cast<long long>(Result.Passes), FormatFixed(Result.Seconds, 2).c_str(),
            FormatFixed(perPass, 3).c_str());
}

// Builds the complete text in memory and hands it to the stream in one go, so an exception thrown
// while a part is being formatted leaves Out untouched.
class TTextExporter : public TExporter {
public:
    void Write(const TResult& Result, std::ostream& Out) const override
    {
        std::string text;
        std::visit(
            [&](const auto& Value) {
                using T = std::decay_t<decltype(Value)>;
                // The chain is resolved at compile time. The final assertion depends on T, so it
                // fails only if a result type reaches it: one added to the variant does not
                // compile until it has a branch here.
                if constexpr (std::is_same_v<T, TListResult>)
                    AppendList(text, Value);
                else if constexpr (std::is_same_v<T, TScaleResult>)
                    AppendScale(text, Value);
                else if constexpr (std::is_same_v<T, TValidationResult>)
                    AppendValidation(text, Value);
                else if constexpr (std::is_same_v<T, TDeepValidationResult>)
                    AppendDeepValidation(text, Value);
                else if constexpr (std::is_same_v<T, TBenchResult>)
                    AppendBench(text, Value);
                else if constexpr (std::is_same_v<T, TBenchRunsResult>)
                    AppendBenchRuns(text, Value);
                else if constexpr (std::is_same_v<T, TCompareResult>)
                    AppendCompare(text, Value);
                else if constexpr (std::is_same_v<T, TProfileResult>)
                    AppendProfile(text, Value);
                else
                    static_assert(sizeof(T) == 0, "a result without its text");
            },
            Result);
        Out << text;
    }
};

}  // namespace

const char* SpreadGradeOf(const TAnalysisFields& Fields)
{
    // A missing figure decides before the colour, so a colour left in the field without a
    // percentage gives no grade. Any colour other than the three gives "none" as well.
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

std::string NoisyAdvice(const TMachineContext& Context, int Processes)
{
    // A remedy already in use is not suggested. The list is never empty, because the quieter
    // machine is always in it.
    std::vector<std::string> remedies{"a quieter machine"};
    if (!Context.PinnedCpu)
        remedies.push_back("--pin CPU");
    if (Processes < 3)
        remedies.push_back("--processes 3 (to see how much of it lies between invocations)");
    std::string advice = "interquartile range above " + FormatPercentFigure(kNoisyIqrPercent) + " % of the median: ";
    // Nothing goes before the first remedy, " or " before the last and a comma before those
    // between. Three read "a quieter machine, --pin CPU or --processes 3", followed by the remark
    // in brackets; a single one takes "helps" instead of "help".
    for (std::size_t i = 0; i < remedies.size(); ++i)
        advice += (i == 0 ? "" : i + 1 == remedies.size() ? " or " : ", ") + remedies[i];
    return advice + (remedies.size() == 1 ? " helps" : " help");
}

std::string FormatPercentFigure(double Value)
{
    // Rounds to two decimals and drops what says nothing: 95.00 becomes 95, 99.50 becomes 99.5 and
    // 98.75 stays.
    std::string text = FormatFixed(Value, 2);
    // Zeros are removed only after a decimal point has been found, or 100 would shrink to 1. The
    // point also stops the loop, so the text cannot run empty.
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    return text;
}

std::string WorkloadText(const TBenchRunsResult& Result)
{
    // The labels are joined as they are; a caller that prints to a terminal has to escape the
    // result, as AppendRunsHeader does.
    std::string text = DescribeWorkload(Result.Workload, Result.Items);
    if (Result.Workload != TWorkloadKind::Sweep)
        text += ", each called twice per run";
    // Only a custom workload lists its bitmaps by label.
    if (Result.Workload == TWorkloadKind::Custom) {
        std::string labels;
        for (const auto& item : Result.Items) labels += (labels.empty() ? "" : ", ") + item.Label();
        text += ": " + labels;
    }
    return text;
}

std::string TimerText(const TBenchRunsResult& Result)
{
    // What an interval holds depends on the workload, and where the results are allocated on the
    // timing mode. The two parts are chosen independently and joined at the semicolon.
    std::string text =
        Result.Workload == TWorkloadKind::Sweep
            ? "each interval holds one factor's calls alone (twice)"
            : "each interval holds a run's calls alone (every bitmap twice, as the score's run; with --per-bitmap "
              "or a workload of yours, each bitmap also in rounds of its own)";
    if (Result.Mode == TTimingMode::Kernel)
        return text +
               "; --timing kernel: a candidate writes into results allocated and touched before the rounds, the "
               "eleven create theirs by contract inside it";
    return text + "; their results are allocated and first touched inside it, as the score's definition wants";
}

std::string ContextHeader(const TMachineContext& Context)
{
    // Escapes each text before adding the line feeds, which are its own and must remain. Callers
    // append the result without escaping it again.
    std::string header = "context: " + Escaped(DescribeContext(Context)) + "\n";
    for (const auto& warning : ContextWarnings(Context)) header += "warning: " + Escaped(warning) + "\n";
    return header + "\n";
}

std::string DeepValidationHeader(const TDeepValidationResult& Result)
{
    std::string header;
    // The cast gives the argument exactly the type that %llu expects, whatever integer type the
    // field has.
    const auto seed = static_cast<unsigned long long>(Result.Seed);
    // EndCase lies one past the slice: a FirstCase of 667 and an EndCase of 1334 print "cases 667
    // to 1333". For an empty slice the first case is printed twice, so that the end never comes
    // before the start.
    if (Result.ShardCount > 1) {
        // The slice's last case, not its end: "cases 667 to 1333".
        Appendf(
            header,
            "deep validation: cases %llu to %llu of the %d cases of seed %llu (shard %d of %d; --seed %llu "
            "--cases %d --shard %d/%d repeats them), %d threads\n",
            static_cast<unsigned long long>(Result.FirstCase),
            static_cast<unsigned long long>(Result.EndCase > Result.FirstCase ? Result.EndCase - 1 : Result.FirstCase),
            Result.Cases, seed, Result.ShardIndex, Result.ShardCount, seed, Result.Cases, Result.ShardIndex,
            Result.ShardCount, Result.Jobs);
        return header;
    }
    Appendf(header, "deep validation: %d cases of seed %llu (--seed %llu repeats them), %d threads\n", Result.Cases,
            seed, seed, Result.Jobs);
    return header;
}

std::string DeepOutcomeLine(const TDeepValidationResult& Result, const TDeepOutcome& Outcome)
{
    // An error is reported before anything else, even if a failure is recorded too. Failure is
    // dereferenced only after both tests have ruled out an error and a pass.
    if (!Outcome.Error.empty())
        return Outcome.Name + ": Failed: " + Outcome.Error;
    if (!Outcome.Failure)
        return Outcome.Name + ": Passed " + std::to_string(Outcome.CasesPassed) + " cases";
    const TDeepFailureFacts& failure = *Outcome.Failure;
    std::string line = Outcome.Name + ": Failed on case " + std::to_string(failure.CaseIndex) + " of seed " +
                       std::to_string(Result.Seed) + ", after " + std::to_string(Outcome.CasesPassed) + " passed (" +
                       std::to_string(failure.Width) + "x" + std::to_string(failure.Height) + ", factor " +
                       failure.Factor + "); minimal case " + failure.MinimalCase + "; " + failure.FirstDifference +
                       "; reproduce: " + failure.Reproduce;
    // An empty KeptCase means that no file was written, so the line says which option would write
    // one and under what name.
    if (failure.KeptCase.empty())
        line += " (--keep DIR writes " + failure.CaseFile + ")";
    return line;
}

std::unique_ptr<TExporter> MakeTextExporter()
{
    return std::make_unique<TTextExporter>();
}
