#include "deepvalidation/DeepValidation.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "scaledown/ScaleDownJVXUnit.h"
#include "text/Escape.h"

namespace {

constexpr auto kProgressInterval = std::chrono::milliseconds(100);

// Threads that run one piece of work each and report progress on the calling thread meanwhile.
// The first exception a worker raises sets Stop (the others end at their next step) and is
// raised on the calling thread once all have ended.
class TWorkerGroup {
public:
    std::atomic<bool> Stop{false};

    template <class TWork, class TProgress>
    void Run(int Jobs, TWork Work, TProgress ReportProgress)
    {
        std::vector<std::thread> threads;
        running_ = Jobs;
        for (int worker = 0; worker < Jobs; ++worker) {
            threads.emplace_back([this, &Work] {
                try {
                    Work();
                } catch (...) {
                    const std::lock_guard lock(mutex_);
                    if (!error_)
                        error_ = std::current_exception();
                    Stop.store(true);
                }
                const std::lock_guard lock(mutex_);
                --running_;
                finished_.notify_all();
            });
        }
        {
            std::unique_lock lock(mutex_);
            while (!finished_.wait_for(lock, kProgressInterval, [&] { return running_ == 0; })) {
                lock.unlock();
                ReportProgress();
                lock.lock();
            }
        }
        for (auto& thread : threads) thread.join();
        if (error_)
            std::rethrow_exception(error_);
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    int running_ = 0;
    std::exception_ptr error_;
};

// A case ready for the subjects: drawn, with the reference's outcome on it; a concurrency case
// also with the siblings its concurrent calls run beside it.
struct TPreparedCase {
    TDeepCase Case;
    TOutcome Expected;
    std::chrono::nanoseconds ReferenceTime{};  // the reference's call on it took this long
    std::vector<TPreparedCase> Siblings;
};

// The reference's outcome on Source, and how long it took.
TOutcome RunReference(const TBitmap& Source, float ScaleFactor, std::chrono::nanoseconds& Took)
{
    const auto start = std::chrono::steady_clock::now();
    TOutcome outcome = RunScaleDown(DeepReference().Function, Source, ScaleFactor);
    Took = std::chrono::steady_clock::now() - start;
    return outcome;
}

TPreparedCase PrepareCase(TDeepCase Case)
{
    TPreparedCase prepared;
    prepared.Case = std::move(Case);
    const auto source = MakeSourceBitmap(prepared.Case);
    prepared.Expected = RunReference(*source, prepared.Case.ScaleFactor, prepared.ReferenceTime);
    return prepared;
}

// Subject's call on Source, directly or as its Call makes it.
TOutcome CallSubject(const TDeepSubject& Subject, const TBitmap& Source, float ScaleFactor,
                     std::chrono::nanoseconds ReferenceTime, bool Fresh)
{
    if (!Subject.Call)
        return RunScaleDown(Subject.Entry.Function, Source, ScaleFactor);
    return Subject.Call(Source, ScaleFactor, DeepCallLimit(ReferenceTime), Fresh);
}

struct TFoundFailure {
    std::uint64_t Index = 0;
    TDeepCase Case;
    TDeepMismatch Mismatch;
    TDeepVariation Variation = TDeepVariation::None;
};

// Runs Subject on its own copy of Case's source (with Fresh, in a process of its own) and judges
// the call.
std::optional<TDeepMismatch> CheckOnFreshSource(const TPreparedCase& Prepared, const TDeepSubject& Subject,
                                                bool Fresh = false)
{
    const auto source = MakeSourceBitmap(Prepared.Case);
    const TOutcome outcome = CallSubject(Subject, *source, Prepared.Case.ScaleFactor, Prepared.ReferenceTime, Fresh);
    return JudgeCall(Prepared.Case, *source, Prepared.Expected, outcome, EdgeRuleOf(Subject.Edges));
}

// Calls Subject from one thread per case in Cases, the threads started together, each on a
// source of its own (so that one writing its source cannot spoil another's), and judges every
// call: the first wrong one, with its case, if any.
std::optional<std::pair<const TPreparedCase*, TDeepMismatch>> CheckUnderConcurrentCalls(
    const std::vector<const TPreparedCase*>& Cases, const TDeepSubject& Subject)
{
    const std::size_t count = Cases.size();
    std::vector<std::unique_ptr<TBitmap>> sources;
    for (const TPreparedCase* prepared : Cases) sources.push_back(MakeSourceBitmap(prepared->Case));
    std::vector<TOutcome> outcomes(count);
    std::atomic<std::size_t> arrived{0};
    std::vector<std::thread> callers;
    for (std::size_t caller = 0; caller < count; ++caller)
        callers.emplace_back([&, caller] {
            // All at once: a race on shared scratch memory shows only while the calls overlap.
            arrived.fetch_add(1);
            while (arrived.load() < count) std::this_thread::yield();
            outcomes[caller] = CallSubject(Subject, *sources[caller], Cases[caller]->Case.ScaleFactor,
                                           Cases[caller]->ReferenceTime, false);
        });
    for (auto& caller : callers) caller.join();
    for (std::size_t caller = 0; caller < count; ++caller)
        if (auto mismatch = JudgeCall(Cases[caller]->Case, *sources[caller], Cases[caller]->Expected, outcomes[caller],
                                      EdgeRuleOf(Subject.Edges)))
            return std::pair{Cases[caller], std::move(*mismatch)};
    return std::nullopt;
}

// One subject's call on one case, with what follows a wrong result: the case run again alone,
// twice, on this thread, which holds the subject's stream, so that no other call of it runs
// meanwhile; after a fault, which may have ended the process it ran in, each time in a fresh
// one. A concurrency case that passed is also called from several threads at once.
std::optional<TFoundFailure> RunSubjectOn(std::uint64_t Index, const TPreparedCase& Prepared,
                                          const TDeepSubject& Subject)
{
    if (auto mismatch = CheckOnFreshSource(Prepared, Subject)) {
        TFoundFailure failure{Index, Prepared.Case, std::move(*mismatch), TDeepVariation::None};
        const bool fresh = failure.Mismatch.Fault;
        for (int again = 0; again < 2; ++again) {
            const auto repeated = CheckOnFreshSource(Prepared, Subject, fresh);
            if (!repeated || repeated->OutcomeDigest != failure.Mismatch.OutcomeDigest)
                failure.Variation = TDeepVariation::BetweenCalls;
        }
        return failure;
    }
    if (Prepared.Case.Shape != TCaseShape::Concurrency)
        return std::nullopt;
    // The same case from every thread, then each thread on a picture of its own.
    std::vector<const TPreparedCase*> same(std::size_t(kConcurrentCallers), &Prepared), apart{&Prepared};
    for (const TPreparedCase& sibling : Prepared.Siblings) apart.push_back(&sibling);
    for (const auto* cases : {&same, &apart})
        if (auto failed = CheckUnderConcurrentCalls(*cases, Subject))
            return TFoundFailure{Index, failed->first->Case, std::move(failed->second),
                                 TDeepVariation::UnderConcurrentCalls};
    return std::nullopt;
}

// The cases of a run flow to every subject in case order: a case is drawn and run through the
// reference once, by whichever thread is free, and then each subject takes it in turn. A subject
// runs on one thread at a time and takes its cases one after the other, so its calls follow the
// same order in every run; the threads share the work between the subjects and the drawing.
// Drawing stays a few cases ahead of the slowest subject, which bounds the memory the prepared
// cases hold.
class TCaseStreams {
public:
    TCaseStreams(std::span<const TDeepSubject> Subjects, const TDeepOptions& Options, TCaseRange Range, int Jobs)
        : subjects_(Subjects),
          options_(Options),
          range_(Range),
          window_(std::uint64_t(4 * Jobs + 8)),
          nextToPrepare_(Range.First),
          streams_(Subjects.size())
    {
        for (TStream& stream : streams_) {
            stream.Next = Range.First;
            stream.Finished = Range.Size() == 0;
        }
    }

    // Run by every worker thread until the run is done or stopped.
    void Work()
    {
        try {
            WorkUntilDone();
        } catch (...) {
            const std::lock_guard lock(mutex_);
            stopped_ = true;
            changed_.notify_all();
            throw;
        }
    }

    // Cases every subject has taken (or no longer needs), for the progress report.
    int CasesDone()
    {
        const std::lock_guard lock(mutex_);
        return int(SlowestNext() - range_.First);
    }

    std::optional<TFoundFailure> TakeFailure(std::size_t Subject) { return std::move(streams_[Subject].Failure); }

private:
    struct TStream {
        std::uint64_t Next = 0;  // the case it takes next
        bool Busy = false;       // a thread runs one of its calls
        bool Finished = false;   // it failed, or took every case
        std::optional<TFoundFailure> Failure;
    };

    // The case the slowest unfinished subject takes next; the range's end when all finished.
    std::uint64_t SlowestNext() const
    {
        std::uint64_t slowest = range_.End;
        for (const TStream& stream : streams_)
            if (!stream.Finished)
                slowest = std::min(slowest, stream.Next);
        return slowest;
    }

    void WorkUntilDone()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (stopped_)
                return;
            // The subject furthest behind whose next case is ready goes first: it holds the
            // window back.
            std::size_t chosen = streams_.size();
            for (std::size_t subject = 0; subject < streams_.size(); ++subject) {
                const TStream& stream = streams_[subject];
                if (stream.Finished || stream.Busy || ready_.count(stream.Next) == 0)
                    continue;
                if (chosen == streams_.size() || stream.Next < streams_[chosen].Next)
                    chosen = subject;
            }
            if (chosen != streams_.size()) {
                TStream& stream = streams_[chosen];
                const std::uint64_t index = stream.Next;
                const std::shared_ptr<const TPreparedCase> prepared = ready_.at(index);
                stream.Busy = true;
                lock.unlock();
                std::optional<TFoundFailure> failure = RunSubjectOn(index, *prepared, subjects_[chosen]);
                lock.lock();
                stream.Busy = false;
                if (failure) {
                    stream.Failure = std::move(failure);
                    stream.Finished = true;
                } else if (++stream.Next >= range_.End) {
                    stream.Finished = true;
                }
                // Cases no unfinished subject will take again are let go.
                const std::uint64_t slowest = SlowestNext();
                ready_.erase(ready_.begin(), ready_.lower_bound(slowest));
                changed_.notify_all();
                continue;
            }
            const std::uint64_t slowest = SlowestNext();
            if (slowest >= range_.End)
                return;
            if (const std::optional<std::uint64_t> index = TakeCaseToPrepare(slowest)) {
                lock.unlock();
                auto prepared = std::make_shared<TPreparedCase>(PrepareCase(GenerateCase(options_.Seed, *index)));
                if (prepared->Case.Shape == TCaseShape::Concurrency)
                    for (int sibling = 1; sibling < kConcurrentCallers; ++sibling)
                        prepared->Siblings.push_back(
                            PrepareCase(SiblingCase(prepared->Case, options_.Seed, *index, sibling - 1)));
                lock.lock();
                ready_.emplace(*index, std::move(prepared));
                changed_.notify_all();
                continue;
            }
            changed_.wait(lock);
        }
    }

    // The case a free thread draws next, if any may be drawn now: a large case up to a period
    // ahead, so that its drawing and its reference run (a tenth of a second) overlap the cases
    // before it instead of holding every subject up when they reach it; else the next case in
    // order within the window.
    std::optional<std::uint64_t> TakeCaseToPrepare(std::uint64_t Slowest)
    {
        started_.erase(started_.begin(), started_.lower_bound(Slowest));
        std::uint64_t large =
            Slowest + (kLargeCasePeriod + kLargeCaseOffset - Slowest % kLargeCasePeriod) % kLargeCasePeriod;
        for (; large < range_.End && large <= Slowest + kLargeCasePeriod; large += kLargeCasePeriod)
            if (started_.insert(large).second)
                return large;
        while (started_.count(nextToPrepare_) != 0) ++nextToPrepare_;
        if (nextToPrepare_ >= range_.End || nextToPrepare_ >= Slowest + window_)
            return std::nullopt;
        started_.insert(nextToPrepare_);
        return nextToPrepare_++;
    }

    std::span<const TDeepSubject> subjects_;
    const TDeepOptions& options_;
    const TCaseRange range_;
    const std::uint64_t window_;

    std::mutex mutex_;  // guards everything below
    std::condition_variable changed_;
    bool stopped_ = false;
    std::uint64_t nextToPrepare_;
    std::set<std::uint64_t> started_;  // cases from the slowest subject's on being drawn or drawn
    std::map<std::uint64_t, std::shared_ptr<const TPreparedCase>> ready_;
    std::vector<TStream> streams_;
};

}  // namespace

TScaleDownEntry DeepReference()
{
    return {"ScaleDownJVXPas1", &ScaleDownJVXPas1};
}

TDeepSubject DeepSubjectOf(const TScaleDownEntry& Entry)
{
    // A candidate is judged by the reference's rule whatever its name.
    return {Entry, Entry.IsCandidate() ? TEdgeBehaviour::AsReference : EdgeBehaviourOf(Entry.Name), {}};
}

std::chrono::milliseconds DeepCallLimit(std::chrono::nanoseconds ReferenceTime)
{
    constexpr int kReferenceTimes = 100;
    return std::max<std::chrono::milliseconds>(
        std::chrono::seconds(1), std::chrono::ceil<std::chrono::milliseconds>(ReferenceTime * kReferenceTimes));
}

std::optional<TDeepMismatch> CheckDeepCase(const TDeepCase& Case, const TDeepSubject& Subject, bool Fresh)
{
    const auto source = MakeSourceBitmap(Case);
    std::chrono::nanoseconds referenceTime{};
    const TOutcome expected = RunReference(*source, Case.ScaleFactor, referenceTime);
    const TOutcome outcome = CallSubject(Subject, *source, Case.ScaleFactor, referenceTime, Fresh);
    return JudgeCall(Case, *source, expected, outcome, EdgeRuleOf(Subject.Edges));
}

TCaseRange ShardCases(int Cases, const TDeepShard& Shard)
{
    const auto cases = std::uint64_t(std::max(0, Cases));
    const auto count = std::uint64_t(std::max(1, Shard.Count));
    const auto index = std::uint64_t(std::clamp(Shard.Index, 1, int(count))) - 1;
    const std::uint64_t base = cases / count, longer = cases % count;
    const std::uint64_t first = index * base + std::min(index, longer);
    return {first, first + base + (index < longer ? 1 : 0)};
}

TDeepReport RunDeepValidation(std::span<const TDeepSubject> Subjects, const TDeepOptions& Options,
                              const TDeepProgressObserver& Progress)
{
    const auto start = std::chrono::steady_clock::now();
    TDeepReport report;
    report.Options = Options;
    const int jobs = std::max(1, Options.Jobs);
    const TCaseRange range = ShardCases(Options.Cases, Options.Shard);

    TCaseStreams streams(Subjects, Options, range, jobs);
    TWorkerGroup caseWorkers;
    caseWorkers.Run(
        jobs, [&] { streams.Work(); },
        [&] {
            if (Progress)
                Progress({TDeepProgress::TPhase::Cases, streams.CasesDone(), int(range.Size())});
        });

    std::vector<std::optional<TFoundFailure>> found(Subjects.size());
    for (std::size_t subject = 0; subject < Subjects.size(); ++subject) found[subject] = streams.TakeFailure(subject);

    // Shrinking, one failing subject per thread: each shrink is sequential and deterministic. A
    // failure that did not repeat is not shrunk: a smaller case that passes would say nothing.
    std::vector<std::size_t> failed;
    for (std::size_t subject = 0; subject < Subjects.size(); ++subject)
        if (found[subject] && found[subject]->Variation == TDeepVariation::None)
            failed.push_back(subject);
    std::vector<std::optional<TShrunkCase>> shrunk(Subjects.size());
    std::atomic<std::size_t> nextShrink{0};
    std::atomic<int> shrinksDone{0};
    TWorkerGroup shrinkWorkers;
    shrinkWorkers.Run(
        std::min<int>(jobs, std::max<int>(1, int(failed.size()))),
        [&] {
            for (std::size_t next; !shrinkWorkers.Stop.load() && (next = nextShrink.fetch_add(1)) < failed.size();) {
                const std::size_t subject = failed[next];
                // A fault may end the process it happens in, and can depend on what calls before
                // it left behind: each attempt then has a process of its own.
                const bool fresh = found[subject]->Mismatch.Fault;
                const auto deadline = std::chrono::steady_clock::now() + kFaultShrinkTime;
                const TFailureCheck check = [&](const TDeepCase& Candidate) -> std::optional<TDeepMismatch> {
                    if (fresh && std::chrono::steady_clock::now() >= deadline)
                        return std::nullopt;
                    return CheckDeepCase(Candidate, Subjects[subject], fresh);
                };
                shrunk[subject] = ShrinkFailingCase(found[subject]->Case, found[subject]->Mismatch, check,
                                                    fresh ? kFaultShrinkCheckLimit : kShrinkCheckLimit, !fresh);
                shrinksDone.fetch_add(1);
            }
        },
        [&] {
            if (Progress)
                Progress({TDeepProgress::TPhase::Shrinking, shrinksDone.load(), int(failed.size())});
        });

    for (std::size_t subject = 0; subject < Subjects.size(); ++subject) {
        TDeepResult result;
        result.Subject = Subjects[subject];
        result.CasesPassed = int(range.Size());
        if (found[subject]) {
            TFoundFailure& first = *found[subject];
            result.CasesPassed = int(first.Index - range.First);
            TDeepFailure failure;
            failure.CaseIndex = first.Index;
            failure.Variation = first.Variation;
            if (shrunk[subject]) {
                failure.Minimal = std::move(*shrunk[subject]);
            } else {
                failure.Minimal.Case = first.Case;
                failure.Minimal.Mismatch = first.Mismatch;
            }
            failure.Original = std::move(first.Case);
            failure.OriginalMismatch = std::move(first.Mismatch);
            result.Failure = std::move(failure);
        }
        report.Results.push_back(std::move(result));
    }
    report.Elapsed = std::chrono::steady_clock::now() - start;
    return report;
}

std::uint64_t FreshDeepSeed()
{
    std::random_device device;
    return device();
}

std::string DeepReproduceCommand(const TScaleDownEntry& Entry, const TDeepOptions& Options)
{
    std::string command = "scaledown-cli ";
    if (Entry.IsCandidate())
        command += "--candidate " + ShellWord(Entry.File) + " ";
    command += "validate " + ShellWord(Entry.Name) + " --deep --seed " + std::to_string(Options.Seed) + " --cases " +
               std::to_string(Options.Cases);
    if (Options.Shard.Count > 1)
        command += " --shard " + std::to_string(Options.Shard.Index) + "/" + std::to_string(Options.Shard.Count);
    return command;
}

std::string DescribeDeepFailure(const TDeepResult& Result, const TDeepOptions& Options)
{
    if (!Result.Failure)
        return {};
    const TDeepFailure& failure = *Result.Failure;
    const std::string name(Result.Subject.Entry.Name);
    return name + ": deep validation failed on case " + std::to_string(failure.CaseIndex) + " of seed " +
           std::to_string(Options.Seed) + " (" + std::to_string(failure.Original.Width) + "x" +
           std::to_string(failure.Original.Height) + ", factor " + FactorText(failure.Original.ScaleFactor) + ")\n" +
           "minimal case: " + DescribeMinimalCase(failure) + "\n" +
           DescribeMismatch(failure.Minimal.Mismatch, DeepReference().Name, name) + "\n" +
           "reproduce: " + DeepReproduceCommand(Result.Subject.Entry, Options);
}

std::string DescribeVariation(TDeepVariation Variation)
{
    constexpr const char* kVary =
        "results vary between calls of the same case (state kept between calls, or not safe to call from several "
        "threads)";
    switch (Variation) {
        case TDeepVariation::None:
            return {};
        case TDeepVariation::BetweenCalls:
            return std::string(kVary) + ": run again alone, twice, on one thread, it did not fail the same way";
        case TDeepVariation::UnderConcurrentCalls:
            return std::string(kVary) + ": alone it passed, called from " + std::to_string(kConcurrentCallers) +
                   " threads at once it failed, and the header allows calls from several threads at once";
    }
    return {};
}

std::string DescribeMinimalCase(const TDeepFailure& Failure)
{
    if (Failure.Variation == TDeepVariation::None)
        return DescribeMinimalCase(Failure.Minimal);
    return DescribeCase(Failure.Original) + " (not shrunk: " + DescribeVariation(Failure.Variation) + ")";
}

std::string DescribeMinimalCase(const TShrunkCase& Minimal)
{
    std::string text = DescribeCase(Minimal.Case, Minimal.FourthByteMatters);
    if (Minimal.FourthByteMatters)
        text +=
            " (fails only with these fourth bytes, which a PPM picture cannot carry: loaded from one, the "
            "case has 255 there)";
    return text;
}
