#include "candidates/CandidateReload.h"

#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "candidates/CandidateFile.h"
#include "candidates/HostProcess.h"

namespace {

// The new library, loaded in a host of its own, or why it cannot be the candidate's.
struct TNewBuild {
    std::shared_ptr<const TCandidateFile> Library;
    std::shared_ptr<TCandidateHostProcess> Host;
    TCandidateHostProcess::TLoaded Facts;
};

std::variant<TNewBuild, std::string> LoadNewBuild(const TCandidate& Candidate, TCandidateFile File)
{
    TNewBuild build;
    build.Library = std::make_shared<const TCandidateFile>(std::move(File));
    try {
        build.Host = std::make_shared<TCandidateHostProcess>(Candidate.Name,
                                                             std::vector<const TCandidateFile*>{build.Library.get()});
    } catch (const Exception& error) {
        return error.Message();
    }
    auto loaded = build.Host->Load(0, Candidate.File, CandidateLoadOptions());
    if (const std::string* reason = std::get_if<std::string>(&loaded))
        return *reason;
    build.Facts = std::move(std::get<TCandidateHostProcess::TLoaded>(loaded));
    if (build.Facts.Name != Candidate.Name)
        return "gives the name " + build.Facts.Name + " now";
    return build;
}

void TakeNewBuild(TCandidate& Candidate, TNewBuild Build)
{
    // The old host ends here, with the last reference to it.
    Candidate.Description = Build.Facts.Description;
    Candidate.ScaleAddress = std::uintptr_t(Build.Facts.ScaleAddress);
    Candidate.Device = Build.Library->Device;
    Candidate.Inode = Build.Library->Inode;
    Candidate.Library = std::move(Build.Library);
    Candidate.Host = std::move(Build.Host);
    Candidate.Validated = false;
    Candidate.ValidationFailure.clear();
    Candidate.TimingFailure.clear();
}

// Withdrawn's file, taken with the checks of a first load under the name it had, in a record not
// yet listed.
std::variant<TCandidate, std::string> TakeAgain(const TWithdrawnCandidate& Withdrawn)
{
    // Checked before the file is opened: none of its code runs anywhere then.
    if (Candidates().size() >= kCandidateSlotCount)
        return TooManyCandidatesReason();
    if (const TCandidate* taken = FindCandidate(Withdrawn.Name))
        return "gives the name " + Withdrawn.Name + ", which the candidate " + taken->File + " already has";
    TCandidate candidate;
    candidate.Name = Withdrawn.Name;
    candidate.File = Withdrawn.File;
    std::error_code error;
    const std::string path = std::filesystem::absolute(candidate.File, error).string();
    if (error)
        return "cannot be found: " + error.message();
    auto opened = OpenCandidateFile(path);
    if (std::string* reason = std::get_if<std::string>(&opened))
        return std::move(*reason);
    auto build = LoadNewBuild(candidate, std::move(std::get<TCandidateFile>(opened)));
    if (std::string* reason = std::get_if<std::string>(&build))
        return std::move(*reason);
    TakeNewBuild(candidate, std::move(std::get<TNewBuild>(build)));
    return candidate;
}

// Tries the file of each candidate withdrawn before this reload; those taken go back on the list.
void TakeBackWithdrawn(const TBeforeReplace& BeforeReplace, TCandidateReload& Result)
{
    std::vector<TWithdrawnCandidate>& remembered = WithdrawnCandidates();
    for (auto entry = remembered.begin(); entry != remembered.end();) {
        auto taken = TakeAgain(*entry);
        std::optional<std::string> reason;
        if (std::string* refused = std::get_if<std::string>(&taken))
            reason = std::move(*refused);
        else if (const TCandidate& candidate = std::get<TCandidate>(taken);
                 BeforeReplace && candidate.Library->Sha256 != entry->Sha256)
            reason = BeforeReplace(candidate);
        TCandidate* listed = nullptr;
        if (!reason && !(listed = RegisterCandidate(std::move(std::get<TCandidate>(taken)))))
            reason = TooManyCandidatesReason();
        if (reason) {
            if (*reason != entry->Reason) {
                entry->Reason = *reason;
                Result.StillRefused.push_back({entry->File, *reason + "; " + entry->Name + " stays off the lists"});
            }
            Result.StillWithdrawn.push_back(*entry);
            ++entry;
            continue;
        }
        Result.Readmitted.push_back(listed);
        entry = remembered.erase(entry);
    }
}

}  // namespace

TCandidateReload ReloadChangedCandidates(const TBeforeReplace& BeforeReplace)
{
    TCandidateReload result;
    std::vector<std::pair<const TCandidate*, std::string>> withdrawn;
    for (const TCandidate& listed : Candidates()) {
        TCandidate& candidate = *FindCandidate(listed.Function);
        const auto withdraw = [&](const std::string& Reason) {
            result.Withdrawn.push_back({candidate.File, Reason + "; " + candidate.Name + " is taken off the lists"});
            withdrawn.emplace_back(&candidate, Reason);
        };
        std::error_code error;
        const std::string path = std::filesystem::absolute(candidate.File, error).string();
        if (error) {
            withdraw("cannot be found: " + error.message());
            continue;
        }
        auto opened = OpenCandidateFile(path);
        if (const std::string* reason = std::get_if<std::string>(&opened)) {
            withdraw(*reason);
            continue;
        }
        TCandidateFile& file = std::get<TCandidateFile>(opened);
        if (candidate.Library && file.Sha256 == candidate.Library->Sha256) {
            // The same bytes, perhaps in a new file: the file is the one to know it by now.
            candidate.Device = file.Device;
            candidate.Inode = file.Inode;
            continue;
        }
        auto build = LoadNewBuild(candidate, std::move(file));
        if (const std::string* reason = std::get_if<std::string>(&build)) {
            withdraw(*reason);
            continue;
        }
        if (BeforeReplace)
            if (const std::optional<std::string> reason = BeforeReplace(candidate)) {
                result.Kept.push_back({candidate.File, *reason + "; " + candidate.Name + " keeps the code it had"});
                continue;
            }
        TakeNewBuild(candidate, std::move(std::get<TNewBuild>(build)));
        result.Reloaded.push_back(&candidate);
    }
    // Before this reload's withdrawals are remembered: a file just refused is not tried twice.
    TakeBackWithdrawn(BeforeReplace, result);
    // Not while the loop walks the list.
    for (auto& [candidate, reason] : withdrawn) WithdrawCandidate(*candidate, std::move(reason));
    return result;
}
