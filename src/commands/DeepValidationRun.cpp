// The deep validation the windows' Validate runs when asked for, and scaledown-cli's of a
// candidate.

#include "commands/DeepValidationRun.h"

#include <memory>
#include <string>
#include <vector>

#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "candidates/HostProcess.h"
#include "candidates/HostProtocol.h"
#include "commands/Commands.h"
#include "platform/Exception.h"
#include "platform/Processors.h"

TDeepResult DeepValidateOne(const TScaleDownEntry& Entry, const TDeepOptions& Options,
                            const TDeepProgressObserver& Progress)
{
    const std::vector<TDeepSubject> subjects{DeepSubjectOf(Entry)};
    if (!Entry.IsCandidate())
        return std::move(RunDeepValidation(subjects, Options, Progress).Results.front());
    TCandidate* candidate = FindCandidate(Entry.Function);
    if (!candidate)
        throw Exception("is no candidate");
    RunningHost(*candidate);
    const std::shared_ptr<TCandidateHostProcess> host = candidate->Host;
    // The concurrency cases call it from several threads at once: in its host too, as in a
    // program that links it.
    static_assert(kConcurrentCallers <= kHostLanes);
    host->OpenLanes(kConcurrentCallers);
    TDeepReport report = RunDeepValidation(subjects, Options, Progress);
    if (host->HasEnded())
        throw ECandidateFault(host->EndReason());
    return std::move(report.Results.front());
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
