/*
 * Turns the raw scores of one or more benchmark processes into a summary: run statistics, paired
 * ratios to a baseline, figures per workload item and multiples of a read limit. SummarizeTimings
 * works in a fixed order: it regroups the scores by implementation, chooses the baseline, counts
 * the comparisons to set the confidence, estimates placement ratios, judges the other ratios
 * against them, then fills in limit and item figures. Scores stay in lists by process and then by
 * round, because pairing relies on equal positions in two such lists. PooledResults,
 * DescribeVerdict, LargestFloorPercent and TwoSpeedNotes work from the finished summary and change
 * nothing in it.
 */
#include "timing/TimingAnalysis.h"

#include <algorithm>
#include <map>
#include <stdexcept>

#include "statistics/Descriptive.h"
#include "text/Format.h"
#include "timing/Placement.h"

// Joins the lists in process order and keeps round order within each. The process boundaries are
// lost, so the result serves medians and run statistics but not pairing.
std::vector<double> TImplementationSummary::AllScores() const
{
    std::vector<double> scores;
    for (const auto& process : ProcessScores) scores.insert(scores.end(), process.begin(), process.end());
    return scores;
}

bool TImplementationSummary::RefusedItem(std::size_t Item) const
{
    // An index past the end and an item without an error both count as not refused.
    if (Item >= Items.size() || Items[Item].Error.empty())
        return false;
    if (Statistics)
        return true;
    // Without a whole run, one item with statistics is enough to show that the implementation
    // could run. If items 0 and 2 have rounds and item 1 has only an error, item 1 was refused; if
    // no item has statistics, the error is taken as a general failure and the answer is false.
    return std::any_of(Items.begin(), Items.end(),
                       [](const TItemSummary& Other) { return Other.Statistics.has_value(); });
}

std::vector<double> TItemSummary::AllScores() const
{
    std::vector<double> scores;
    for (const auto& process : ProcessScores) scores.insert(scores.end(), process.begin(), process.end());
    return scores;
}

std::optional<double> TItemSummary::TypicalScore() const
{
    // SummarizeItems sets Time on implementations only, so a yardstick's item gets the plain
    // median below.
    if (Time)
        return Time->Value;
    const std::vector<double> scores = AllScores();
    return scores.empty() ? std::nullopt : std::optional<double>(statistics::Median(scores));
}

std::vector<TTimingResult> PooledResults(const TTimingSummary& Summary)
{
    std::vector<TTimingResult> pooled;
    for (std::size_t i = 0; i < Summary.Implementations.size(); ++i) {
        const auto& implementation = Summary.Implementations[i];
        // The first field is the position in Implementations, which yardsticks do not share. The
        // braces fill the fields by position, so this list depends on the member order of
        // TTimingResult; the scores per item are not passed on.
        pooled.push_back({int(i), implementation.Name, implementation.Tag, implementation.AllScores(),
                          implementation.Error, implementation.Threads});
    }
    return pooled;
}

namespace {

bool Completed(const TImplementationSummary& Implementation)
{
    // Both tests are needed: an implementation that failed partway keeps the scores it had, and so
    // has Statistics and an Error at once.
    return Implementation.Statistics && Implementation.Error.empty();
}

// Per process, the ratios of Own's rounds to Base's rounds of the same round number; processes
// where none pair are left out.
std::vector<std::vector<double>> PairedRatios(const std::vector<std::vector<double>>& Own,
                                              const std::vector<std::vector<double>>& Base)
{
    std::vector<std::vector<double>> groups;
    // Lists are matched by position, and a process or round that only one side has is dropped. A
    // round with a time of 0 on either side is skipped: {12, 0, 15} against {10, 10, 10} gives
    // {1.2, 1.5}. Since processes without pairs leave no empty group, an index into the result is
    // not a process number.
    for (std::size_t p = 0; p < Own.size() && p < Base.size(); ++p) {
        const auto& own = Own[p];
        const auto& base = Base[p];
        std::vector<double> ratios;
        for (std::size_t round = 0; round < std::min(own.size(), base.size()); ++round)
            if (base[round] > 0 && own[round] > 0)
                ratios.push_back(own[round] / base[round]);
        if (!ratios.empty())
            groups.push_back(std::move(ratios));
    }
    return groups;
}

// The variants of each implementation that completed their runs, by family, in order of the
// family's first variant.
std::vector<std::pair<std::string, std::vector<int>>> VariantFamilies(const TTimingSummary& Summary)
{
    // A vector searched linearly, not a map, keeps the families in the order in which they first
    // appear.
    std::vector<std::pair<std::string, std::vector<int>>> families;
    for (std::size_t i = 0; i < Summary.Implementations.size(); ++i) {
        const auto& implementation = Summary.Implementations[i];
        const std::optional<std::string> family = VariantFamilyOf(implementation.Name);
        // Callers may read Statistics of the members listed here without testing it, because
        // Completed requires it.
        if (!family || !Completed(implementation))
            continue;
        auto found =
            std::find_if(families.begin(), families.end(), [&](const auto& Entry) { return Entry.first == *family; });
        // The iterator is taken from insert because growing the vector can invalidate the old one.
        if (found == families.end())
            found = families.insert(families.end(), {*family, {}});
        found->second.push_back(int(i));
    }
    // A single variant has nothing to be compared with, so its family would yield no placement
    // ratio. This has to wait until all variants are collected.
    std::erase_if(families, [](const auto& Entry) { return Entry.second.size() < 2; });
    return families;
}

// Per process, Combine(own, other) for each round both completed, every process's pooled.
template <typename TCombine>
std::vector<double> PerRound(const std::vector<std::vector<double>>& Own, const std::vector<std::vector<double>>& Other,
                             const TCombine& Combine)
{
    std::vector<double> values;
    // Unlike PairedRatios this does not filter by sign. Combine decides, by returning no value,
    // which rounds are dropped.
    for (std::size_t p = 0; p < Own.size() && p < Other.size(); ++p)
        for (std::size_t round = 0; round < std::min(Own[p].size(), Other[p].size()); ++round)
            if (const std::optional<double> value = Combine(Own[p][round], Other[p][round]))
                values.push_back(*value);
    return values;
}

// An empty list gives no value, which keeps "not measured" distinct from a measured 0.
std::optional<double> MedianOf(const std::vector<double>& Values)
{
    return Values.empty() ? std::nullopt : std::optional<double>(statistics::Median(Values));
}

// Own's times over Limit's in the same rounds (median), and (own - null) over the limit's.
struct TLimitFigures {
    std::optional<double> XLimit;
    std::optional<double> NetXLimit;
};
// A missing Limit leaves both figures empty, and a missing Null leaves only NetXLimit empty. For a
// round with own time 12, limit 4 and null 2, the figures are 12 / 4 = 3 and (12 - 2) / 4 = 2.5.
TLimitFigures LimitFigures(const std::vector<std::vector<double>>& Own, const std::vector<std::vector<double>>* Limit,
                           const std::vector<std::vector<double>>* Null)
{
    TLimitFigures figures;
    if (Limit == nullptr)
        return figures;
    const auto over = [](double Time, double LimitTime) {
        // A limit time of 0 cannot be divided by, so that round drops out of the median.
        return LimitTime > 0 ? std::optional<double>(Time / LimitTime) : std::nullopt;
    };
    figures.XLimit = MedianOf(PerRound(Own, *Limit, over));
    if (Null == nullptr)
        return figures;
    // Three lists paired by round: the net times first, then over the limit's of the same round.
    std::vector<std::vector<double>> net;
    // A list is added for each process even if it stays empty, so that net[p] still belongs to
    // process p when it is paired with the limit's lists.
    for (std::size_t p = 0; p < Own.size() && p < Null->size(); ++p) {
        auto& rounds = net.emplace_back();
        // Rounds are not filtered here: skipping one would shift the later ones against the
        // limit's rounds. A difference may therefore be zero or negative.
        for (std::size_t round = 0; round < std::min(Own[p].size(), (*Null)[p].size()); ++round)
            rounds.push_back(Own[p][round] - (*Null)[p][round]);
    }
    figures.NetXLimit = MedianOf(PerRound(net, *Limit, over));
    return figures;
}

// Own's times less the null's in the same rounds, per process.
std::vector<double> NetTimes(const std::vector<std::vector<double>>& Own, const std::vector<std::vector<double>>& Null)
{
    // The lambda yields a value for any pair, so differences at or below zero are kept and do not
    // bias the median upwards. The result is one flat list over the processes.
    return PerRound(Own, Null, [](double Time, double NullTime) { return std::optional<double>(Time - NullTime); });
}

// The x limit figures and net times of every implementation and yardstick, whole run and items.
void SetLimitFigures(TTimingSummary& Summary, int ThreadsBeforeRuns)
{
    const bool threadedLimit = Summary.Yardstick(TTimedRole::ThreadedReadLimit) != nullptr;
    const auto setFigures = [&](TImplementationSummary& Implementation) {
        // This must be set before ReadLimitOf is called below, which reads it. With
        // ThreadsBeforeRuns at 0 the count before the runs counts as unknown and the flag stays
        // false. With 1 thread before and 4 after, the implementation is set against the threaded
        // limit.
        Implementation.AgainstThreadedLimit = threadedLimit && Implementation.Role == TTimedRole::Implementation &&
                                              ThreadsBeforeRuns > 0 && Implementation.Threads > ThreadsBeforeRuns;
        const TImplementationSummary* limit = Summary.ReadLimitOf(Implementation);
        const TImplementationSummary* null = Summary.FixedCostOf(Implementation);
        // A yardstick can be its own limit or null. Comparing it with itself would only give a
        // ratio of 1 or a net time of 0, so the figure is left empty.
        if (limit == &Implementation)
            limit = nullptr;
        if (null == &Implementation)
            null = nullptr;
        // A failed whole run gets no whole-run figures, and a failed yardstick is treated as if it
        // were absent.
        if (Implementation.Error.empty()) {
            const TLimitFigures figures = LimitFigures(Implementation.ProcessScores,
                                                       limit && limit->Error.empty() ? &limit->ProcessScores : nullptr,
                                                       null && null->Error.empty() ? &null->ProcessScores : nullptr);
            Implementation.XLimit = figures.XLimit;
            Implementation.NetXLimit = figures.NetXLimit;
            if (null && null->Error.empty() && Implementation.Role == TTimedRole::Implementation) {
                const std::vector<double> net = NetTimes(Implementation.ProcessScores, null->ProcessScores);
                if (!net.empty())
                    Implementation.NetStatistics = ComputeRunStatistics(net);
            }
        }
        // The items are handled outside the test above, so an item with its own rounds gets
        // figures even where the whole run failed.
        for (std::size_t i = 0; i < Implementation.Items.size(); ++i) {
            TItemSummary& item = Implementation.Items[i];
            if (!item.Error.empty())
                continue;
            // The yardstick may have fewer items or have failed on this one, so both are tested
            // before its scores are used.
            const TItemSummary* limitItem =
                limit && i < limit->Items.size() && limit->Items[i].Error.empty() ? &limit->Items[i] : nullptr;
            const TItemSummary* nullItem =
                null && i < null->Items.size() && null->Items[i].Error.empty() ? &null->Items[i] : nullptr;
            const TLimitFigures figures =
                LimitFigures(item.ProcessScores, limitItem ? &limitItem->ProcessScores : nullptr,
                             nullItem ? &nullItem->ProcessScores : nullptr);
            item.XLimit = figures.XLimit;
            item.NetXLimit = figures.NetXLimit;
            // A yardstick's time net of the null means nothing: the read kernel makes no result.
            if (nullItem && Implementation.Role == TTimedRole::Implementation)
                item.NetMedianScore = MedianOf(NetTimes(item.ProcessScores, nullItem->ProcessScores));
        }
    };
    for (auto& implementation : Summary.Implementations) setFigures(implementation);
    // The threaded read limit is itself set against the one-thread limit here, because
    // AgainstThreadedLimit is true only for the role Implementation.
    for (auto& yardstick : Summary.Yardsticks) setFigures(yardstick);
}

// The positive times of each process (a timer too coarse for the call gives 0, whose logarithm
// has no place in an interval); processes left without one are left out.
std::vector<std::vector<double>> PositiveGroups(const std::vector<std::vector<double>>& ProcessScores)
{
    std::vector<std::vector<double>> groups;
    for (const auto& process : ProcessScores) {
        std::vector<double> positive;
        for (const double score : process)
            if (score > 0)
                positive.push_back(score);
        if (!positive.empty())
            groups.push_back(std::move(positive));
    }
    return groups;
}

// The items' family: each implementation's time per item with its interval, and each one's
// ratio to the baseline's same item, all at one Bonferroni share so that they hold together.
void SummarizeItems(TTimingSummary& Summary, double Confidence)
{
    // Without a baseline the pointer is null, paired is then false throughout, and only the times
    // per item are estimated.
    const TImplementationSummary* baseline =
        Summary.Baseline >= 0 ? &Summary.Implementations[std::size_t(Summary.Baseline)] : nullptr;
    // An item counts as timed when it exists, has no error and has at least one positive score.
    // The bounds test comes first and protects the indexing after it, including baseline->Items
    // further down.
    const auto timed = [](const TImplementationSummary& Implementation, std::size_t Item) {
        return Item < Implementation.Items.size() && Implementation.Items[Item].Error.empty() &&
               !PositiveGroups(Implementation.Items[Item].ProcessScores).empty();
    };
    const auto paired = [&](const TImplementationSummary& Implementation, std::size_t Item) {
        return baseline && &Implementation != baseline && timed(Implementation, Item) && timed(*baseline, Item) &&
               !PairedRatios(Implementation.Items[Item].ProcessScores, baseline->Items[Item].ProcessScores).empty();
    };
    // Two passes are needed, since the share of confidence depends on how many intervals there
    // will be. Both passes use the same two tests, so the count matches the estimates made. Three
    // implementations with two items, all timed and one of them the baseline, give 6 times and 4
    // ratios; at 95 % overall, each of the 10 intervals is held at 99.5 %.
    int comparisons = 0;
    for (const auto& implementation : Summary.Implementations)
        for (std::size_t item = 0; item < implementation.Items.size(); ++item)
            comparisons += int(timed(implementation, item)) + int(paired(implementation, item));
    Summary.ItemComparisons = comparisons;
    Summary.ItemConfidence = statistics::BonferroniConfidence(Confidence, comparisons);
    for (auto& implementation : Summary.Implementations)
        for (std::size_t item = 0; item < implementation.Items.size(); ++item) {
            // The times go through the ratio estimator as they are, which gives a centre and an
            // interval in the scores' units. Only that estimate is kept, because a verdict on a
            // ratio says nothing about a time.
            if (timed(implementation, item))
                implementation.Items[item].Time =
                    statistics::EstimatePairedRatio(PositiveGroups(implementation.Items[item].ProcessScores),
                                                    Summary.ItemConfidence)
                        .Ratio;
            if (paired(implementation, item))
                implementation.Items[item].Ratio = statistics::EstimatePairedRatio(
                    PairedRatios(implementation.Items[item].ProcessScores, baseline->Items[item].ProcessScores),
                    Summary.ItemConfidence);
        }
}

}  // namespace

// Returns the first match. The pointer refers into Yardsticks, so it does not outlive a change to
// that vector.
const TImplementationSummary* TTimingSummary::Yardstick(TTimedRole Role) const
{
    for (const auto& yardstick : Yardsticks)
        if (yardstick.Role == Role)
            return &yardstick;
    return nullptr;
}

const TImplementationSummary* TTimingSummary::FixedCostOf(const TImplementationSummary& Implementation) const
{
    // A candidate, and the candidates' null itself, prefer the candidates' null. If none was timed
    // they fall back to the ordinary one instead of going without.
    if (Implementation.Candidate || Implementation.Role == TTimedRole::CandidateFixedCost)
        if (const TImplementationSummary* candidates = Yardstick(TTimedRole::CandidateFixedCost))
            return candidates;
    return Yardstick(TTimedRole::FixedCost);
}

const TImplementationSummary* TTimingSummary::ReadLimitOf(const TImplementationSummary& Implementation) const
{
    // The flag is set by SetLimitFigures; before that call this returns the one-thread limit.
    if (Implementation.AgainstThreadedLimit)
        if (const TImplementationSummary* threaded = Yardstick(TTimedRole::ThreadedReadLimit))
            return threaded;
    return Yardstick(TTimedRole::ReadLimit);
}

// The largest count over implementations and yardsticks, so an index below it may still be out of
// range for one that has fewer items.
int TTimingSummary::ItemCount() const
{
    std::size_t items = 0;
    for (const auto& implementation : Implementations) items = std::max(items, implementation.Items.size());
    for (const auto& yardstick : Yardsticks) items = std::max(items, yardstick.Items.size());
    return int(items);
}

double CallMilliseconds(double ItemScore)
{
    return ScoreToMilliseconds(ItemScore) / kCallsPerItem;
}

double NanosecondsPerPixel(double ItemScore, const TWorkloadItemFacts& Item)
{
    // A millisecond is 1e6 ns: 2 ms per call on 1,000,000 pixels is 2 ns per pixel. An item
    // without pixels gives 0 instead of a division by zero.
    return Item.Pixels() > 0 ? CallMilliseconds(ItemScore) * 1e6 / double(Item.Pixels()) : 0.0;
}

std::optional<double> GigabytesPerSecond(double ItemScore, const TWorkloadItemFacts& Item)
{
    const double seconds = CallMilliseconds(ItemScore) / 1000.0;
    // Written as a negation so that NaN is turned away along with 0 and negative times. The result
    // is in decimal gigabytes: 8,000,000 bytes in 2 ms is 4 GB/s.
    if (!(seconds > 0))
        return std::nullopt;
    return double(Item.SourceBytes()) / seconds / 1e9;
}

TTimingSummary SummarizeTimings(const std::vector<std::vector<TTimingResult>>& Processes, std::optional<int> Baseline,
                                double Confidence)
{
    // ThreadsBeforeRuns keeps its default of 0, so through this overload no implementation is set
    // against the threaded read limit.
    TSummaryOptions options;
    options.Baseline = Baseline;
    options.Confidence = Confidence;
    return SummarizeTimings(Processes, options);
}

TTimingSummary SummarizeTimings(const std::vector<std::vector<TTimingResult>>& Processes,
                                const TSummaryOptions& Options)
{
    if (Processes.empty())
        throw std::invalid_argument("no process to summarise");
    const std::optional<int> Baseline = Options.Baseline;
    const double Confidence = Options.Confidence;
    TTimingSummary summary;
    summary.Processes = int(Processes.size());
    // The first process sets the pattern: names, tags, roles and item counts are taken from it.
    const std::size_t entries = Processes.front().size();
    for (std::size_t i = 0; i < entries; ++i) {
        TImplementationSummary implementation;
        implementation.Name = Processes.front()[i].Name;
        implementation.Tag = Processes.front()[i].Tag;
        implementation.Role = Processes.front()[i].Role;
        implementation.Candidate = Processes.front()[i].Candidate;
        const std::size_t items = Processes.front()[i].ItemScores.size();
        implementation.Items.resize(items);
        for (const auto& process : Processes) {
            // The size is tested first, which keeps process[i] in range. Names and item counts
            // must agree at each position, since the scores are merged by position; tag, role and
            // candidate flag are not compared.
            if (process.size() != entries || process[i].Name != implementation.Name ||
                process[i].ItemScores.size() != items)
                throw std::invalid_argument("processes that timed different implementations");
            implementation.ProcessScores.push_back(process[i].Scores);
            implementation.Threads = std::max(implementation.Threads, process[i].Threads);
            // The first message in process order is kept, and later ones are dropped. Scores from
            // before the failure stay in ProcessScores.
            if (implementation.Error.empty())
                implementation.Error = process[i].Error;
            std::vector<double> ms;
            for (const double score : process[i].Scores) ms.push_back(ScoreToMilliseconds(score));
            // One entry is added per process, even when no two speeds were found, so the length of
            // ProcessSpeeds is the number of processes that TwoSpeedNotes reports.
            implementation.ProcessSpeeds.push_back(statistics::FindTwoSpeeds(ms));
            for (std::size_t item = 0; item < items; ++item) {
                TItemSummary& summaryOfItem = implementation.Items[item];
                summaryOfItem.ProcessScores.push_back(process[i].ItemScores[item]);
                // ItemErrors may be shorter than ItemScores; an item beyond its end counts as free
                // of errors.
                if (summaryOfItem.Error.empty() && item < process[i].ItemErrors.size())
                    summaryOfItem.Error = process[i].ItemErrors[item];
            }
        }
        const std::vector<double> scores = implementation.AllScores();
        if (!scores.empty())
            implementation.Statistics = ComputeRunStatistics(scores);
        for (TItemSummary& item : implementation.Items) {
            const std::vector<double> itemScores = item.AllScores();
            if (!itemScores.empty())
                item.Statistics = ComputeRunStatistics(itemScores);
        }
        (implementation.Role == TTimedRole::Implementation ? summary.Implementations : summary.Yardsticks)
            .push_back(std::move(implementation));
    }
    const std::size_t count = summary.Implementations.size();

    // The first named, not the fastest: picking the smallest median would pick, among equals,
    // the one whose runs happened to be luckiest, and push the others towards "slower".
    // Without a whole run (a sweep), the first that timed an item of its own.
    const auto timedAnItem = [](const TImplementationSummary& Implementation) {
        return std::any_of(Implementation.Items.begin(), Implementation.Items.end(),
                           [](const TItemSummary& Item) { return Item.Statistics && Item.Error.empty(); });
    };
    // The index counts implementations only, yardsticks left out. A negative one becomes huge in
    // the cast and, like one past the end, leads to the automatic choice. An index in range is
    // taken even if that implementation failed, in which case no whole-run ratios are made.
    if (Baseline && std::size_t(*Baseline) < count) {
        summary.Baseline = *Baseline;
    } else {
        // The loop condition stops at the first hit, and the second loop does nothing once this
        // one has found a baseline.
        for (std::size_t i = 0; i < count && summary.Baseline < 0; ++i)
            if (Completed(summary.Implementations[i]))
                summary.Baseline = int(i);
        for (std::size_t i = 0; i < count && summary.Baseline < 0; ++i)
            if (timedAnItem(summary.Implementations[i]))
                summary.Baseline = int(i);
    }
    if (summary.Baseline < 0) {
        // Nothing completed, so there is nothing to form ratios to. The limit figures and item
        // times do not need a baseline and are still attempted.
        SetLimitFigures(summary, Options.ThreadsBeforeRuns);
        SummarizeItems(summary, Confidence);
        return summary;
    }
    // This reference is used until the end of the function, so Implementations must not grow from
    // here on.
    auto& baseline = summary.Implementations[std::size_t(summary.Baseline)];
    baseline.IsBaseline = true;

    // A sweep has no whole run, and so no whole run to compare.
    const bool wholeRun = std::any_of(summary.Implementations.begin(), summary.Implementations.end(),
                                      [](const TImplementationSummary& Implementation) {
                                          return Implementation.Statistics || !Implementation.Error.empty();
                                      });
    const auto families = VariantFamilies(summary);
    std::vector<std::size_t> compared;
    for (std::size_t i = 0; i < count && wholeRun; ++i)
        if (!summary.Implementations[i].IsBaseline)
            compared.push_back(i);
    // Counted before any estimate, because each interval needs its share. Implementations and
    // families that later yield no ratio stay in the count, which makes the intervals wider, never
    // too narrow. Three implementations besides the baseline and one family make 4, so 95 %
    // overall means 98.75 % each.
    summary.Comparisons = int(compared.size() + families.size());
    summary.Confidence = statistics::BonferroniConfidence(Confidence, summary.Comparisons);

    // Filled completely before the ratios to the baseline are judged, since each of those may need
    // the reach of its own family and of the baseline's.
    std::map<std::string, double> reachOf;
    for (const auto& [family, members] : families) {
        const auto medianOf = [&](int Index) {
            return summary.Implementations[std::size_t(Index)].Statistics->MedianMs;
        };
        const int fastest =
            *std::min_element(members.begin(), members.end(), [&](int A, int B) { return medianOf(A) < medianOf(B); });
        const int slowest =
            *std::max_element(members.begin(), members.end(), [&](int A, int B) { return medianOf(A) < medianOf(B); });
        const auto& fast = summary.Implementations[std::size_t(fastest)];
        const auto& slow = summary.Implementations[std::size_t(slowest)];
        const auto groups = PairedRatios(slow.ProcessScores, fast.ProcessScores);
        // If all medians in the family are equal, both searches return its first member, and there
        // is no pair to compare.
        if (groups.empty() || fastest == slowest)
            continue;
        TPlacementRatio placement{family, fast.Name, slow.Name,
                                  statistics::EstimatePairedRatio(groups, summary.Confidence)};
        // A slowest-to-fastest ratio below 1 (the medians chose them, the pairs disagree) reaches
        // as far as its inverse.
        const auto& interval = placement.Ratio.Ratio.Interval;
        // An interval of [0.90, 1.05] reaches 1 / 0.90 = 1.11 rather than 1.05, so the spread is
        // measured in whichever direction is larger.
        reachOf[family] = std::max(interval.High, 1.0 / interval.Low);
        summary.Placements.push_back(std::move(placement));
    }

    const std::optional<std::string> baselineFamily = PlacementFamilyOf(baseline.Name);
    for (const std::size_t i : compared) {
        auto& implementation = summary.Implementations[i];
        // Rounds from a run that later failed would still pair, but no ratio is made from them.
        if (!implementation.Error.empty() || !baseline.Error.empty())
            continue;
        const auto groups = PairedRatios(implementation.ProcessScores, baseline.ProcessScores);
        if (groups.empty())
            continue;
        implementation.Ratio = statistics::EstimatePairedRatio(groups, summary.Confidence);
        const std::optional<std::string> family = PlacementFamilyOf(implementation.Name);
        // Variants of the same implementation differ by placement alone, so there is no spread to
        // test against. PlacementReach stays empty, and DescribeVerdict must look at PlacementOf
        // first.
        if (family && baselineFamily && *family == *baselineFamily) {
            implementation.PlacementOf = *family;
            continue;
        }
        std::optional<double> reach;
        // Either side's placement can move the ratio, so the larger reach counts. With 1.04 for
        // this family and 1.08 for the baseline's, the reach is 1.08; with neither known it stays
        // empty.
        for (const auto& name : {family, baselineFamily})
            if (name && reachOf.count(*name))
                reach = std::max(reach.value_or(0.0), reachOf[*name]);
        implementation.PlacementReach = reach;
        // Only a ratio with a real verdict can be put down to placement; one with too little data
        // to judge is left unmarked.
        implementation.WithinPlacementSpread =
            reach && statistics::IsJudged(implementation.Ratio->Verdict) &&
            statistics::IsWithinPlacement(implementation.Ratio->Ratio.Interval, *reach);
    }
    SetLimitFigures(summary, Options.ThreadsBeforeRuns);
    SummarizeItems(summary, Confidence);
    return summary;
}

std::string DescribeVerdict(const TImplementationSummary& Implementation)
{
    // Tested before the ratio, because the baseline has none and would otherwise be shown as "-".
    if (Implementation.IsBaseline)
        return "baseline";
    if (!Implementation.Ratio)
        return "-";
    std::string text = statistics::DescribeRatio(Implementation.Ratio->Ratio, Implementation.Ratio->Verdict);
    if (!Implementation.PlacementOf.empty())
        text += ", code placement (variants of " + Implementation.PlacementOf + ")";
    else if (Implementation.WithinPlacementSpread)
        text += ", within code-placement spread (+-" + FormatFixed((*Implementation.PlacementReach - 1.0) * 100.0, 1) +
                " %)";
    return text;
}

std::optional<double> LargestFloorPercent(const TTimingSummary& Summary)
{
    std::optional<double> largest;
    const auto take = [&](const statistics::TPairedRatio& Ratio) {
        // One interval that cannot judge makes the whole answer empty: the largest of the others
        // would suggest a precision that this one lacks.
        if (!statistics::IsJudged(Ratio.Verdict))
            return false;
        largest = std::max(largest.value_or(0.0), Ratio.FloorPercent());
        return true;
    };
    bool wholeRun = false;
    for (const auto& implementation : Summary.Implementations) {
        wholeRun = wholeRun || implementation.Statistics || !implementation.Error.empty();
        if (implementation.Ratio && !take(*implementation.Ratio))
            return std::nullopt;
    }
    for (const auto& placement : Summary.Placements)
        if (!take(placement.Ratio))
            return std::nullopt;
    // The items are consulted only when no implementation has a whole-run score or error, the same
    // test by which SummarizeTimings recognises a sweep.
    if (!wholeRun)
        for (const auto& implementation : Summary.Implementations)
            for (const auto& item : implementation.Items)
                if (item.Ratio && !take(*item.Ratio))
                    return std::nullopt;
    return largest;
}

std::vector<TTwoSpeedNote> TwoSpeedNotes(const TTimingSummary& Summary)
{
    std::vector<TTwoSpeedNote> notes;
    for (const auto& implementation : Summary.Implementations) {
        std::vector<double> fast, slow;
        for (const auto& speeds : implementation.ProcessSpeeds)
            if (speeds) {
                // Only processes that showed two speeds contribute, and the fast and slow medians
                // are taken separately, so they need not come from the same process.
                fast.push_back(speeds->Fast);
                slow.push_back(speeds->Slow);
            }
        if (fast.empty())
            continue;
        notes.push_back({implementation.Name, statistics::Median(fast), statistics::Median(slow), int(fast.size()),
                         int(implementation.ProcessSpeeds.size())});
    }
    return notes;
}

std::string DescribeTwoSpeeds(const TTwoSpeedNote& Note)
{
    // Whole milliseconds where that tells the speeds apart, as a person would say them.
    const int digits = Note.SlowMs - Note.FastMs >= 2.0 ? 0 : Note.SlowMs >= 10 ? 1 : 3;
    // Speeds of 19 and 31 ms differ by at least 2 and are printed without decimals; 10.2 and 11.4
    // ms get one decimal, since whole numbers could blur them; 0.8 and 1.1 ms get three.
    return "the machine ran at two speeds, " + FormatFixed(Note.FastMs, digits) + " and " +
           FormatFixed(Note.SlowMs, digits) + " ms, in " + std::to_string(Note.Processes) + " of " +
           std::to_string(Note.OfProcesses) + (Note.OfProcesses == 1 ? " process" : " processes");
}
