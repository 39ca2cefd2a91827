// The deep validation the windows' Validate runs when asked for, and scaledown-cli's of a
// candidate.

#include "commands/DeepValidationRun.h"

#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "candidates/HostProcess.h"
#include "candidates/HostProtocol.h"
#include "commands/Commands.h"
#include "platform/Exception.h"
#include "platform/Processors.h"

namespace {

// A candidate's calls in deep validation: in a host of the run's own (the candidate's, started
// again when a call ended it: a shrink of a wrong result may meet a crash), or in a host of the
// call's own. What a call raises becomes its outcome, a fault marked as one, and the call's note
// of its fill goes with its result, so that a pixel it left unwritten is judged as such. A stop
// by the user (the candidate's host stopped, as the windows do) is no outcome: it ends the run.
class TDeepCandidateCalls {
public:
    explicit TDeepCandidateCalls(TCandidate& Candidate)
        : candidate_(Candidate), first_(RunningHostOf(Candidate)), host_(first_)
    {
        OpenLanes(*host_);
    }

    TOutcome operator()(const TBitmap& Source, float ScaleFactor, std::chrono::milliseconds TimeLimit, bool Fresh)
    {
        if (first_->WasStopped())
            throw ECandidateStopped("stopped: " + candidate_.Name + " gave no result");
        TOutcome outcome;
        try {
            const std::shared_ptr<TCandidateHostProcess> host = Fresh ? StartHost(candidate_) : Host();
            outcome.Result = CallCandidateOn(*host, Source, ScaleFactor, TimeLimit);
            if (const std::optional<TGuardedCallNote> note = LastGuardedCall())
                outcome.Unwritten = [note = *note](int Column, int Row, const TBGRTriple& Pixel) {
                    return WasLeftUnwritten(note, Column, Row, Pixel);
                };
        } catch (const ECandidateStopped&) {
            throw;
        } catch (const ECandidateFault& fault) {
            outcome.Raised = true;
            outcome.Fault = true;
            outcome.Message = fault.Message();
        } catch (const std::exception& error) {
            outcome.Raised = true;
            outcome.Message = error.what();
        }
        return outcome;
    }

    // Whether a call ended the host the run began with, and how: with no failure found, that
    // end is the run's outcome.
    bool HostEnded() const { return first_->HasEnded(); }
    std::string EndReason() const { return first_->EndReason(); }

private:
    static std::shared_ptr<TCandidateHostProcess> RunningHostOf(TCandidate& Candidate)
    {
        RunningHost(Candidate);
        return Candidate.Host;
    }

    // The concurrency cases call it from several threads at once: in its host too, as in a
    // program that links it.
    static void OpenLanes(TCandidateHostProcess& Host)
    {
        static_assert(kConcurrentCallers <= kHostLanes);
        Host.OpenLanes(kConcurrentCallers);
    }

    std::shared_ptr<TCandidateHostProcess> Host()
    {
        const std::lock_guard lock(mutex_);
        if (host_->HasEnded()) {
            host_ = StartHost(candidate_);
            OpenLanes(*host_);
        }
        return host_;
    }

    TCandidate& candidate_;
    // The candidate's host as the run began, which a stop by the user ends; the candidate keeps
    // it (the next command starts another when it has ended).
    const std::shared_ptr<TCandidateHostProcess> first_;
    std::mutex mutex_;  // guards host_
    std::shared_ptr<TCandidateHostProcess> host_;
};

}  // namespace

TDeepResult DeepValidateOne(const TScaleDownEntry& Entry, const TDeepOptions& Options,
                            const TDeepProgressObserver& Progress)
{
    std::vector<TDeepSubject> subjects{DeepSubjectOf(Entry)};
    if (!Entry.IsCandidate())
        return std::move(RunDeepValidation(subjects, Options, Progress).Results.front());
    TCandidate* candidate = FindCandidate(Entry.Function);
    if (!candidate)
        throw Exception("is no candidate");
    const auto calls = std::make_shared<TDeepCandidateCalls>(*candidate);
    subjects.front().Call = [calls](const TBitmap& Source, float ScaleFactor, std::chrono::milliseconds TimeLimit,
                                    bool Fresh) { return (*calls)(Source, ScaleFactor, TimeLimit, Fresh); };
    TDeepReport report = RunDeepValidation(subjects, Options, Progress);
    TDeepResult& result = report.Results.front();
    // A host that ended with no failure found ended outside any call (it was killed, say).
    if (!result.Failure && calls->HostEnded())
        throw ECandidateFault(calls->EndReason());
    return std::move(result);
}

TDeepVerdict DeepValidateEntry(const TScaleDownEntry& Entry, const std::function<void()>& WhileWaiting)
{
    TDeepOptions options;
    options.Cases = kDefaultDeepCases;
    options.Seed = FreshDeepSeed();
    options.Jobs = UsableProcessorCount();
    const TDeepResult result = DeepValidateOne(Entry, options, [&](const TDeepProgress&) {
        if (WhileWaiting)
            WhileWaiting();
    });
    return {!result.Failure, DescribeDeepFailure(result, options)};
}
