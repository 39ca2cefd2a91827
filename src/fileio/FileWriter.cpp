#include "fileio/FileWriter.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fileio/Descriptor.h"
#include "fileio/PathWalk.h"
#include "fileio/Temporaries.h"

namespace fileio {

int WriteAll(int Fd, const char* Data, std::size_t Size)
{
    while (Size > 0) {
        const ssize_t written = ::write(Fd, Data, Size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (written == 0)
            return EIO;
        Data += written;
        Size -= std::size_t(written);
    }
    return 0;
}

namespace {

// How often a save starts over when its target changed kind between being found and being
// opened (a file swapped for a link, say); the link is then judged like any other.
constexpr int kMaxAttempts = 4;

// Devices, pipes and terminals cannot be flushed to a disk; only a real failure counts.
bool Flush(int Fd)
{
    if (::fsync(Fd) == 0)
        return true;
    return errno == EINVAL || errno == EROFS || errno == ENOTSUP;
}

// Holds SIGINT, SIGTERM and SIGHUP while a file is being written: a signal that arrives is
// noted, and once the save has ended the old handling is put back and the signal raised again,
// or kept for the caller to raise once it has reported the save. A handler, not a blocked mask,
// because another thread of the process could take the signal.
volatile std::sig_atomic_t gHeldSignal = 0;
std::atomic<bool> gKeepForCaller{false};
std::atomic<int> gKeptSignal{0};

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
            int none = 0;
            if (gKeepForCaller)
                gKeptSignal.compare_exchange_strong(none, signal);  // the first one counts
            else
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

// A write past the file-size limit (ulimit -f) raises SIGXFSZ, which would end the program with
// a file half rewritten; ignored while a save runs, the write fails with EFBIG instead and the
// save reports it like any other failure.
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
void FlushFolder(const TTarget& Target)
{
    const int fd = ::openat(Target.Folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Whether the file system plainly lacks the room that rewriting Info's file with Size bytes
// needs beyond the blocks it holds. Only a way to refuse early: quotas, reserved blocks and other
// writers can still make the write fail, which the copy of the old bytes is there for.
bool RoomIsShort(int Fd, const struct stat& Info, std::size_t Size)
{
    struct statvfs room {};
    if (::fstatvfs(Fd, &room) != 0)
        return false;
    const unsigned long long block = room.f_frsize ? room.f_frsize : room.f_bsize;
    if (block == 0)
        return false;
    const unsigned long long wanted = (Size + block - 1) / block * block;
    const unsigned long long held = (unsigned long long)Info.st_blocks * 512;
    if (wanted <= held)
        return false;
    const unsigned long long growth = wanted - held;
    // Root may use the blocks reserved for it; anyone else only what is available.
    const unsigned long long free = (::geteuid() == 0 ? room.f_bfree : room.f_bavail) * block;
    // A margin for the file system's own bookkeeping (block maps) of the new blocks.
    return free < growth + growth / 64 + 4 * block;
}

// A full copy of a file's old bytes, kept while the file is rewritten in place.
class TOldContent {
public:
    // Copies Size bytes of Source beside the file (in Target's folder) or, where that folder is
    // not writable or has no room, in the user's cache folder. "" when the copy is taken, else
    // why it could not be.
    std::string Take(int Source, off_t Size, const TTarget& Target)
    {
        const int beside = TakeIn(Target.Folder.Get(), Source, Size);
        if (beside == 0) {
            where_ = Target.FolderText;
            return "";
        }
        std::string cacheText;
        int cacheError = 0;
        cacheFolder_ = OpenCacheFolder(cacheText, cacheError);
        if (cacheFolder_.Valid()) {
            cacheError = TakeIn(cacheFolder_.Get(), Source, Size);
            if (cacheError == 0) {
                where_ = cacheText;
                return "";
            }
        }
        return std::string("beside it: ") + std::strerror(beside) + "; in \"" + cacheText +
               "\": " + std::strerror(cacheError);
    }

    int Fd() const { return copy_->Fd(); }

    // Keeps the copy under a name of its own; where, or "" when it could not be named.
    std::string Keep()
    {
        const std::string name = copy_->Keep();
        return name.empty() ? "" : where_ + "/" + name;
    }

private:
    int TakeIn(int Folder, int Source, off_t Size)
    {
        copy_ = std::make_unique<TTemporaryFile>();
        int error = copy_->Create(Folder);
        if (error == 0)
            error = CopyBytes(Source, copy_->Fd(), Size);
        if (error != 0)
            copy_.reset();
        return error;
    }

    TDescriptor cacheFolder_;  // before the copy, which may lie in it and must go first
    std::unique_ptr<TTemporaryFile> copy_;
    std::string where_;
};

// Rewrites Fd's file from its start, then cuts it to the new length and flushes; 0 or the errno.
int WriteFromStart(int Fd, std::string_view Bytes)
{
    if (::lseek(Fd, 0, SEEK_SET) != 0)
        return errno;
    if (const int error = WriteAll(Fd, Bytes.data(), Bytes.size()))
        return error;
    if (::ftruncate(Fd, off_t(Bytes.size())) != 0)
        return errno;
    return Flush(Fd) ? 0 : errno;
}

// Rewrites the regular file open for writing at Fd (Target's file) with Bytes, its old bytes
// copied first and written back if the write fails part way.
void RewriteInPlace(int Fd, const TTarget& Target, std::string_view Bytes, const TFailure& Fail)
{
    struct stat info {};
    if (::fstat(Fd, &info) != 0)
        Fail.File(errno);
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && Bytes.size() > limit.rlim_cur)
        Fail.File(EFBIG);

    TOldContent old;
    if (info.st_size > 0) {
        TDescriptor reader(OpenTarget(Target, O_RDONLY | O_NONBLOCK));
        struct stat read {};
        if (!reader.Valid() || ::fstat(reader.Get(), &read) != 0) {
            const int error = errno;
            Fail.Say(std::string("it must be rewritten in place, and its old content cannot be read to keep a copy "
                                 "first (") +
                     std::strerror(error) + "); it was left as it was");
        }
        if (read.st_dev != info.st_dev || read.st_ino != info.st_ino)
            Fail.Say("it was replaced by another file while being saved; it was left as it was");
        if (const std::string why = old.Take(reader.Get(), info.st_size, Target); !why.empty())
            Fail.Say("it must be rewritten in place, and no copy of its old content could be kept first (" + why +
                     "); it was left as it was");
    }
    // The room the new bytes need is claimed before the first old byte is overwritten, where the
    // file system can reserve it: a disk too full for them refuses the save with the file as it
    // was. statvfs tells the same, roughly, where it cannot.
    if (RoomIsShort(Fd, info, Bytes.size()))
        Fail.File(ENOSPC);
    if (!Bytes.empty() && ::fallocate(Fd, FALLOC_FL_KEEP_SIZE, 0, off_t(Bytes.size())) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS && errno != EINVAL)
        Fail.File(errno);

    const int error = WriteFromStart(Fd, Bytes);
    if (error == 0)
        return;
    int restore = info.st_size > 0 ? CopyBytes(old.Fd(), Fd, info.st_size) : 0;
    if (restore == 0 && ::ftruncate(Fd, info.st_size) != 0)
        restore = errno;
    if (restore == 0 && !Flush(Fd))
        restore = errno;
    if (restore == 0)
        Fail.Say(std::string(std::strerror(error)) + "; its old content was written back, so it is as it was");
    std::string copy;
    if (info.st_size > 0) {
        const std::string kept = old.Keep();
        copy = kept.empty() ? ", and no copy of it could be kept" : ", and a copy of it is kept in \"" + kept + "\"";
    }
    Fail.Say(std::string(std::strerror(error)) + "; writing its old content back failed too (" +
             std::strerror(restore) + ")" + copy);
}

// Writes Bytes where Fd stands and flushes them (as far as the kind of file allows).
void WriteAndFlush(int Fd, std::string_view Bytes, const TFailure& Fail)
{
    if (const int error = WriteAll(Fd, Bytes.data(), Bytes.size()))
        Fail.File(error);
    if (!Flush(Fd))
        Fail.File(errno);
}

// A device, FIFO or socket: written into, never cut (a regular file reached through another
// process's descriptor link is rewritten in place like any other).
void SaveIntoStream(const TTarget& Target, std::string_view Bytes, const TFailure& Fail)
{
    TDescriptor fd(OpenTarget(Target, O_WRONLY));
    if (!fd.Valid())
        Fail.File(errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0)
        Fail.File(errno);
    if (S_ISREG(info.st_mode)) {
        TSignalHold hold;
        RewriteInPlace(fd.Get(), Target, Bytes, Fail);
    } else {
        WriteAndFlush(fd.Get(), Bytes, Fail);
    }
    if (!fd.Close())
        Fail.File(errno);
}

// The shell's descriptor as it is: its offset and its append mode decide where the bytes go.
void SaveThroughDescriptor(int Fd, std::string_view Bytes, const TFailure& Fail)
{
    TDescriptor copy(::fcntl(Fd, F_DUPFD_CLOEXEC, 0));
    if (!copy.Valid())
        Fail.File(errno);
    WriteAndFlush(copy.Get(), Bytes, Fail);
    if (!copy.Close())
        Fail.File(errno);
}

// Gives the temporary file its mode and bytes and puts it in place as Target's file. Returns 0,
// or the errno of putting it in place (the target untouched, the temporary file still there for
// its owner to remove).
int CommitWithMode(TTemporaryFile& Temporary, mode_t Mode, const TTarget& Target, std::string_view Bytes, bool Replace,
                   const TFailure& Fail)
{
    if (::fchmod(Temporary.Fd(), Mode) != 0)
        Fail.File(errno);
    if (const int error = WriteAll(Temporary.Fd(), Bytes.data(), Bytes.size()))
        Fail.File(error);
    if (const int error = Temporary.Commit(Target.Name, Replace))
        return error;
    FlushFolder(Target);
    return 0;
}

void CreateNewFile(const TTarget& Target, std::string_view Bytes, const TFailure& Fail)
{
    TTemporaryFile temporary;
    if (const int error = temporary.Create(Target.Folder.Get()))
        Fail.Folder(Target.FolderText, error);
    if (const int error = CommitWithMode(temporary, NewFileMode(), Target, Bytes, false, Fail))
        Fail.File(error);
}

// False when the target was found to be something else once opened: the save starts over.
bool ReplaceRegularFile(const TTarget& Target, std::string_view Bytes, const TFailure& Fail)
{
    // Opened first, as a shell redirect opens it: a file the user may not write is refused
    // here, although renaming over it would need only the folder's rights. Without waiting, in
    // case the name has become a FIFO since; never through a link that has appeared since.
    TDescriptor existing(OpenTarget(Target, O_WRONLY | O_NONBLOCK));
    if (!existing.Valid()) {
        if (errno == ELOOP || errno == ENXIO)
            return false;
        Fail.File(errno);
    }
    struct stat old {};
    if (::fstat(existing.Get(), &old) != 0)
        Fail.File(errno);
    if (!S_ISREG(old.st_mode))
        return false;
    ::fcntl(existing.Get(), F_SETFL, ::fcntl(existing.Get(), F_GETFL) & ~O_NONBLOCK);

    // A rename would split a hard-linked file from its other names.
    bool inPlace = old.st_nlink > 1;
    if (!inPlace) {
        TTemporaryFile temporary;
        const int created = temporary.Create(Target.Folder.Get());
        if (created == EACCES || created == EPERM) {
            inPlace = true;  // a writable file in a folder the user may not write
        } else if (created != 0) {
            Fail.Folder(Target.FolderText, created);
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
                const int error = CommitWithMode(temporary, old.st_mode & 07777, Target, Bytes, true, Fail);
                if (error == 0)
                    return true;
                // A file mounted over its name (one file bound into a container, say) cannot be
                // renamed over; a shell redirect would write into it, and so does this.
                if (error != EBUSY)
                    Fail.File(error);
                inPlace = true;
            }
        }
    }
    RewriteInPlace(existing.Get(), Target, Bytes, Fail);
    if (!existing.Close())
        Fail.File(errno);
    return true;
}

}  // namespace

void SaveFile(const std::string& Path, std::string_view Bytes, const std::string& FailurePrefix)
{
    const TFailure fail(FailurePrefix, Path);
    const TFileSizeLimitAsError fileSizeLimit;
    for (int attempt = 1;; ++attempt) {
        const TTarget target = Resolve(Path, fail);
        switch (target.Kind) {
            case TTargetKind::NewFile: {
                TSignalHold hold;
                CreateNewFile(target, Bytes, fail);
                return;
            }
            case TTargetKind::RegularFile: {
                TSignalHold hold;
                if (ReplaceRegularFile(target, Bytes, fail))
                    return;
                break;
            }
            case TTargetKind::Stream:
                // Not held: opening a FIFO waits for a reader, and Ctrl-C must end that wait.
                SaveIntoStream(target, Bytes, fail);
                return;
            case TTargetKind::OwnDescriptor:
                SaveThroughDescriptor(target.Descriptor, Bytes, fail);
                return;
        }
        if (attempt == kMaxAttempts)
            fail.Say("it kept changing while being saved");
    }
}

void MakeFolders(const std::string& Path, const std::string& FailurePrefix)
{
    const TFailure fail(FailurePrefix, Path);
    MakeFolders(Path, fail);
}

void CheckSaveTarget(const std::string& Path, const std::string& FailurePrefix)
{
    const TFailure fail(FailurePrefix, Path);
    const TTarget target = Resolve(Path, fail);
    switch (target.Kind) {
        case TTargetKind::NewFile:
            if (::faccessat(target.Folder.Get(), ".", W_OK | X_OK, AT_EACCESS) != 0)
                fail.Folder(target.FolderText, errno);
            return;
        case TTargetKind::RegularFile:
        case TTargetKind::Stream:
            if (::faccessat(target.Folder.Get(), target.Name.c_str(), W_OK, AT_EACCESS) != 0)
                fail.File(errno);
            return;
        case TTargetKind::OwnDescriptor:
            return;
    }
}

void KeepHeldSignalsForCaller()
{
    gKeepForCaller = true;
}

void RaiseHeldSignal()
{
    if (const int signal = gKeptSignal.exchange(0))
        ::raise(signal);
}

}  // namespace fileio
