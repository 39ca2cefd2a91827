#include "fileio/PathWalk.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <deque>
#include <vector>

namespace fileio {

namespace {

// The kernel's own limit on symbolic links followed in one lookup.
constexpr int kMaxLinkHops = 40;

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

std::deque<std::string> Steps(const std::string& Path)
{
    std::deque<std::string> steps;
    std::size_t start = 0;
    while (start <= Path.size()) {
        std::size_t end = Path.find('/', start);
        if (end == std::string::npos)
            end = Path.size();
        if (end > start)
            steps.push_back(Path.substr(start, end - start));
        start = end + 1;
    }
    return steps;
}

// The text of the link Fd (opened with O_PATH | O_NOFOLLOW) stands for; read through the
// descriptor, so it is the text of the very link that was judged.
std::string ReadLink(int Fd, const TFailure& Fail)
{
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(Fd, "", text.data(), text.size());
        if (length < 0)
            Fail.File(errno);
        if (std::size_t(length) < text.size()) {
            text.resize(std::size_t(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

std::string UserText(uid_t User)
{
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (::getpwuid_r(User, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return std::string(found->pw_name) + " (uid " + std::to_string(User) + ")";
    return "uid " + std::to_string(User);
}

// The kernel's rule (fs.protected_symlinks): in a folder that is sticky and writable for all, a
// link is followed only when the one following it or the folder's owner owns it. LinkText names
// the link in the message; "" when it is the path the save was given.
void JudgeLink(const TDescriptor& Folder, const std::string& FolderText, const struct stat& Link,
               const std::string& LinkText, const TFailure& Fail)
{
    struct stat folder {};
    if (::fstat(Folder.Get(), &folder) != 0)
        Fail.File(errno);
    if ((folder.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH))
        return;
    if (Link.st_uid == ::geteuid() || Link.st_uid == folder.st_uid)
        return;
    Fail.Say((LinkText.empty() ? std::string("it is a link that") : "the link \"" + LinkText + "\"") + " belongs to " +
             UserText(Link.st_uid) + " and lies in \"" + FolderText +
             "\", a sticky folder everyone may write to: such a link is followed only when it is yours or the "
             "folder owner's");
}

TDescriptor OpenRoot(bool Absolute, const std::string& FolderText, const TFailure& Fail)
{
    TDescriptor root(::open(Absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!root.Valid())
        Fail.Folder(FolderText, errno);
    return root;
}

// Walks to folders one step at a time, counting the links followed across the whole lookup.
class TWalk {
public:
    explicit TWalk(const TFailure& Fail) : fail_(Fail) {}

    // The folder Text names, every link on the way judged before it is followed. With
    // MakeMissing, a folder that is not there is created; a failure then names no folder apart
    // from the path, which is the folder.
    TDescriptor OpenFolder(const std::string& Text, bool MakeMissing = false)
    {
        const auto failWith = [&](int Error) {
            if (MakeMissing)
                fail_.File(Error);
            fail_.Folder(Text, Error);
        };
        std::deque<std::string> steps = Steps(Text);
        const bool absolute = !Text.empty() && Text.front() == '/';
        TDescriptor folder = OpenRoot(absolute, Text, fail_);
        std::string spelt = absolute ? "" : ".";  // the folder reached, as walked
        while (!steps.empty()) {
            const std::string step = std::move(steps.front());
            steps.pop_front();
            if (step == ".")
                continue;
            TDescriptor next(::openat(folder.Get(), step.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!next.Valid() && errno == ENOENT && MakeMissing &&
                (::mkdirat(folder.Get(), step.c_str(), 0777) == 0 || errno == EEXIST))
                next = TDescriptor(::openat(folder.Get(), step.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
            if (!next.Valid())
                failWith(errno);
            struct stat info {};
            if (::fstat(next.Get(), &info) != 0)
                failWith(errno);
            if (S_ISLNK(info.st_mode)) {
                if (!CountHop())
                    failWith(ELOOP);
                JudgeLink(folder, spelt.empty() ? "/" : spelt, info, spelt + "/" + step, fail_);
                const std::string link = ReadLink(next.Get(), fail_);
                if (link.empty())
                    failWith(ENOENT);
                std::deque<std::string> linked = Steps(link);
                steps.insert(steps.begin(), linked.begin(), linked.end());
                if (link.front() == '/') {
                    folder = OpenRoot(true, Text, fail_);
                    spelt.clear();
                }
                continue;
            }
            if (!S_ISDIR(info.st_mode))
                failWith(ENOTDIR);
            folder = std::move(next);
            spelt += "/" + step;
        }
        return folder;
    }

    bool CountHop() { return ++hops_ <= kMaxLinkHops; }

private:
    const TFailure& fail_;
    int hops_ = 0;
};

// The descriptor a link in this process's own descriptor folder stands for, if it is open for
// writing; -1 otherwise.
int OwnWritableDescriptor(const TDescriptor& LinkFolder, const std::string& Name)
{
    struct stat folder {};
    struct stat own {};
    if (::fstat(LinkFolder.Get(), &folder) != 0 || ::stat("/proc/self/fd", &own) != 0 || folder.st_dev != own.st_dev ||
        folder.st_ino != own.st_ino)
        return -1;
    if (Name.empty() || Name.size() > 9 || Name.find_first_not_of("0123456789") != std::string::npos)
        return -1;
    const int fd = std::atoi(Name.c_str());
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || (flags & O_ACCMODE) == O_RDONLY)
        return -1;
    return fd;
}

long FileSystemType(int Fd)
{
    struct statfs info {};
    return ::fstatfs(Fd, &info) == 0 ? long(info.f_type) : 0;
}

// Writing a report into /proc/sys/... or /sys/... as root would change a kernel setting; nothing
// there is a file to save into.
void RefuseKernelFileSystem(int Fd, const TFailure& Fail)
{
    const long type = FileSystemType(Fd);
    if (type == PROC_SUPER_MAGIC)
        Fail.Say(
            "it is on the kernel's process file system (/proc), which holds process state and kernel settings, "
            "not saved files");
    if (type == SYSFS_MAGIC)
        Fail.Say(
            "it is on the kernel's system file system (/sys), which holds device and driver settings, not "
            "saved files");
}

}  // namespace

TTarget Resolve(const std::string& Path, const TFailure& Fail)
{
    if (Path.empty())
        Fail.File(ENOENT);
    TWalk walk(Fail);
    std::string current = Path;
    for (;;) {
        TTarget target;
        target.FolderText = FolderOf(current);
        target.Name = NameOf(current);
        target.Folder = walk.OpenFolder(target.FolderText);
        if (target.Name.empty() || target.Name == "." || target.Name == "..")
            Fail.File(EISDIR);
        TDescriptor entry(::openat(target.Folder.Get(), target.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!entry.Valid()) {
            if (errno != ENOENT)
                Fail.File(errno);
            RefuseKernelFileSystem(target.Folder.Get(), Fail);
            target.Kind = TTargetKind::NewFile;
            return target;
        }
        struct stat info {};
        if (::fstat(entry.Get(), &info) != 0)
            Fail.File(errno);
        if (S_ISLNK(info.st_mode)) {
            // A descriptor link names an open file, not a path: its text ("pipe:[12345]", a
            // file since renamed or deleted) cannot be followed by name.
            if (FileSystemType(target.Folder.Get()) == PROC_SUPER_MAGIC) {
                target.Descriptor = OwnWritableDescriptor(target.Folder, target.Name);
                target.Kind = target.Descriptor >= 0 ? TTargetKind::OwnDescriptor : TTargetKind::Stream;
                target.ThroughKernelLink = true;
                return target;
            }
            if (!walk.CountHop())
                Fail.File(ELOOP);
            JudgeLink(target.Folder, target.FolderText, info, current == Path ? "" : current, Fail);
            const std::string text = ReadLink(entry.Get(), Fail);
            if (text.empty())
                Fail.File(ENOENT);
            current = text.front() == '/' ? text : target.FolderText + "/" + text;
            continue;
        }
        if (S_ISDIR(info.st_mode))
            Fail.File(EISDIR);
        RefuseKernelFileSystem(entry.Get(), Fail);
        target.Kind = S_ISREG(info.st_mode) ? TTargetKind::RegularFile : TTargetKind::Stream;
        return target;
    }
}

TDescriptor MakeFolders(const std::string& Path, const TFailure& Fail)
{
    if (Path.empty())
        Fail.File(ENOENT);
    TWalk walk(Fail);
    return walk.OpenFolder(Path, true);
}

int OpenTarget(const TTarget& Target, int Flags)
{
    const int follow = Target.ThroughKernelLink ? 0 : O_NOFOLLOW;
    return ::openat(Target.Folder.Get(), Target.Name.c_str(), Flags | follow | O_NOCTTY | O_CLOEXEC);
}

}  // namespace fileio
