#include "fileio/Temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <vector>

namespace fileio {

namespace {

constexpr const char* kPrefix = ".scaledown-";
// A copy of old bytes kept after a failed save is meant to be found: a visible name, and one
// that no later save takes for a stale temporary file.
constexpr const char* kKeptPrefix = "scaledown-old-content-";

std::string Digits(const std::string& Text)
{
    std::string digits;
    for (const char c : Text)
        if (c >= '0' && c <= '9')
            digits += c;
    return digits;
}

// The start time of process Pid (clock ticks since boot, the 22nd field of its stat line), or
// "" where /proc does not tell it.
std::string StartTimeOf(const std::string& Pid)
{
    std::ifstream in("/proc/" + Pid + "/stat");
    const std::string line((std::istreambuf_iterator<char>(in)), {});
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos)
        return "";
    std::size_t at = close + 1;
    // Fields after the command name start at the third, the state.
    for (int field = 3; field < 22; ++field) {
        at = line.find(' ', at + 1);
        if (at == std::string::npos)
            return "";
    }
    const std::size_t end = line.find(' ', at + 1);
    return Digits(line.substr(at + 1, end == std::string::npos ? std::string::npos : end - at - 1));
}

// Who makes a temporary file: machine, pid namespace, process and its start time, so that a
// later save can tell a file whose process has ended from one being written right now (on
// another machine sharing the folder, in another container, by a process that reused the pid).
struct TOwner {
    std::string Host, Namespace, Pid, Start;
};

TOwner ThisProcess()
{
    TOwner owner;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        for (const char* c = host; *c && owner.Host.size() < 64; ++c)
            if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '.' ||
                *c == '-' || *c == '_')
                owner.Host += *c;
    if (owner.Host.empty())
        owner.Host = "host";
    char link[64] = {};
    const ssize_t length = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    owner.Namespace = length > 0 ? Digits(std::string(link, std::size_t(length))) : "";
    if (owner.Namespace.empty())
        owner.Namespace = "0";
    owner.Pid = std::to_string(::getpid());
    owner.Start = StartTimeOf("self");
    if (owner.Start.empty())
        owner.Start = "0";
    return owner;
}

std::string RandomTail()
{
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != ssize_t(sizeof bytes)) {
        static unsigned counter = 0;
        const unsigned long seed = (unsigned long)std::time(nullptr) ^ (unsigned long)::getpid() << 16 ^ ++counter;
        for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = (unsigned char)(seed >> (i * 5));
    }
    std::string tail;
    for (const unsigned char byte : bytes) tail += kAlphabet[byte % (sizeof kAlphabet - 1)];
    return tail;
}

std::string TemporaryName(const TOwner& Owner)
{
    return kPrefix + Owner.Host + "-" + Owner.Namespace + "-" + Owner.Pid + "-" + Owner.Start + "-" + RandomTail();
}

// Splits a temporary file's name into its owner; false for a name of another shape.
bool OwnerOf(const std::string& Name, TOwner& Owner)
{
    const std::string prefix = kPrefix;
    if (Name.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string rest = Name.substr(prefix.size());
    std::string fields[4];  // random tail, start, pid, namespace: from the right
    for (std::string& field : fields) {
        const std::size_t dash = rest.rfind('-');
        if (dash == std::string::npos)
            return false;
        field = rest.substr(dash + 1);
        rest.erase(dash);
    }
    for (int i = 1; i < 4; ++i)
        if (fields[i].empty() || Digits(fields[i]) != fields[i])
            return false;
    Owner = {rest, fields[3], fields[2], fields[1]};
    return !rest.empty();
}

bool HasEnded(const TOwner& Owner)
{
    const pid_t pid = pid_t(std::atol(Owner.Pid.c_str()));
    if (pid <= 0)
        return false;
    if (::kill(pid, 0) != 0 && errno == ESRCH)
        return true;
    // That pid runs; it is the same process only if it started when the file's maker did.
    if (Owner.Start == "0")
        return false;
    const std::string start = StartTimeOf(Owner.Pid);
    return !start.empty() && start != Owner.Start;
}

// Removes the temporary files in Folder that this user's processes on this machine left when
// they were killed. A folder that cannot be listed is left as it is.
void ClearStale(int Folder, const TOwner& Self)
{
    const int fd = ::openat(Folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR* listing = ::fdopendir(fd);
    if (!listing) {
        ::close(fd);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing)) {
        TOwner owner;
        if (!OwnerOf(entry->d_name, owner) || owner.Host != Self.Host || owner.Namespace != Self.Namespace)
            continue;
        struct stat info {};
        if (::fstatat(Folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        if (HasEnded(owner))
            stale.emplace_back(entry->d_name);
    }
    ::closedir(listing);
    for (const std::string& name : stale) ::unlinkat(Folder, name.c_str(), 0);
}

bool TemporaryFilesUnsupported(int Error)
{
    // EISDIR: a kernel older than O_TMPFILE takes the flag for O_DIRECTORY.
    return Error == EOPNOTSUPP || Error == EISDIR || Error == EINVAL;
}

// Creates a file of a fresh temporary name in Folder; its descriptor (and the name through
// Name), or -1 with errno.
int CreateNamed(int Folder, std::string& Name)
{
    const TOwner self = ThisProcess();
    ClearStale(Folder, self);
    for (int attempt = 0; attempt < 100; ++attempt) {
        Name = TemporaryName(self);
        const int fd = ::openat(Folder, Name.c_str(), O_CREAT | O_EXCL | O_RDWR | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

}  // namespace

TTemporaryFile::~TTemporaryFile()
{
    fd_.Reset();
    if (!name_.empty())
        ::unlinkat(folder_, name_.c_str(), 0);
}

int TTemporaryFile::Create(int Folder)
{
    folder_ = Folder;
    // An unnamed file is given its name through /proc (linkat by descriptor needs a privilege).
    if (::access("/proc/self/fd", X_OK) == 0) {
        fd_ = TDescriptor(::openat(Folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
        if (fd_.Valid())
            return 0;
        if (!TemporaryFilesUnsupported(errno))
            return errno;
    }
    fd_ = TDescriptor(CreateNamed(Folder, name_));
    return fd_.Valid() ? 0 : errno;
}

int TTemporaryFile::LinkAs(const std::string& Name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd_.Get());
    if (::linkat(AT_FDCWD, self.c_str(), folder_, Name.c_str(), AT_SYMLINK_FOLLOW) == 0)
        return 0;
    return errno;
}

int TTemporaryFile::Commit(const std::string& Name, bool Replace)
{
    if (::fsync(fd_.Get()) != 0)
        return errno;
    if (name_.empty()) {
        if (!Replace) {
            const int linked = LinkAs(Name);
            if (linked != EEXIST) {
                if (linked == 0)
                    fd_.Reset();
                return linked;
            }
        }
        // A link cannot replace a name: the file gets a temporary name first, then the rename.
        const TOwner self = ThisProcess();
        ClearStale(folder_, self);
        int linked = EEXIST;
        std::string name;
        for (int attempt = 0; attempt < 100 && linked == EEXIST; ++attempt) {
            name = TemporaryName(self);
            linked = LinkAs(name);
        }
        if (linked != 0)
            return linked;
        name_ = name;
    }
    if (::renameat(folder_, name_.c_str(), folder_, Name.c_str()) != 0)
        return errno;
    name_.clear();
    fd_.Reset();
    return 0;
}

std::string TTemporaryFile::Keep()
{
    std::string kept;
    if (name_.empty()) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            kept = kKeptPrefix + RandomTail();
            const int linked = LinkAs(kept);
            if (linked == 0)
                return kept;
            if (linked != EEXIST)
                return "";
        }
        return "";
    }
    kept = kKeptPrefix + RandomTail();
    if (::renameat(folder_, name_.c_str(), folder_, kept.c_str()) != 0)
        return "";
    name_.clear();
    return kept;
}

int CopyBytes(int Source, int Target, off_t Size)
{
    off_t in = 0, out = 0;
    while (in < Size) {
        const ssize_t copied = ::copy_file_range(Source, &in, Target, &out, std::size_t(Size - in), 0);
        if (copied > 0)
            continue;
        if (copied == 0)
            return EIO;  // the source ended early: it changed meanwhile
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EBADF)
            return errno;
        // Between file systems that cannot copy for us: through a buffer.
        std::vector<char> buffer(1 << 20);
        while (in < Size) {
            const ssize_t got = ::pread(Source, buffer.data(), std::min<std::size_t>(buffer.size(), Size - in), in);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return got < 0 ? errno : EIO;
            for (ssize_t done = 0; done < got;) {
                const ssize_t put = ::pwrite(Target, buffer.data() + done, std::size_t(got - done), out);
                if (put < 0 && errno == EINTR)
                    continue;
                if (put <= 0)
                    return put < 0 ? errno : EIO;
                done += put;
                out += put;
            }
            in += got;
        }
    }
    return 0;
}

TDescriptor OpenCacheFolder(std::string& Text, int& Error)
{
    std::string base;
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && cache[0] == '/') {
        base = cache;
    } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
        base = std::string(home) + "/.cache";
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
            found->pw_dir[0] == '/')
            base = std::string(found->pw_dir) + "/.cache";
    }
    if (base.empty()) {
        Error = ENOENT;
        Text = "$XDG_CACHE_HOME";
        return TDescriptor();
    }
    Text = base + "/scaledown-benchmark";
    for (const std::string& folder : {base, Text})
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            Error = errno;
            return TDescriptor();
        }
    TDescriptor folder(::open(Text.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder.Valid()) {
        Error = errno;
        return folder;
    }
    // The old bytes of a file are no one else's business: only a folder of the user's own.
    struct stat info {};
    if (::fstat(folder.Get(), &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 022) != 0) {
        Error = EACCES;
        return TDescriptor();
    }
    return folder;
}

}  // namespace fileio
