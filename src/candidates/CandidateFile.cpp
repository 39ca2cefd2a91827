#include "candidates/CandidateFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "candidates/Sha256.h"
#include "text/Escape.h"

namespace {

// Far above any real candidate; a larger file is no library and is not copied.
constexpr std::uint64_t kLargestLibrary = std::uint64_t(1) << 30;

constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;

// A path as a shell command takes it, which shows as it is on a terminal.
std::string ShellPath(const std::string& Path)
{
    return ShellWord(Path);
}

std::string ModeText(mode_t Mode)
{
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(Mode & 07777));
    return text;
}

std::string UserName(uid_t User)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(User, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return found->pw_name;
    return std::to_string(User);
}

bool IsTrustedOwner(uid_t Owner)
{
    return Owner == ::getuid() || Owner == 0;
}

std::string Describe(const std::error_code& Error)
{
    return Error.message();
}

}  // namespace

std::optional<std::string> UntrustedFileReason(const std::string& RealPath, uid_t Owner, mode_t Mode)
{
    if (!IsTrustedOwner(Owner))
        return "belongs to user " + UserName(Owner) + ", not to you or root: copy it into a folder of your own";
    if (Mode & kWritableByOthers)
        return "can be written by others (mode " + ModeText(Mode) + "): chmod go-w " + ShellPath(RealPath);
    return std::nullopt;
}

std::optional<std::string> UntrustedFolderReason(const std::string& Folder)
{
    struct stat status {};
    if (::stat(Folder.c_str(), &status) != 0)
        return "the folder " + EscapeForTerminal(Folder) + " cannot be read: " + std::strerror(errno);
    if (!IsTrustedOwner(status.st_uid))
        return "the folder " + ShellPath(Folder) + " belongs to user " + UserName(status.st_uid) +
               ", not to you or root: use a folder of your own";
    if (status.st_mode & kWritableByOthers)
        return "the folder " + ShellPath(Folder) + " can be written by others (mode " + ModeText(status.st_mode) +
               "): chmod go-w " + ShellPath(Folder);
    // Above it, a folder others may write lets them rename what lies in it, unless it is sticky.
    for (std::filesystem::path above = std::filesystem::path(Folder).parent_path();; above = above.parent_path()) {
        if (::stat(above.c_str(), &status) != 0)
            return "the folder " + EscapeForTerminal(above.string()) + " cannot be read: " + std::strerror(errno);
        if ((status.st_mode & kWritableByOthers) && !(status.st_mode & S_ISVTX))
            return "the folder " + ShellPath(above.string()) +
                   " above it can be written by others and is not sticky (mode " + ModeText(status.st_mode) +
                   "): chmod go-w " + ShellPath(above.string());
        if (above == above.root_path() || above.empty())
            return std::nullopt;
    }
}

std::variant<TCandidateFile, std::string> OpenCandidateFile(const std::string& Path)
{
    // Non-blocking, so that a named pipe in a file's place cannot hold the program up; a
    // regular file reads the same either way.
    TFd file(::open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!file.IsOpen())
        return std::string("cannot be read: ") + std::strerror(errno);
    struct stat status {};
    if (::fstat(file.Get(), &status) != 0)
        return std::string("cannot be read: ") + std::strerror(errno);
    if (!S_ISREG(status.st_mode))
        return std::string("is not a file");

    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(Path, error);
    if (error)
        return "cannot be found: " + Describe(error);
    struct stat realStatus {};
    // The name may have been pointed at another file since it was opened: then neither is loaded.
    if (::stat(real.c_str(), &realStatus) != 0 || realStatus.st_dev != status.st_dev ||
        realStatus.st_ino != status.st_ino)
        return std::string("changed while it was opened");
    if (auto reason = UntrustedFileReason(real.string(), status.st_uid, status.st_mode))
        return *reason;
    if (auto reason = UntrustedFolderReason(real.parent_path().string()))
        return *reason;
    // The folder that holds the name itself, when the name is a link from elsewhere: whoever can
    // change that folder can point the name at another file.
    const std::filesystem::path named = std::filesystem::canonical(std::filesystem::path(Path).parent_path(), error);
    if (!error && named != real.parent_path())
        if (auto reason = UntrustedFolderReason(named.string()))
            return *reason;

    if (std::uint64_t(status.st_size) > kLargestLibrary)
        return std::string("is not a shared library (it is larger than 1 GB)");
    char magic[4] = {};
    if (::pread(file.Get(), magic, sizeof magic, 0) != ssize_t(sizeof magic) || std::memcmp(magic,
                                                                                            "\x7F"
                                                                                            "ELF",
                                                                                            4) != 0)
        return std::string("is not a shared library");

    TCandidateFile candidate;
    candidate.Path = Path;
    candidate.Device = std::uint64_t(status.st_dev);
    candidate.Inode = std::uint64_t(status.st_ino);
    // The copy: sealed memory that no one, this program included, can change once written.
    TFd copy(::memfd_create("scaledown-candidate", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    TSha256 hash;
    std::vector<char> buffer(1 << 16);
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(file.Get(), buffer.data(), buffer.size(), offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::string("cannot be read: ") + std::strerror(errno);
        if (got == 0)
            break;
        offset += got;
        if (std::uint64_t(offset) > kLargestLibrary)
            return std::string("is not a shared library (it is larger than 1 GB)");
        hash.Add(buffer.data(), std::size_t(got));
        for (ssize_t written = 0; copy.IsOpen() && written < got;) {
            const ssize_t wrote = ::write(copy.Get(), buffer.data() + written, std::size_t(got - written));
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0) {
                copy.Close();
                break;
            }
            written += wrote;
        }
    }
    candidate.Sha256 = hash.HexDigest();
    bool sealed = copy.IsOpen() &&
                  ::fcntl(copy.Get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
    if (sealed) {
        // A system may forbid running code from such memory; the file itself serves then.
        void* page = ::mmap(nullptr, 1, PROT_READ | PROT_EXEC, MAP_PRIVATE, copy.Get(), 0);
        sealed = page != MAP_FAILED;
        if (sealed)
            ::munmap(page, 1);
    }
    candidate.Code = sealed ? std::move(copy) : std::move(file);
    return candidate;
}
