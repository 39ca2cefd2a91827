#include "candidates/CandidateLoader.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "candidates/CandidateSandbox.h"
#include "process/ChildProcess.h"
#include "scaledown/Registry.h"
#include "text/Escape.h"

namespace {

constexpr const char* kFolderInDataHome = "scaledown-benchmark/candidates";

// A name or description as it may be shown in one line: printable ASCII, cut short.
std::string Printable(std::string_view Text, std::size_t Limit)
{
    std::string shown;
    for (const char c : Text.substr(0, Limit)) shown += (c >= 0x20 && c < 0x7F) ? c : '?';
    if (Text.size() > Limit)
        shown += "...";
    return shown;
}

bool IsElfFile(const std::string& Path)
{
    std::ifstream file(Path, std::ios::binary);
    char magic[4] = {};
    file.read(magic, sizeof magic);
    return file.gcount() == 4 && std::memcmp(magic,
                                             "\x7F"
                                             "ELF",
                                             4) == 0;
}

// dlerror() starts with the path when it has one; the refusal names the file already.
std::string LoaderError(const std::string& Path)
{
    const char* error = ::dlerror();
    std::string text = error ? error : "unknown error";
    if (text.rfind(Path + ": ", 0) == 0)
        text.erase(0, Path.size() + 2);
    return text;
}

bool IsOwnImplementation(std::string_view Name)
{
    const auto entry = FindScaleDownEntry(Name);
    return entry && !entry->IsCandidate();
}

// Constructors and the entry function run in the program the moment a library is loaded. They
// run first in a child process, so that a library that crashes or hangs there is refused with
// its reason instead of taking the program, and every other candidate, with it. Returns the
// reason, or nothing when the child got through. Raises Exception when no child can be started
// or waited for.
std::optional<std::string> ProbeInChild(const std::string& Path)
{
    const auto limit = std::min<std::chrono::milliseconds>(CandidateTimeLimit(), std::chrono::seconds(10));
    const TDeadline deadline = std::chrono::steady_clock::now() + limit;
    TPipe channel = MakePipe();
    const int childEnd = channel.Write.Get();
    TChildSetup setup;
    setup.Fds.push_back({std::move(channel.Write)});
    setup.Limits = {{RLIMIT_CORE, 0}};
    // A fault ends the child as the kernel has it, whatever handler the program installed (a
    // sanitizer's would turn it into an abort).
    setup.DefaultSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
    TChildProcess child = TChildProcess::Fork(std::move(setup), [&] {
        if (void* handle = ::dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL))
            if (const auto entry = reinterpret_cast<scaledown_candidate_entry_function>(
                    ::dlsym(handle, SCALEDOWN_CANDIDATE_ENTRY_NAME)))
                entry();
        const char done = 'D';
        const ssize_t ignored = ::write(childEnd, &done, 1);
        (void)ignored;
        return 0;
    });
    bool finished = false;
    const bool inTime = ReadFromChild({{channel.Read.Get(),
                                        [&](std::string_view Data) {
                                            finished = Data.find('D') != std::string_view::npos;
                                            return !finished;
                                        }}},
                                      deadline);
    const TChildEnd end = child.Wait(inTime ? deadline : std::chrono::steady_clock::now());
    if (finished)
        return std::nullopt;
    if (!inTime || end.How == EChildEnd::TimedOut)
        return "did not finish loading within " + FormatSeconds(limit);
    if (end.How == EChildEnd::Signaled)
        return "crashed with " + SignalName(end.Signal) + " while loading";
    return "ended the process while loading (exit status " + std::to_string(end.ExitStatus) + ")";
}

}  // namespace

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
    if (dataHome && *dataHome && std::filesystem::path(dataHome).is_absolute())
        return std::filesystem::path(dataHome) / kFolderInDataHome;
    const char* home = std::getenv("HOME");
    if (home && *home)
        return std::filesystem::path(home) / ".local/share" / kFolderInDataHome;
    return {};
}

bool IsValidCandidateName(std::string_view Name)
{
    if (Name.empty() || Name.size() > SCALEDOWN_CANDIDATE_NAME_MAX)
        return false;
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
    if (::stat(path.c_str(), &status) != 0)
        return refuse(std::string("cannot be read: ") + std::strerror(errno));
    if (!S_ISREG(status.st_mode))
        return refuse("is not a file");
    for (const TCandidate& loaded : Candidates())
        if (loaded.Device == std::uint64_t(status.st_dev) && loaded.Inode == std::uint64_t(status.st_ino))
            return std::nullopt;
    if (!IsElfFile(path))
        return refuse("is not a shared library");

    std::optional<std::string> probed;
    try {
        probed = ProbeInChild(path);
    } catch (const Exception&) {
        // No child to try it in: the library is loaded here without the trial.
    }
    if (probed)
        return refuse(*probed);
    // The path holds a slash, so the loader opens exactly this file.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return refuse("cannot be loaded: " + LoaderError(path));
    // A refused library is closed again; one that is taken stays loaded for the process's life.
    const auto refuseAndClose = [&](std::string Reason) {
        ::dlclose(handle);
        return refuse(std::move(Reason));
    };

    const auto entry =
        reinterpret_cast<scaledown_candidate_entry_function>(::dlsym(handle, SCALEDOWN_CANDIDATE_ENTRY_NAME));
    if (!entry)
        return refuseAndClose("has no function " SCALEDOWN_CANDIDATE_ENTRY_NAME);
    const scaledown_candidate* descriptor = entry();
    if (!descriptor)
        return refuseAndClose(SCALEDOWN_CANDIDATE_ENTRY_NAME " returned no descriptor");
    if (descriptor->interface_version != SCALEDOWN_CANDIDATE_INTERFACE_VERSION)
        return refuseAndClose("is made for interface version " + std::to_string(descriptor->interface_version) +
                              "; this program takes version " + std::to_string(SCALEDOWN_CANDIDATE_INTERFACE_VERSION));
    if (!descriptor->name)
        return refuseAndClose("gives no name");
    const std::string shownName = Printable(descriptor->name, SCALEDOWN_CANDIDATE_NAME_MAX);
    if (!IsValidCandidateName(descriptor->name))
        return refuseAndClose("gives the name '" + shownName + "'; a name is 1 to 63 letters, digits or _");
    const std::string name = descriptor->name;
    if (IsOwnImplementation(name))
        return refuseAndClose("gives the name " + name + ", which is one of this program's own implementations");
    if (const TCandidate* taken = FindCandidate(name))
        return refuseAndClose("gives the name " + name + ", which the candidate " + taken->File + " already has");
    if (!descriptor->scale)
        return refuseAndClose("gives no scale function");

    TCandidate candidate;
    candidate.Name = name;
    // One line: the description ends at the first line break.
    if (descriptor->description) {
        const std::string_view description = descriptor->description;
        candidate.Description = Printable(description.substr(0, description.find_first_of("\r\n")), 200);
    }
    candidate.File = File;
    candidate.Scale = descriptor->scale;
    candidate.Device = std::uint64_t(status.st_dev);
    candidate.Inode = std::uint64_t(status.st_ino);
    if (!RegisterCandidate(std::move(candidate)))
        return refuseAndClose("cannot be loaded: at most " + std::to_string(kCandidateSlotCount) +
                              " candidates can be loaded at once");
    return std::nullopt;
}

std::vector<TCandidateRefusal> LoadCandidates(const std::vector<std::string>& Files,
                                              const std::filesystem::path& Folder)
{
    std::vector<TCandidateRefusal> refusals;
    const auto load = [&](const std::string& File) {
        if (auto refusal = LoadCandidate(File))
            refusals.push_back(std::move(*refusal));
    };
    for (const std::string& file : Files) load(file);

    if (Folder.empty())
        return refusals;
    std::error_code error;
    if (!std::filesystem::is_directory(Folder, error))
        return refusals;
    std::vector<std::filesystem::path> found;
    for (std::filesystem::directory_iterator it(Folder, error), end; !error && it != end; it.increment(error))
        if (it->path().extension() == ".so")
            found.push_back(it->path());
    if (error) {
        refusals.push_back({Folder.string(), "cannot be read: " + error.message(), true});
        return refusals;
    }
    std::sort(found.begin(), found.end());
    for (const auto& path : found) load(path.string());
    return refusals;
}
