#include "fileio/FileWriter.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Exception.h"

namespace fileio {

namespace {

// The kernel's own limit on symbolic links followed in one lookup.
constexpr int kMaxLinkHops = 40;

// Short on purpose: a temporary name built from the target's name would fail with "File name
// too long" for targets whose own name is close to the 255-byte limit.
constexpr const char* kTemporaryName = ".scaledown-XXXXXX";

class TFailure {
public:
    TFailure(const std::string& Prefix, const std::string& Path) : head_(Prefix + " \"" + Path + "\": ") {}

    [[noreturn]] void File(int Error) const { throw EInOutError(head_ + std::strerror(Error)); }
    [[noreturn]] void Folder(const std::string& Folder, int Error) const
    {
        throw EInOutError(head_ + "folder \"" + Folder + "\": " + std::strerror(Error));
    }

private:
    std::string head_;
};

std::string FolderOf(const std::string& Path)
{
    const std::size_t slash = Path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return Path.substr(0, slash);
}

std::string NameOf(const std::string& Path)
{
    const std::size_t slash = Path.find_last_of('/');
    return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

enum class TTargetKind {
    NewFile,        // nothing there yet: created through a temporary file
    RegularFile,    // replaced through a temporary file, or rewritten in place
    Stream,         // device, FIFO, socket or a descriptor link: opened and written in place
    OwnDescriptor,  // a descriptor link of this process: written through that descriptor
};

struct TTarget {
    TTargetKind Kind;
    std::string Path;     // what is created, replaced or opened
    int Descriptor = -1;  // for OwnDescriptor
};

bool IsOnProcFs(const std::string& Folder)
{
    struct statfs info {};
    return ::statfs(Folder.c_str(), &info) == 0 && info.f_type == PROC_SUPER_MAGIC;
}

// The descriptor a link in this process's own descriptor folder stands for, if it is open for
// writing; -1 otherwise.
int OwnWritableDescriptor(const std::string& LinkFolder, const std::string& LinkPath)
{
    struct stat folder {};
    struct stat own {};
    if (::stat(LinkFolder.c_str(), &folder) != 0 || ::stat("/proc/self/fd", &own) != 0 || folder.st_dev != own.st_dev ||
        folder.st_ino != own.st_ino)
        return -1;
    const std::string name = NameOf(LinkPath);
    if (name.empty() || name.size() > 9 || name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int fd = std::atoi(name.c_str());
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return -1;
    return fd;
}

std::string ReadLink(const std::string& Path, const TFailure& Fail)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(Path.c_str(), text.data(), text.size());
        if (length < 0)
            Fail.File(errno);
        if (std::size_t(length) < text.size()) {
            text.resize(std::size_t(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// What Path is, following symbolic links one by one so that a dangling one leads to the file
// it would create.
TTarget Resolve(const std::string& Path, const TFailure& Fail)
{
    if (Path.empty())
        Fail.File(ENOENT);
    std::string current = Path;
    for (int hop = 0;; ++hop) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) {
            const int error = errno;
            if (error != ENOENT && error != ENOTDIR)
                Fail.File(error);
            const std::string folder = FolderOf(current);
            struct stat folderInfo {};
            if (::stat(folder.c_str(), &folderInfo) != 0)
                Fail.Folder(folder, errno);
            if (!S_ISDIR(folderInfo.st_mode))
                Fail.Folder(folder, ENOTDIR);
            if (error == ENOTDIR)
                Fail.File(error);
            return {TTargetKind::NewFile, current};
        }
        if (S_ISLNK(info.st_mode)) {
            if (hop >= kMaxLinkHops)
                Fail.File(ELOOP);
            const std::string folder = FolderOf(current);
            // A descriptor link names an open file, not a path: its text ("pipe:[12345]", a
            // file since renamed or deleted) cannot be followed by name.
            if (IsOnProcFs(folder)) {
                const int fd = OwnWritableDescriptor(folder, current);
                if (fd >= 0)
                    return {TTargetKind::OwnDescriptor, current, fd};
                return {TTargetKind::Stream, current};
            }
            const std::string text = ReadLink(current, Fail);
            current = !text.empty() && text.front() == '/' ? text : folder + "/" + text;
            continue;
        }
        if (S_ISDIR(info.st_mode))
            Fail.File(EISDIR);
        if (S_ISREG(info.st_mode))
            return {TTargetKind::RegularFile, current};
        return {TTargetKind::Stream, current};
    }
}

// Writes every byte, going on after short writes and interrupted calls; 0 or the errno.
int WriteAll(int Fd, std::string_view Bytes)
{
    const char* data = Bytes.data();
    std::size_t left = Bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(Fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        data += written;
        left -= std::size_t(written);
    }
    return 0;
}

// A descriptor closed on every way out; Close() reports what a delayed write shows only there.
class TDescriptor {
public:
    explicit TDescriptor(int Fd = -1) : fd_(Fd) {}
    ~TDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

// Devices, pipes and terminals cannot be flushed to a disk; only a real failure counts.
bool Flush(int Fd)
{
    if (::fsync(Fd) == 0)
        return true;
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

// Rewrites Fd's file from its start, then cuts it to the new length (a regular file), or writes
// into it (anything else).
void WriteInPlace(int Fd, std::string_view Bytes, const TFailure& Fail)
{
    struct stat info {};
    if (::fstat(Fd, &info) != 0)
        Fail.File(errno);
    // The room the new bytes need is claimed before the first old byte is overwritten: a disk
    // too full for them then refuses the save with the file as it was, not half rewritten. A
    // file system that cannot reserve room is written without.
    // The file-size limit likewise.
    if (S_ISREG(info.st_mode) && !Bytes.empty()) {
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && Bytes.size() > limit.rlim_cur)
            Fail.File(EFBIG);
        if (::fallocate(Fd, FALLOC_FL_KEEP_SIZE, 0, off_t(Bytes.size())) != 0 && errno != EOPNOTSUPP &&
            errno != ENOSYS && errno != EINVAL)
            Fail.File(errno);
    }
    if (S_ISREG(info.st_mode) && ::lseek(Fd, 0, SEEK_SET) != 0)
        Fail.File(errno);
    if (const int error = WriteAll(Fd, Bytes))
        Fail.File(error);
    if (S_ISREG(info.st_mode) && ::ftruncate(Fd, off_t(Bytes.size())) != 0)
        Fail.File(errno);
    if (!Flush(Fd))
        Fail.File(errno);
}

void SaveInPlace(const std::string& Path, int OpenFd, std::string_view Bytes, const TFailure& Fail)
{
    TDescriptor fd(OpenFd >= 0 ? OpenFd : ::open(Path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (fd.Get() < 0)
        Fail.File(errno);
    WriteInPlace(fd.Get(), Bytes, Fail);
    if (!fd.Close())
        Fail.File(errno);
}

// The shell's descriptor as it is: its offset and its append mode decide where the bytes go.
void SaveThroughDescriptor(int Fd, std::string_view Bytes, const TFailure& Fail)
{
    TDescriptor copy(::fcntl(Fd, F_DUPFD_CLOEXEC, 0));
    if (copy.Get() < 0)
        Fail.File(errno);
    if (const int error = WriteAll(copy.Get(), Bytes))
        Fail.File(error);
    if (!Flush(copy.Get()))
        Fail.File(errno);
    if (!copy.Close())
        Fail.File(errno);
}

// Holds SIGINT, SIGTERM and SIGHUP while a temporary file exists: a signal that arrives is
// noted, and once the file is gone the old handling is put back and the signal raised again.
// A handler, not a blocked mask, because another thread of the process could take the signal.
volatile std::sig_atomic_t gHeldSignal = 0;

extern "C" void NoteSignal(int Signal)
{
    gHeldSignal = Signal;
}

class TSignalHold {
public:
    TSignalHold()
    {
        gHeldSignal = 0;
        struct sigaction note {};
        note.sa_handler = NoteSignal;
        sigemptyset(&note.sa_mask);
        note.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kCount; ++i) {
            installed_[i] = false;
            if (::sigaction(kSignals[i], nullptr, &old_[i]) != 0 || old_[i].sa_handler == SIG_IGN)
                continue;  // an ignored signal stays ignored
            installed_[i] = ::sigaction(kSignals[i], &note, nullptr) == 0;
        }
    }
    ~TSignalHold()
    {
        for (std::size_t i = 0; i < kCount; ++i)
            if (installed_[i])
                ::sigaction(kSignals[i], &old_[i], nullptr);
        if (const int signal = gHeldSignal) {
            gHeldSignal = 0;
            ::raise(signal);
        }
    }
    TSignalHold(const TSignalHold&) = delete;
    TSignalHold& operator=(const TSignalHold&) = delete;

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr std::size_t kCount = sizeof kSignals / sizeof kSignals[0];
    struct sigaction old_[kCount] {};
    bool installed_[kCount]{};
};

// A temporary file in a folder, removed unless Commit has renamed it over its target.
class TTemporaryFile {
public:
    explicit TTemporaryFile(const std::string& Folder) : path_(Folder + "/" + kTemporaryName) {}
    ~TTemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (created_)
            ::unlink(path_.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // 0, or the errno of mkstemp.
    int Create()
    {
        fd_ = ::mkostemp(path_.data(), O_CLOEXEC);
        if (fd_ < 0)
            return errno;
        created_ = true;
        return 0;
    }
    int Fd() const { return fd_; }

    // Writes, flushes to the disk and closes; 0 or the errno. Flushed before the rename, so
    // that a crash cannot leave an empty file where a full one was.
    int Fill(std::string_view Bytes)
    {
        if (const int error = WriteAll(fd_, Bytes))
            return error;
        if (::fsync(fd_) != 0)
            return errno;
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }
    // 0, or the errno of rename.
    int Commit(const std::string& Target)
    {
        if (::rename(path_.c_str(), Target.c_str()) != 0)
            return errno;
        created_ = false;
        return 0;
    }

private:
    std::string path_;
    int fd_ = -1;
    bool created_ = false;
};

// The mode a file created now would get: what open(0666) leaves after the umask. The kernel
// tells the umask in /proc; umask() can only read it by setting it, which for a moment would
// give a file another thread creates the wrong mode, so it is only the fallback.
mode_t NewFileMode()
{
    if (FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned mask = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status)) found = std::sscanf(line, "Umask: %o", &mask) == 1;
        std::fclose(status);
        if (found)
            return 0666 & ~mode_t(mask);
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Makes a rename durable; the file is already in place, so a failure here is no failed save.
void FlushFolder(const std::string& Folder)
{
    const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Gives the temporary file its mode and bytes, renames it over Target and makes the rename
// durable. Returns 0, or the rename's errno (the target untouched, the temporary file still
// there for its owner to remove).
int CommitWithMode(TTemporaryFile& Temporary, mode_t Mode, const std::string& Target, std::string_view Bytes,
                   const TFailure& Fail)
{
    if (::fchmod(Temporary.Fd(), Mode) != 0)
        Fail.File(errno);
    if (const int error = Temporary.Fill(Bytes))
        Fail.File(error);
    if (const int error = Temporary.Commit(Target))
        return error;
    FlushFolder(FolderOf(Target));
    return 0;
}

void CreateNewFile(const std::string& Target, std::string_view Bytes, const TFailure& Fail)
{
    const std::string folder = FolderOf(Target);
    TSignalHold hold;
    TTemporaryFile temporary(folder);
    if (const int error = temporary.Create())
        Fail.Folder(folder, error);
    if (const int error = CommitWithMode(temporary, NewFileMode(), Target, Bytes, Fail))
        Fail.File(error);
}

void ReplaceRegularFile(const std::string& Target, std::string_view Bytes, const TFailure& Fail)
{
    // Opened first, as a shell redirect opens it: a file the user may not write is refused
    // here, although renaming over it would need only the folder's rights.
    TDescriptor existing(::open(Target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC));
    if (existing.Get() < 0)
        Fail.File(errno);
    struct stat old {};
    if (::fstat(existing.Get(), &old) != 0)
        Fail.File(errno);

    // A rename would split a hard-linked file from its other names.
    bool inPlace = old.st_nlink > 1;
    if (!inPlace) {
        const std::string folder = FolderOf(Target);
        TSignalHold hold;
        TTemporaryFile temporary(folder);
        const int created = temporary.Create();
        if (created == EACCES || created == EPERM) {
            inPlace = true;  // a writable file in a folder the user may not write
        } else if (created != 0) {
            Fail.Folder(folder, created);
        } else {
            struct stat fresh {};
            if (::fstat(temporary.Fd(), &fresh) != 0)
                Fail.File(errno);
            // Only the owner's and a privileged user's rename keeps the owner; anyone else
            // would take the file over, so the file is rewritten in place instead.
            if ((fresh.st_uid != old.st_uid || fresh.st_gid != old.st_gid) &&
                ::fchown(temporary.Fd(), old.st_uid, old.st_gid) != 0) {
                inPlace = true;
            } else {
                const int error = CommitWithMode(temporary, old.st_mode & 07777, Target, Bytes, Fail);
                if (error == 0)
                    return;
                // A file mounted over its name (one file bound into a container, say) cannot be
                // renamed over; a shell redirect would write into it, and so does this.
                if (error != EBUSY)
                    Fail.File(error);
                inPlace = true;
            }
        }
    }
    WriteInPlace(existing.Get(), Bytes, Fail);
    if (!existing.Close())
        Fail.File(errno);
}

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, which would end the program with
// a temporary file left behind or a file half rewritten; ignored while a save runs, the write
// fails with EFBIG instead and the save reports it like any other failure.
class TFileSizeLimitAsError {
public:
    TFileSizeLimitAsError()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        installed_ = ::sigaction(SIGXFSZ, &ignore, &old_) == 0;
    }
    ~TFileSizeLimitAsError()
    {
        if (installed_)
            ::sigaction(SIGXFSZ, &old_, nullptr);
    }
    TFileSizeLimitAsError(const TFileSizeLimitAsError&) = delete;
    TFileSizeLimitAsError& operator=(const TFileSizeLimitAsError&) = delete;

private:
    struct sigaction old_ {};
    bool installed_ = false;
};

}  // namespace

void SaveFile(const std::string& Path, std::string_view Bytes, const std::string& FailurePrefix)
{
    const TFailure fail(FailurePrefix, Path);
    const TFileSizeLimitAsError fileSizeLimit;
    const TTarget target = Resolve(Path, fail);
    switch (target.Kind) {
        case TTargetKind::NewFile:
            CreateNewFile(target.Path, Bytes, fail);
            return;
        case TTargetKind::RegularFile:
            ReplaceRegularFile(target.Path, Bytes, fail);
            return;
        case TTargetKind::Stream:
            SaveInPlace(target.Path, -1, Bytes, fail);
            return;
        case TTargetKind::OwnDescriptor:
            SaveThroughDescriptor(target.Descriptor, Bytes, fail);
            return;
    }
}

void CheckSaveTarget(const std::string& Path, const std::string& FailurePrefix)
{
    const TFailure fail(FailurePrefix, Path);
    const TTarget target = Resolve(Path, fail);
    switch (target.Kind) {
        case TTargetKind::NewFile: {
            const std::string folder = FolderOf(target.Path);
            if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0)
                fail.Folder(folder, errno);
            return;
        }
        case TTargetKind::RegularFile:
        case TTargetKind::Stream:
            if (::faccessat(AT_FDCWD, target.Path.c_str(), W_OK, AT_EACCESS) != 0)
                fail.File(errno);
            return;
        case TTargetKind::OwnDescriptor:
            return;
    }
}

}  // namespace fileio
