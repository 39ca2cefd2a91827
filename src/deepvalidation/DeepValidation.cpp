#include "deepvalidation/DeepValidation.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <random>
#include <thread>

#include "scaledown/ScaleDownJVXUnit.h"

namespace {

constexpr std::uint64_t kNoFailure = std::numeric_limits<std::uint64_t>::max();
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

// What the case workers share. Each subject's first failure is the lowest failing case number,
// so that it does not depend on which thread got there first; a case above it is not run for
// that subject again.
struct TSharedRun {
    explicit TSharedRun(std::size_t Subjects) : firstFailure(Subjects), failing(Subjects)
    {
        for (auto& index : firstFailure) index.store(kNoFailure);
    }

    std::atomic<std::uint64_t> nextCase{0};
    std::atomic<int> casesDone{0};
    std::vector<std::atomic<std::uint64_t>> firstFailure;

    std::mutex mutex;  // guards failing
    std::vector<std::optional<std::pair<TDeepCase, TDeepMismatch>>> failing;
};

void RunCases(TSharedRun& Run, const std::atomic<bool>& Stop, std::span<const TDeepSubject> Subjects,
              const TDeepOptions& Options)
{
    const TScaleDownEntry reference = DeepReference();
    while (!Stop.load()) {
        const std::uint64_t index = Run.nextCase.fetch_add(1);
        if (index >= std::uint64_t(Options.Cases))
            return;
        const bool needed = std::any_of(Run.firstFailure.begin(), Run.firstFailure.end(),
                                        [&](const auto& first) { return first.load() > index; });
        if (needed) {
            const TDeepCase deepCase = GenerateCase(Options.Seed, index);
            auto source = MakeSourceBitmap(deepCase);
            const TOutcome expected = RunScaleDown(reference.Function, *source, deepCase.ScaleFactor);
            for (std::size_t subject = 0; subject < Subjects.size(); ++subject) {
                if (Run.firstFailure[subject].load() < index)
                    continue;
                auto mismatch = CheckCandidate(deepCase, *source, expected, Subjects[subject].Entry.Function,
                                               EdgeRuleOf(Subjects[subject].Edges));
                if (!mismatch)
                    continue;
                if (mismatch->SourceChanged)
                    source = MakeSourceBitmap(deepCase);
                const std::lock_guard lock(Run.mutex);
                if (index < Run.firstFailure[subject].load()) {
                    Run.firstFailure[subject].store(index);
                    Run.failing[subject].emplace(deepCase, std::move(*mismatch));
                }
            }
        }
        Run.casesDone.fetch_add(1);
    }
}

}  // namespace

TScaleDownEntry DeepReference()
{
    return {"ScaleDownJVXPas1", &ScaleDownJVXPas1};
}

TDeepSubject DeepSubjectOf(const TScaleDownEntry& Entry)
{
    // A candidate is judged by the reference's rule whatever its name.
    return {Entry, Entry.IsCandidate() ? TEdgeBehaviour::AsReference : EdgeBehaviourOf(Entry.Name)};
}

std::optional<TDeepMismatch> CheckDeepCase(const TDeepCase& Case, const TDeepSubject& Subject)
{
    const auto source = MakeSourceBitmap(Case);
    const TOutcome expected = RunScaleDown(DeepReference().Function, *source, Case.ScaleFactor);
    return CheckCandidate(Case, *source, expected, Subject.Entry.Function, EdgeRuleOf(Subject.Edges));
}

TDeepReport RunDeepValidation(std::span<const TDeepSubject> Subjects, const TDeepOptions& Options,
                              const TDeepProgressObserver& Progress)
{
    const auto start = std::chrono::steady_clock::now();
    TDeepReport report;
    report.Options = Options;
    const int jobs = std::max(1, Options.Jobs);

    TSharedRun run(Subjects.size());
    TWorkerGroup caseWorkers;
    caseWorkers.Run(
        jobs, [&] { RunCases(run, caseWorkers.Stop, Subjects, Options); },
        [&] {
            if (Progress)
                Progress({TDeepProgress::TPhase::Cases, run.casesDone.load(), Options.Cases});
        });

    // Shrinking, one failing subject per thread: each shrink is sequential and deterministic.
    std::vector<std::size_t> failed;
    for (std::size_t subject = 0; subject < Subjects.size(); ++subject)
        if (run.failing[subject])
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
                const auto& [deepCase, mismatch] = *run.failing[subject];
                const TFailureCheck check = [&](const TDeepCase& Candidate) {
                    return CheckDeepCase(Candidate, Subjects[subject]);
                };
                shrunk[subject] = ShrinkFailingCase(deepCase, mismatch, check);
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
        const std::uint64_t first = run.firstFailure[subject].load();
        result.CasesPassed = first == kNoFailure ? Options.Cases : int(first);
        if (run.failing[subject]) {
            TDeepFailure failure;
            failure.CaseIndex = first;
            failure.Original = std::move(run.failing[subject]->first);
            failure.OriginalMismatch = std::move(run.failing[subject]->second);
            failure.Minimal = std::move(*shrunk[subject]);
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

std::string DescribeMinimalCase(const TShrunkCase& Minimal)
{
    std::string text = DescribeCase(Minimal.Case, Minimal.FourthByteMatters);
    if (Minimal.FourthByteMatters)
        text +=
            " (fails only with these fourth bytes, which a PPM picture cannot carry: loaded from one, the "
            "case has 255 there)";
    return text;
}
