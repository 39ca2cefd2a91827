// The deep validation the windows' Validate runs when asked for: one implementation, the
// default case count, a fresh seed that the failure text names.

#include <string>
#include <string_view>
#include <vector>

#include "candidates/CandidateHost.h"
#include "candidates/CandidateSandbox.h"
#include "commands/Commands.h"
#include "deepvalidation/DeepValidation.h"
#include "platform/Exception.h"
#include "platform/Processors.h"

namespace {

// Marks the message by which a candidate's child hands its failure text over, so that it is
// told apart from an exception that ended the run.
constexpr std::string_view kFailureMark = "deep validation failed:\n";

TDeepVerdict DeepValidateHere(const TScaleDownEntry& Entry, const TDeepOptions& Options,
                              const std::function<void()>& WhileWaiting)
{
    const std::vector<TDeepSubject> subjects{DeepSubjectOf(Entry)};
    const TDeepReport report = RunDeepValidation(subjects, Options, [&](const TDeepProgress&) {
        if (WhileWaiting)
            WhileWaiting();
    });
    const TDeepResult& result = report.Results.front();
    return {!result.Failure, DescribeDeepFailure(result, Options)};
}

}  // namespace

TDeepVerdict DeepValidateEntry(const TScaleDownEntry& Entry, const std::function<void()>& WhileWaiting)
{
    TDeepOptions options;
    options.Cases = kDefaultDeepCases;
    options.Seed = FreshDeepSeed();
    options.Jobs = UsableProcessorCount();
    if (!Entry.IsCandidate())
        return DeepValidateHere(Entry, options, WhileWaiting);

    // A candidate's code runs in a child process, as its validation does, so that a crash or a
    // hang there is the child's end and is raised here as what it is.
    TSandboxOptions sandbox;
    sandbox.WhileWaiting = WhileWaiting;
    try {
        RunSeriesInChild({{"deep validation",
                           [&] {
                               const TDeepVerdict verdict = DeepValidateHere(Entry, options, {});
                               if (!verdict.Passed)
                                   throw Exception(std::string(kFailureMark) + verdict.Failure);
                               return true;
                           }}},
                         sandbox);
        return {};
    } catch (const ECandidateFault&) {
        throw;
    } catch (const std::exception& error) {
        const std::string_view message = error.what();
        if (!message.starts_with(kFailureMark))
            throw;
        return {false, std::string(message.substr(kFailureMark.size()))};
    }
}
