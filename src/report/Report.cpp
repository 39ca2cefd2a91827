#include "Report.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Exception.h"

namespace {

constexpr std::size_t kLineBreakCost = 2;  // CR LF, as the pane counts a line break

std::size_t CostOf(const std::string& Line)
{
    return Line.size() + kLineBreakCost;
}

[[noreturn]] void RaiseSaveError(const std::string& Path, int Error)
{
    throw EInOutError("Cannot save the report to \"" + Path + "\": " + std::strerror(Error));
}

// The mode a file created now would get: what open(0666) leaves after the umask. umask() can
// only be read by setting it, so it is put straight back.
mode_t NewFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// Writes every byte, going on after short writes and interrupted calls.
bool WriteAll(int Fd, const std::string& Bytes)
{
    const char* data = Bytes.data();
    std::size_t left = Bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(Fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        left -= std::size_t(written);
    }
    return true;
}

// Removes the temporary file unless the rename has taken it over.
class TTemporaryFile {
public:
    explicit TTemporaryFile(std::string Path) : path_(std::move(Path)) {}
    ~TTemporaryFile()
    {
        if (fd_ >= 0)
            ::close(fd_);
        if (!released_)
            ::unlink(path_.c_str());
    }
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // mkstemp fills in the XXXXXX of the path; returns false (errno set) when it cannot.
    bool Create()
    {
        fd_ = ::mkstemp(path_.data());
        if (fd_ < 0)
            released_ = true;  // nothing was created, nothing to remove
        return fd_ >= 0;
    }
    int Fd() const { return fd_; }
    const std::string& Path() const { return path_; }
    // Closes the file, reporting the error a delayed write may only show here.
    bool Close()
    {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    void Release() { released_ = true; }

private:
    std::string path_;
    int fd_ = -1;
    bool released_ = false;
};

// A link to the report file is kept as a link: the file it points to is the one replaced.
std::string ResolveLink(const std::string& Path)
{
    struct stat info {};
    if (::lstat(Path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
        return Path;
    char* resolved = ::realpath(Path.c_str(), nullptr);
    if (resolved == nullptr)
        return Path;  // a dangling link: replaced by the file itself
    std::string target(resolved);
    std::free(resolved);
    return target;
}

// A device, a pipe or a descriptor link (/dev/stdout, /proc/self/fd/N) is a stream to write
// into, not a file to replace: renaming a new file over it would put a regular file where a
// device was, or replace the file a shell redirection points to, with everything written to it
// before. Such a target is written in place, appended to where it is a file.
bool IsStreamTarget(const std::string& Path)
{
    if (Path.rfind("/dev/", 0) == 0 || Path.rfind("/proc/", 0) == 0)
        return true;
    struct stat info {};
    return ::stat(Path.c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
}

void WriteToStream(const std::string& Path, const std::string& Bytes)
{
    const int fd = ::open(Path.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        RaiseSaveError(Path, errno);
    const bool written = WriteAll(fd, Bytes);
    const int writeError = errno;
    if (::close(fd) != 0 && written)
        RaiseSaveError(Path, errno);
    if (!written)
        RaiseSaveError(Path, writeError);
}

}  // namespace

std::string MakeReportLine(std::string_view FunctionName, char AlignmentTag, std::string_view Outcome)
{
    std::string line(FunctionName);
    line += '\t';
    line += AlignmentTag;
    line += '\t';
    line += Outcome;
    return line;
}

void TReportLines::Add(std::string Line)
{
    if (used_ + CostOf(Line) > kCapacity)
        throw Exception("RichEdit line insertion error");
    used_ += CostOf(Line);
    lines_.push_back(std::move(Line));
    Changed();
}

const std::string& TReportLines::Strings(int Index) const
{
    CheckIndex(Index);
    return lines_[std::size_t(Index)];
}

void TReportLines::Exchange(int Index1, int Index2)
{
    CheckIndex(Index1);
    CheckIndex(Index2);
    std::swap(lines_[std::size_t(Index1)], lines_[std::size_t(Index2)]);
    Changed();
}

void TReportLines::Delete(int Index)
{
    CheckIndex(Index);
    used_ -= CostOf(lines_[std::size_t(Index)]);
    lines_.erase(lines_.begin() + Index);
    Changed();
}

void TReportLines::Clear()
{
    lines_.clear();
    used_ = 0;
    Changed();
}

std::string TReportLines::Text() const
{
    std::string text;
    text.reserve(used_);
    for (const std::string& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

void TReportLines::SaveToFile(const std::string& Path) const
{
    if (Path.empty())
        RaiseSaveError(Path, ENOENT);
    if (IsStreamTarget(Path)) {
        WriteToStream(Path, Text());
        return;
    }
    const std::string target = ResolveLink(Path);

    // The temporary file must sit in the target's folder: rename only replaces atomically
    // within one file system.
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    TTemporaryFile temporary(folder + "." + name + ".XXXXXX");
    if (!temporary.Create())
        RaiseSaveError(Path, errno);

    // mkstemp creates the file for its owner only; a report replaced keeps its own mode, a new
    // one gets what any new file of the user gets.
    mode_t mode = NewFileMode();
    struct stat existing {};
    const bool replacing = ::stat(target.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
    if (replacing) {
        mode = existing.st_mode & 07777;
        // Best effort: only a privileged user can hand the file back to another owner.
        if (::fchown(temporary.Fd(), existing.st_uid, existing.st_gid) != 0) {
            // keeps the saving user as owner; the mode still follows the old file
        }
    }
    if (::fchmod(temporary.Fd(), mode) != 0)
        RaiseSaveError(Path, errno);

    // Flushed to the disk before the rename, so that a crash cannot leave an empty report file
    // where a full one was.
    if (!WriteAll(temporary.Fd(), Text()) || ::fsync(temporary.Fd()) != 0)
        RaiseSaveError(Path, errno);
    if (!temporary.Close())
        RaiseSaveError(Path, errno);
    if (::rename(temporary.Path().c_str(), target.c_str()) != 0)
        RaiseSaveError(Path, errno);
    temporary.Release();

    // Makes the rename itself durable; the file is already in place, so a failure here is no
    // longer a failed save.
    const int folderFd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderFd >= 0) {
        ::fsync(folderFd);
        ::close(folderFd);
    }
}

void TReportLines::CheckIndex(int Index) const
{
    if (Index < 0 || Index >= Count())
        throw Exception("List index out of bounds (" + std::to_string(Index) + ")");
}

void TReportLines::Changed() const
{
    if (onChange_)
        onChange_();
}
