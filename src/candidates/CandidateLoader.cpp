/*
 * Turns library files into registered candidates and starts the host processes that run them.
 * LoadCandidates takes the files the user named, then the folder's, and passes each to
 * LoadCandidate, which checks the file, has a new host load it and registers what the host
 * reports. Nothing is registered until every check has passed, so a refusal leaves the candidate
 * list as it was. Later calls get their host from RunningHost, which replaces an ended one through
 * StartHost, loading from the library kept in the record rather than opening the path again.
 * Loading reports failure as a returned refusal, restarting as a raised ECandidateFault.
 */
#include "candidates/CandidateLoader.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "candidates/CandidateFile.h"
#include "candidates/CandidateSandbox.h"
#include "candidates/HostProcess.h"
#include "scaledown/Registry.h"
#include "text/Escape.h"

namespace {

constexpr const char* kFolderInDataHome = "scaledown-benchmark/candidates";

// True only for registry entries that are not candidates. A name held by another candidate gives
// false here, so that LoadCandidate can refuse it with a reason that names the other file.
bool IsOwnImplementation(std::string_view Name)
{
    const auto entry = FindScaleDownEntry(Name);
    return entry && !entry->IsCandidate();
}

}  // namespace

// Constructors and the entry function may crash or hang; they do so in the host, which is then
// refused with its reason. Loading takes at most this long, whatever the time limit.
THostCallOptions CandidateLoadOptions()
{
    THostCallOptions options;
    // The smaller of the two wins: a time limit of 3 seconds stays 3, one of 60 seconds becomes
    // 10.
    options.TimeLimit = std::min<std::chrono::milliseconds>(CandidateTimeLimit(), std::chrono::seconds(10));
    return options;
}

// The reason may carry outside text too: the dynamic loader's (which names the libraries a file
// asks for, as the file spells them) or another candidate's file name.
std::string TCandidateRefusal::Line() const
{
    if (IsFolder)
        return "candidates folder " + EscapeForTerminal(File) + " " + EscapeForTerminal(Reason);
    return "candidate " + EscapeForTerminal(File) + " refused: " + EscapeForTerminal(Reason);
}

std::filesystem::path CandidatesFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is passed over like an unset or empty one, since it would make the
    // folder depend on the current directory. With /data the result is
    // /data/scaledown-benchmark/candidates.
    if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute())
        return std::filesystem::path(dataHome) / kFolderInDataHome;
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home) / ".local/share" / kFolderInDataHome;
    // The empty path means there is no folder to search; LoadCandidates stops after the named
    // files when it gets one.
    return {};
}

bool IsValidCandidateName(std::string_view Name)
{
    if (Name.empty() || Name.size() > SCALEDOWN_CANDIDATE_NAME_MAX)
        return false;
    // The ranges are spelled out because std::isalnum depends on the locale and is undefined for
    // negative char values.
    return std::all_of(Name.begin(), Name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::optional<TCandidateRefusal> LoadCandidate(const std::string& File)
{
    const auto refuse = [&](std::string Reason) { return TCandidateRefusal{File, std::move(Reason)}; };

    std::error_code error;
    // Not normalised: "link/../x.so" is the file the kernel finds through the link, as the
    // user's shell would open it.
    const std::string path = std::filesystem::absolute(File, error).string();
    if (error)
        return refuse("cannot be found: " + error.message());
    struct stat status {};
    // stat follows symbolic links, so a link and its target give the same device and inode and
    // count as one file below.
    if (::stat(path.c_str(), &status) != 0)
        return refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return refuse("is not a file");
    // A file already on the list is a success, not a refusal. This comes before the slot check, so
    // naming a loaded file again is accepted even when all slots are taken.
    for (const TCandidate& loaded : Candidates())
        if (loaded.Device == std::uint64_t(status.st_dev) && loaded.Inode == std::uint64_t(status.st_ino))
            return std::nullopt;
    // Refused before it is opened: none of its code runs anywhere.
    if (Candidates().size() >= kCandidateSlotCount)
        return refuse(TooManyCandidatesReason());

    auto opened = OpenCandidateFile(path);
    if (const std::string* reason = std::get_if<std::string>(&opened))
        return refuse(*reason);
    auto library = std::make_shared<const TCandidateFile>(std::move(std::get<TCandidateFile>(opened)));

    std::shared_ptr<TCandidateHostProcess> host;
    try {
        // The host is given a plain pointer, so the library is declared before it and outlives it
        // on every early return. TCandidate declares Library before Host for the same order.
        host = std::make_shared<TCandidateHostProcess>(File, std::vector<const TCandidateFile*>{library.get()});
    } catch (const Exception& error) {
        return refuse(error.Message());
    }
    // 0 is the index of the only library in the list this host was started with.
    const auto loaded = host->Load(0, File, CandidateLoadOptions());
    if (const std::string* reason = std::get_if<std::string>(&loaded))
        return refuse(*reason);
    const auto& facts = std::get<TCandidateHostProcess::TLoaded>(loaded);
    if (IsOwnImplementation(facts.Name))
        return refuse("gives the name " + facts.Name + ", which is one of this program's own implementations");
    if (const TCandidate* taken = FindCandidate(facts.Name))
        return refuse("gives the name " + facts.Name + ", which the candidate " + EscapeForTerminal(taken->File) +
                      " already has");

    // Until now the host was labelled with the file, since the name is known only after loading.
    host->SetLabel(facts.Name);
    TCandidate candidate;
    candidate.Name = facts.Name;
    candidate.Description = facts.Description;
    candidate.File = File;
    candidate.ScaleAddress = std::uintptr_t(facts.ScaleAddress);
    candidate.Device = std::uint64_t(status.st_dev);
    candidate.Inode = std::uint64_t(status.st_ino);
    candidate.Library = std::move(library);
    candidate.Host = std::move(host);
    if (!RegisterCandidate(std::move(candidate)))
        return refuse(TooManyCandidatesReason());
    return std::nullopt;
}

TCandidateHostProcess& RunningHost(TCandidate& Candidate)
{
    // An ended host is replaced only once StartHost has returned. If that raises, the record keeps
    // the ended host and the next call tries again.
    if (Candidate.Host && !Candidate.Host->HasEnded())
        return *Candidate.Host;
    Candidate.Host = StartHost(Candidate);
    return *Candidate.Host;
}

std::shared_ptr<TCandidateHostProcess> StartHost(const TCandidate& Candidate)
{
    if (!Candidate.Library)
        throw ECandidateFault("not run: its library is not at hand");
    auto host = std::make_shared<TCandidateHostProcess>(Candidate.Name,
                                                        std::vector<const TCandidateFile*>{Candidate.Library.get()});
    const auto loaded = host->Load(0, Candidate.File, CandidateLoadOptions());
    if (const std::string* reason = std::get_if<std::string>(&loaded))
        throw ECandidateFault("not run: its library did not load again: " + *reason);
    // The record, its trampoline and its results are tied to the name, so a library that answers
    // with a different one must not run under it.
    if (std::get<TCandidateHostProcess::TLoaded>(loaded).Name != Candidate.Name)
        throw ECandidateFault("not run: its library gave another name when it was loaded again");
    return host;
}

std::vector<TCandidateRefusal> LoadCandidates(const std::vector<std::string>& Files,
                                              const std::filesystem::path& Folder)
{
    std::vector<TCandidateRefusal> refusals;
    const auto load = [&](const std::string& File) {
        if (auto refusal = LoadCandidate(File))
            refusals.push_back(std::move(*refusal));
    };
    // Named files go first, so when a file in the folder gives the same name as one of them, the
    // folder's file is the one refused.
    for (const std::string& file : Files) load(file);

    if (Folder.empty())
        return refusals;
    std::error_code error;
    // A folder that does not exist is normal and gives no refusal.
    if (!std::filesystem::is_directory(Folder, error))
        return refusals;
    // Whoever can write the folder can put a library of their own into it.
    const std::filesystem::path real = std::filesystem::canonical(Folder, error);
    if (error) {
        refusals.push_back({Folder.string(), "cannot be read: " + error.message(), true});
        return refusals;
    }
    // The check is made on the resolved path, while the refusal shows the folder as it was given.
    if (const auto reason = UntrustedFolderReason(real.string())) {
        refusals.push_back({Folder.string(), "is not used: " + *reason, true});
        return refusals;
    }
    std::vector<std::filesystem::path> found;
    // A failed increment also makes the iterator equal to end, so the error has to be looked at
    // after the loop. Only the last extension counts: "a.so" is taken, "a.so.1" is not.
    for (std::filesystem::directory_iterator it(Folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".so")
            found.push_back(it->path());
    if (error) {
        refusals.push_back({Folder.string(), "cannot be read: " + error.message(), true});
        return refusals;
    }
    // Directory order is unspecified. Sorting fixes the list order, and with it which of two files
    // giving the same name is kept and which files get the last free slots.
    std::sort(found.begin(), found.end());
    for (const auto& path : found) load(path.string());
    return refusals;
}
