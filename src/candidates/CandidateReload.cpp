#include "candidates/CandidateReload.h"

#include <system_error>
#include <utility>

#include "candidates/CandidateFile.h"
#include "candidates/HostProcess.h"

namespace {

// The new library, loaded in a host of its own, or why not.
std::optional<std::string> Reload(TCandidate& Candidate, TCandidateFile File)
{
    auto library = std::make_shared<const TCandidateFile>(std::move(File));
    std::shared_ptr<TCandidateHostProcess> host;
    try {
        host =
            std::make_shared<TCandidateHostProcess>(Candidate.Name, std::vector<const TCandidateFile*>{library.get()});
    } catch (const Exception& error) {
        return error.Message();
    }
    const auto loaded = host->Load(0, Candidate.File, CandidateLoadOptions());
    if (const std::string* reason = std::get_if<std::string>(&loaded))
        return *reason;
    const auto& facts = std::get<TCandidateHostProcess::TLoaded>(loaded);
    if (facts.Name != Candidate.Name)
        return "gives the name " + facts.Name + " now";

    // The old host ends here, with the last reference to it.
    Candidate.Description = facts.Description;
    Candidate.ScaleAddress = std::uintptr_t(facts.ScaleAddress);
    Candidate.Device = library->Device;
    Candidate.Inode = library->Inode;
    Candidate.Library = std::move(library);
    Candidate.Host = std::move(host);
    Candidate.Validated = false;
    Candidate.ValidationFailure.clear();
    Candidate.TimingFailure.clear();
    return std::nullopt;
}

}  // namespace

TCandidateReload ReloadChangedCandidates()
{
    TCandidateReload result;
    for (const TCandidate& listed : Candidates()) {
        TCandidate& candidate = *FindCandidate(listed.Function);
        const auto refuse = [&](const std::string& Reason) {
            result.Refusals.push_back({candidate.File, Reason + "; " + candidate.Name + " keeps the code it had"});
        };
        std::error_code error;
        const std::string path = std::filesystem::absolute(candidate.File, error).string();
        if (error) {
            refuse("cannot be found: " + error.message());
            continue;
        }
        auto opened = OpenCandidateFile(path);
        if (const std::string* reason = std::get_if<std::string>(&opened)) {
            refuse(*reason);
            continue;
        }
        TCandidateFile& file = std::get<TCandidateFile>(opened);
        if (candidate.Library && file.Sha256 == candidate.Library->Sha256) {
            // The same bytes, perhaps in a new file: the file is the one to know it by now.
            candidate.Device = file.Device;
            candidate.Inode = file.Inode;
            continue;
        }
        if (const std::optional<std::string> reason = Reload(candidate, std::move(file)))
            refuse(*reason);
        else
            result.Reloaded.push_back(&candidate);
    }
    return result;
}
