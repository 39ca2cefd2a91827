#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "fileio/FileWriter.h"
#include "platform/Exception.h"
#include "support/FileSizeLimit.h"
#include "support/ScratchFolderTest.h"
#include "support/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "Cannot save the test file to";

struct stat StatOf(const std::string& Path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(Path.c_str(), &info), 0) << Path << ": " << std::strerror(errno);
    return info;
}

std::string FileMessage(const std::string& Path, int Error)
{
    return std::string(kPrefix) + " \"" + Path + "\": " + std::strerror(Error);
}

std::string FolderMessage(const std::string& Path, const std::string& Folder, int Error)
{
    return std::string(kPrefix) + " \"" + Path + "\": folder \"" + Folder + "\": " + std::strerror(Error);
}

// The message SaveFile (or CheckSaveTarget) raised, or "" when it succeeded.
std::string SaveError(const std::string& Path, const std::string& Bytes)
{
    try {
        fileio::SaveFile(Path, Bytes, kPrefix);
    } catch (const EInOutError& error) {
        return error.Message();
    }
    return {};
}

std::string FolderOfPath(const std::string& Path)
{
    return Path.substr(0, Path.find_last_of('/'));
}

std::string CheckError(const std::string& Path)
{
    try {
        fileio::CheckSaveTarget(Path, kPrefix);
    } catch (const EInOutError& error) {
        return error.Message();
    }
    return {};
}

// An inotify descriptor told of every entry created in Folder; -1 (and a failure) if none.
int WatchCreations(const fs::path& Folder)
{
    const int watch = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(watch, 0) << std::strerror(errno);
    if (watch >= 0 && ::inotify_add_watch(watch, Folder.c_str(), IN_CREATE) < 0) {
        ADD_FAILURE() << std::strerror(errno);
        ::close(watch);
        return -1;
    }
    return watch;
}

// Reads the inotify descriptor Watch (watching for IN_CREATE) until a temporary file of the
// writer is named, then sends Signal to Child: the signal arrives during the save's last steps.
void SignalWhenATemporaryFileIsNamed(int Watch, pid_t Child, int Signal)
{
    alignas(inotify_event) char events[4096];
    bool sent = false;
    while (!sent) {
        const ssize_t got = ::read(Watch, events, sizeof events);
        ASSERT_GT(got, 0) << std::strerror(errno);
        for (ssize_t at = 0; at < got && !sent;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            if (event->len > 0 && std::string(event->name).rfind(".scaledown-", 0) == 0) {
                ::kill(Child, Signal);
                sent = true;
            }
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(Watch);
}

// A file rewritten in place may keep its old bytes in the user's cache folder: the test's own,
// beside the scratch folder, never the home of whoever runs the tests.
class FileWriterTest : public TScratchFolderTest {
protected:
    void SetUp() override
    {
        TScratchFolderTest::SetUp();
        cache_ = folder.string() + "-cache";
        ASSERT_EQ(::mkdir(cache_.c_str(), 0700), 0) << std::strerror(errno);
        ::setenv("XDG_CACHE_HOME", cache_.c_str(), 1);
    }
    void TearDown() override
    {
        ::unsetenv("XDG_CACHE_HOME");
        std::error_code ignored;
        fs::remove_all(cache_, ignored);
        TScratchFolderTest::TearDown();
    }

private:
    std::string cache_;
};

}  // namespace

TEST_F(FileWriterTest, ANewFileHoldsTheBytesAndGetsTheModeOfAnyNewFile)
{
    const mode_t oldMask = ::umask(027);
    fileio::SaveFile(PathOf("new.txt"), "new bytes", kPrefix);
    ::umask(oldMask);
    EXPECT_EQ(ReadFile(PathOf("new.txt")), "new bytes");
    EXPECT_EQ(StatOf(PathOf("new.txt")).st_mode & 07777, mode_t(0640));
    EXPECT_EQ(Entries(), std::set<std::string>{"new.txt"});
}

TEST_F(FileWriterTest, AFileWithOneLinkIsReplacedWholeAndKeepsItsMode)
{
    const std::string path = PathOf("old.txt");
    WriteFile(path, "a much longer old content that must not show through at the end");
    ASSERT_EQ(::chmod(path.c_str(), 0604), 0);
    const ino_t oldInode = StatOf(path).st_ino;

    fileio::SaveFile(path, "short", kPrefix);

    EXPECT_EQ(ReadFile(path), "short");
    EXPECT_EQ(StatOf(path).st_mode & 07777, mode_t(0604));
    EXPECT_NE(StatOf(path).st_ino, oldInode) << "replaced by a rename, not rewritten";
    EXPECT_EQ(Entries(), std::set<std::string>{"old.txt"});
}

TEST_F(FileWriterTest, ANameOfTheLongestLengthCanBeSaved)
{
    const std::string path = PathOf(std::string(255, 'n'));
    fileio::SaveFile(path, "first", kPrefix);
    fileio::SaveFile(path, "second", kPrefix);
    EXPECT_EQ(ReadFile(path), "second");
    EXPECT_EQ(Entries(), std::set<std::string>{std::string(255, 'n')});
}

TEST_F(FileWriterTest, LinksAreKept)
{
    fs::create_directory(folder / "sub");
    WriteFile(PathOf("sub/target.txt"), "old");
    ASSERT_EQ(::symlink("sub/target.txt", PathOf("relative-link").c_str()), 0);
    ASSERT_EQ(::symlink(PathOf("relative-link").c_str(), PathOf("link-to-link").c_str()), 0);
    ASSERT_EQ(::symlink("sub/created.txt", PathOf("dangling").c_str()), 0);
    WriteFile(PathOf("hard1"), "old content of both names");
    ASSERT_EQ(::link(PathOf("hard1").c_str(), PathOf("hard2").c_str()), 0);
    const ino_t hardInode = StatOf(PathOf("hard1")).st_ino;

    fileio::SaveFile(PathOf("link-to-link"), "through two links", kPrefix);
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("link-to-link")).st_mode));
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("relative-link")).st_mode));
    EXPECT_EQ(ReadFile(PathOf("sub/target.txt")), "through two links");

    fileio::SaveFile(PathOf("dangling"), "created where the link points", kPrefix);
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("dangling")).st_mode));
    EXPECT_EQ(ReadFile(PathOf("sub/created.txt")), "created where the link points");

    fileio::SaveFile(PathOf("hard2"), "both", kPrefix);
    EXPECT_EQ(ReadFile(PathOf("hard1")), "both");
    EXPECT_EQ(StatOf(PathOf("hard2")).st_ino, hardInode);
    EXPECT_EQ(StatOf(PathOf("hard2")).st_nlink, nlink_t(2));

    EXPECT_EQ(Entries(), (std::set<std::string>{"sub", "sub/target.txt", "sub/created.txt", "relative-link",
                                                "link-to-link", "dangling", "hard1", "hard2"}));
}

// These fail for every user, root included; the check before a run says the same as the save.
TEST_F(FileWriterTest, AFailedSaveNamesTheFileOrFolderAndLeavesEverythingAsItWas)
{
    WriteFile(PathOf("old.txt"), "old");
    WriteFile(PathOf("plain"), "not a folder");
    fs::create_directory(folder / "sub");
    ASSERT_EQ(::symlink("missing/target.txt", PathOf("dangling-into-nothing").c_str()), 0);
    ASSERT_EQ(::symlink("loop-b", PathOf("loop-a").c_str()), 0);
    ASSERT_EQ(::symlink("loop-a", PathOf("loop-b").c_str()), 0);

    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"no such folder", PathOf("missing/new.txt"),
         FolderMessage(PathOf("missing/new.txt"), PathOf("missing"), ENOENT)},
        {"the target is a folder", PathOf("sub"), FileMessage(PathOf("sub"), EISDIR)},
        {"a path under a regular file", PathOf("plain/new.txt"),
         FolderMessage(PathOf("plain/new.txt"), PathOf("plain"), ENOTDIR)},
        {"a link into a missing folder", PathOf("dangling-into-nothing"),
         FolderMessage(PathOf("dangling-into-nothing"), PathOf("missing"), ENOENT)},
        {"a loop of links", PathOf("loop-a"), FileMessage(PathOf("loop-a"), ELOOP)},
        {"a name too long", PathOf(std::string(256, 'n')), FileMessage(PathOf(std::string(256, 'n')), ENAMETOOLONG)},
        {"an empty name", "", FileMessage("", ENOENT)},
    };
    const std::set<std::string> before = Entries();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CheckError(c.path), c.message);
        EXPECT_EQ(SaveError(c.path, "new"), c.message);
        EXPECT_EQ(Entries(), before);
        EXPECT_EQ(ReadFile(PathOf("old.txt")), "old");
    }
}

TEST_F(FileWriterTest, TheCheckWritesNothing)
{
    WriteFile(PathOf("old.txt"), "old");
    const auto before = fs::last_write_time(PathOf("old.txt"));
    ASSERT_EQ(::symlink("dangling-target", PathOf("dangling").c_str()), 0);
    for (const std::string& path :
         {PathOf("old.txt"), PathOf("new.txt"), PathOf("dangling"), std::string("/dev/null")}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(CheckError(path), "");
    }
    EXPECT_EQ(Entries(), (std::set<std::string>{"old.txt", "dangling"}));
    EXPECT_EQ(fs::last_write_time(PathOf("old.txt")), before);
}

// A file size limit (ulimit -f) makes the writing fail part way, as a full disk would. Its
// signal, which would end the program with the save half done, is left at its default here: the
// writer must turn it into an error itself.
TEST_F(FileWriterTest, AWriteThatFailsPartWayLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string path = PathOf("old.txt");
    WriteFile(path, "old content");
    // Rewritten in place, since a rename would split it from its other name.
    const std::string linked = PathOf("linked.txt");
    WriteFile(linked, "old linked content");
    ASSERT_EQ(::link(linked.c_str(), PathOf("other-name.txt").c_str()), 0);
    const std::set<std::string> before = Entries();

    std::string message, linkedMessage;
    {
        const TFileSizeLimit limit(16);
        ASSERT_TRUE(limit.Applied());
        message = SaveError(path, std::string(100, 'x'));
        linkedMessage = SaveError(linked, std::string(100, 'x'));
    }

    EXPECT_EQ(message, FileMessage(path, EFBIG));
    EXPECT_EQ(linkedMessage, FileMessage(linked, EFBIG));
    EXPECT_EQ(ReadFile(path), "old content");
    EXPECT_EQ(ReadFile(linked), "old linked content");
    EXPECT_EQ(Entries(), before);
}

// A real full disk: a small tmpfs of our own (root only; skipped where mounting is not allowed).
TEST_F(FileWriterTest, AFullDiskLeavesTheOldFileAndNoTemporaryFile)
{
    const std::string mountPoint = PathOf("small-disk");
    fs::create_directory(mountPoint);
    if (::mount("tmpfs", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno) << "); needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{mountPoint};

    const std::string path = mountPoint + "/old.txt";
    WriteFile(path, "old content");
    const std::string message = SaveError(path, std::string(256 * 1024, 'x'));
    EXPECT_EQ(message, FileMessage(path, ENOSPC));
    EXPECT_EQ(ReadFile(path), "old content");
    EXPECT_EQ(std::distance(fs::directory_iterator(mountPoint), fs::directory_iterator()), 1);

    const std::string fresh = mountPoint + "/new.txt";
    EXPECT_EQ(SaveError(fresh, std::string(256 * 1024, 'x')), FileMessage(fresh, ENOSPC));
    EXPECT_FALSE(fs::exists(fresh));

    // A hard-linked file is rewritten in place: the room is claimed before the first old byte
    // goes, so a full disk leaves it as it was too.
    const std::string linked = mountPoint + "/linked.txt";
    WriteFile(linked, "old linked content");
    ASSERT_EQ(::link(linked.c_str(), (mountPoint + "/other-name.txt").c_str()), 0);
    EXPECT_EQ(SaveError(linked, std::string(256 * 1024, 'x')), FileMessage(linked, ENOSPC));
    EXPECT_EQ(ReadFile(linked), "old linked content");
    EXPECT_EQ(ReadFile(mountPoint + "/other-name.txt"), "old linked content");
}

// A file bound over another's name (one file mounted into a container, say) cannot be renamed
// over; like a shell redirect, the save writes into it instead. Root only.
TEST_F(FileWriterTest, AFileMountedOverItsNameIsWrittenInto)
{
    const std::string host = PathOf("host.txt");
    const std::string bound = PathOf("bound.txt");
    WriteFile(host, "old content");
    WriteFile(bound, "hidden");
    if (::mount(host.c_str(), bound.c_str(), nullptr, MS_BIND, nullptr) != 0)
        GTEST_SKIP() << "cannot bind-mount a file here (" << std::strerror(errno) << "); needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{bound};

    EXPECT_EQ(SaveError(bound, "new content"), "");
    EXPECT_EQ(ReadFile(host), "new content");
    EXPECT_EQ(Entries(), (std::set<std::string>{"host.txt", "bound.txt"}));
}

TEST_F(FileWriterTest, DevicesAndPipesAreWrittenIntoNeverReplaced)
{
    EXPECT_EQ(SaveError("/dev/null", "gone"), "");
    EXPECT_TRUE(S_ISCHR(StatOf("/dev/null").st_mode));
    EXPECT_EQ(SaveError("/dev/full", "never fits"), FileMessage("/dev/full", ENOSPC));
    EXPECT_TRUE(S_ISCHR(StatOf("/dev/full").st_mode));

    // Through a link, as "picture.png -> /dev/full".
    ASSERT_EQ(::symlink("/dev/full", PathOf("full-link").c_str()), 0);
    EXPECT_EQ(SaveError(PathOf("full-link"), "never fits"), FileMessage(PathOf("full-link"), ENOSPC));
    EXPECT_TRUE(S_ISLNK(StatOf(PathOf("full-link")).st_mode));

    const std::string pipe = PathOf("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0) << std::strerror(errno);
    // Opened for reading without waiting, so that the save's open for writing finds a reader.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0) << std::strerror(errno);
    EXPECT_EQ(SaveError(pipe, "through the pipe"), "");
    char buffer[64] = {};
    const ssize_t got = ::read(reader, buffer, sizeof buffer);
    ::close(reader);
    EXPECT_EQ(std::string(buffer, got > 0 ? std::size_t(got) : 0), "through the pipe");
    EXPECT_TRUE(S_ISFIFO(StatOf(pipe).st_mode));
    EXPECT_EQ(Entries(), (std::set<std::string>{"full-link", "pipe"}));
}

// A regular file that happens to lie under /dev is a regular file: replaced, not appended to.
TEST_F(FileWriterTest, ARegularFileUnderDevIsReplacedLikeAnyOther)
{
    if (!fs::is_directory("/dev/shm"))
        GTEST_SKIP() << "no /dev/shm here";
    const std::string path = "/dev/shm/file_writer_test." + std::to_string(::getpid());
    WriteFile(path, "old content");
    EXPECT_EQ(SaveError(path, "new"), "");
    EXPECT_EQ(ReadFile(path), "new");
    ::unlink(path.c_str());
    EXPECT_EQ(SaveError(path, "created"), "");
    EXPECT_EQ(ReadFile(path), "created");
    ::unlink(path.c_str());
}

// "--report /dev/stdout >> log.txt": the bytes go where the shell's descriptor points (after what
// the log holds), and the log stays the file the shell opened.
TEST_F(FileWriterTest, ADescriptorLinkOfThisProcessIsWrittenThroughTheDescriptor)
{
    const std::string path = PathOf("log.txt");
    WriteFile(path, "earlier output\n");
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const ino_t inode = StatOf(path).st_ino;

    EXPECT_EQ(SaveError("/proc/self/fd/" + std::to_string(fd), "the report\n"), "");
    ::close(fd);

    EXPECT_EQ(StatOf(path).st_ino, inode);
    EXPECT_EQ(ReadFile(path), "earlier output\nthe report\n");
    EXPECT_EQ(Entries(), std::set<std::string>{"log.txt"});
}

// The rights of an ordinary user, checked by the kernel in a child process that has dropped
// root's privileges.
TEST_F(FileWriterTest, TheUsersRightsDecide)
{
    // read-only/locked.txt: mode 0444 in a folder the user owns and may write.
    // locked-folder/open.txt: mode 0666 in a folder the user may not write (owned by root).
    // shared/others.txt: root's file, writable for all, in a folder the user may write.
    fs::create_directory(folder / "read-only");
    WriteFile(PathOf("read-only/locked.txt"), "old");
    ASSERT_EQ(::chmod(PathOf("read-only/locked.txt").c_str(), 0444), 0);
    fs::create_directory(folder / "locked-folder");
    WriteFile(PathOf("locked-folder/open.txt"), "old");
    ASSERT_EQ(::chmod(PathOf("locked-folder/open.txt").c_str(), 0666), 0);
    fs::create_directory(folder / "shared");
    ASSERT_EQ(::chmod(PathOf("shared").c_str(), 0777), 0);
    WriteFile(PathOf("shared/others.txt"), "old");
    ASSERT_EQ(::chmod(PathOf("shared/others.txt").c_str(), 0666), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(PathOf("read-only").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
        ASSERT_EQ(::chown(PathOf("read-only/locked.txt").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    } else {
        ASSERT_EQ(::chmod(PathOf("locked-folder").c_str(), 0555), 0);
    }
    // The user's own cache folder, for the copy of a file rewritten in place in a locked folder.
    fs::create_directory(folder / "cache");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(PathOf("cache").c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    const ino_t openInode = StatOf(PathOf("locked-folder/open.txt")).st_ino;
    const struct stat others = StatOf(PathOf("shared/others.txt"));

    const std::string failure = RunUnprivileged([&]() -> std::string {
        ::setenv("XDG_CACHE_HOME", PathOf("cache").c_str(), 1);
        std::string failures;
        const auto expect = [&](const std::string& What, const std::string& Got, const std::string& Want) {
            if (Got != Want)
                failures += What + ": got '" + Got + "', want '" + Want + "'\n";
        };
        const std::string locked = PathOf("read-only/locked.txt");
        expect("check of a read-only file", CheckError(locked), FileMessage(locked, EACCES));
        expect("save to a read-only file", SaveError(locked, "new"), FileMessage(locked, EACCES));

        const std::string fresh = PathOf("locked-folder/new.txt");
        const std::string lockedFolder = PathOf("locked-folder");
        expect("check of a new file in a locked folder", CheckError(fresh), FolderMessage(fresh, lockedFolder, EACCES));
        expect("new file in a locked folder", SaveError(fresh, "new"), FolderMessage(fresh, lockedFolder, EACCES));

        const std::string open = PathOf("locked-folder/open.txt");
        expect("check of a writable file in a locked folder", CheckError(open), "");
        expect("writable file in a locked folder", SaveError(open, "new"), "");

        expect("another user's writable file", SaveError(PathOf("shared/others.txt"), "new"), "");
        return failures;
    });
    EXPECT_EQ(failure, "");

    EXPECT_EQ(ReadFile(PathOf("read-only/locked.txt")), "old");
    EXPECT_EQ(ReadFile(PathOf("locked-folder/open.txt")), "new");
    EXPECT_EQ(StatOf(PathOf("locked-folder/open.txt")).st_ino, openInode) << "rewritten in place";
    EXPECT_EQ(ReadFile(PathOf("shared/others.txt")), "new");
    EXPECT_EQ(StatOf(PathOf("shared/others.txt")).st_uid, others.st_uid) << "the owner stays";
    if (::geteuid() == 0) {
        EXPECT_EQ(StatOf(PathOf("shared/others.txt")).st_ino, others.st_ino) << "rewritten in place";
    }
    ::chmod(PathOf("locked-folder").c_str(), 0755);
    EXPECT_EQ(Entries(),
              (std::set<std::string>{"read-only", "read-only/locked.txt", "locked-folder", "locked-folder/open.txt",
                                     "shared", "shared/others.txt", "cache", "cache/scaledown-benchmark"}));
}

// A signal that would end the program while a temporary file exists ends it only once the file
// is gone: a child saving a large file is sent the signal the moment its temporary file appears.
TEST_F(FileWriterTest, AnInterruptedSaveLeavesNoTemporaryFile)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string path = PathOf("big.bin");
        WriteFile(path, "old content");

        const int watch = WatchCreations(folder);
        ASSERT_GE(watch, 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::signal(SIGINT, SIG_DFL);
            std::signal(SIGTERM, SIG_DFL);
            try {
                fileio::SaveFile(path, std::string(32 << 20, 'x'), kPrefix);
            } catch (...) {
                ::_exit(2);
            }
            // Whatever happens, the signal must not be lost: wait for it.
            for (int i = 0; i < 100; ++i) ::usleep(100'000);
            ::_exit(3);
        }
        SignalWhenATemporaryFileIsNamed(watch, child, signal);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
        EXPECT_EQ(Entries(), std::set<std::string>{"big.bin"});
        const auto size = fs::file_size(path);
        EXPECT_TRUE(size == std::string("old content").size() || size == std::size_t(32 << 20)) << size;
    }
}

namespace {

// Makes a symbolic link at Link to Target owned by Owner (as root).
void MakeLinkOwnedBy(const std::string& Target, const std::string& Link, uid_t Owner)
{
    ASSERT_EQ(::symlink(Target.c_str(), Link.c_str()), 0) << Link << ": " << std::strerror(errno);
    ASSERT_EQ(::lchown(Link.c_str(), Owner, Owner), 0) << Link << ": " << std::strerror(errno);
}

}  // namespace

// The kernel's rule for links in sticky folders that everyone may write, applied whatever
// fs.protected_symlinks says: another user's link there is refused (at the check before a run
// and at the save), the user's own and the folder owner's are followed, and so is anyone's in a
// folder that is not both sticky and writable for all. A link on the way to the folder counts
// as much as the last one.
TEST_F(FileWriterTest, LinksInStickyFoldersAreFollowedByTheKernelsRule)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making another user's link needs root";
    const uid_t other = kUnprivilegedId;
    for (const char* name : {"sticky", "theirs", "open", "sticky-only"}) fs::create_directory(folder / name);
    ASSERT_EQ(::chmod(PathOf("sticky").c_str(), 01777), 0);
    ASSERT_EQ(::chmod(PathOf("theirs").c_str(), 01777), 0);
    ASSERT_EQ(::chown(PathOf("theirs").c_str(), other, other), 0);
    ASSERT_EQ(::chmod(PathOf("open").c_str(), 0777), 0);
    ASSERT_EQ(::chmod(PathOf("sticky-only").c_str(), 01755), 0);
    WriteFile(PathOf("victim.txt"), "precious");
    MakeLinkOwnedBy(PathOf("victim.txt"), PathOf("sticky/planted"), other);
    MakeLinkOwnedBy(PathOf("created.txt"), PathOf("sticky/dangling"), other);
    MakeLinkOwnedBy(folder.string(), PathOf("sticky/folder"), other);
    MakeLinkOwnedBy(PathOf("mine.txt"), PathOf("sticky/mine"), 0);
    MakeLinkOwnedBy(PathOf("owners.txt"), PathOf("theirs/owners"), other);
    MakeLinkOwnedBy(PathOf("open.txt"), PathOf("open/link"), other);
    MakeLinkOwnedBy(PathOf("sticky-only.txt"), PathOf("sticky-only/link"), other);

    const auto refusal = [&](const std::string& Path, const std::string& Link) {
        return std::string(kPrefix) + " \"" + Path +
               "\": " + (Link.empty() ? std::string("it is a link that") : "the link \"" + Link + "\"") +
               " belongs to nobody (uid 65534) and lies in \"" + PathOf("sticky") +
               "\", a sticky folder everyone may write to: such a link is followed only when it is yours or the "
               "folder owner's";
    };
    struct Case {
        const char* Name;
        std::string Path;
        std::string Message;  // "" when followed
    };
    const Case cases[] = {
        {"another user's link", PathOf("sticky/planted"), refusal(PathOf("sticky/planted"), "")},
        {"another user's dangling link", PathOf("sticky/dangling"), refusal(PathOf("sticky/dangling"), "")},
        {"another user's link on the way", PathOf("sticky/folder/victim.txt"),
         refusal(PathOf("sticky/folder/victim.txt"), PathOf("sticky/folder"))},
        {"the user's own link", PathOf("sticky/mine"), ""},
        {"the folder owner's link", PathOf("theirs/owners"), ""},
        {"a folder everyone may write, not sticky", PathOf("open/link"), ""},
        {"a sticky folder only its owner may write", PathOf("sticky-only/link"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(CheckError(c.Path), c.Message);
        EXPECT_EQ(SaveError(c.Path, "new"), c.Message);
    }
    EXPECT_EQ(ReadFile(PathOf("victim.txt")), "precious");
    EXPECT_FALSE(fs::exists(PathOf("created.txt")));
    for (const char* written : {"mine.txt", "owners.txt", "open.txt", "sticky-only.txt"})
        EXPECT_EQ(ReadFile(PathOf(written)), "new") << written;
}

// Nothing under /proc or /sys is a file to save into (a sysctl would take a report as its new
// value); the descriptor links there are what "--report /dev/stdout" goes through.
TEST_F(FileWriterTest, KernelFileSystemsAreRefusedButDescriptorLinks)
{
    const std::string proc =
        "it is on the kernel's process file system (/proc), which holds process state and "
        "kernel settings, not saved files";
    const std::string sys =
        "it is on the kernel's system file system (/sys), which holds device and driver settings, not saved files";
    const std::pair<std::string, std::string> cases[] = {
        {"/proc/version", proc},     {"/proc/file_writer_test.txt", proc},      {"/proc/self/comm", proc},
        {"/proc/self/fd/987", proc}, {"/sys/kernel/file_writer_test.txt", sys},
    };
    for (const auto& [path, reason] : cases) {
        SCOPED_TRACE(path);
        if (!fs::exists(FolderOfPath(path)))
            continue;
        const std::string message = std::string(kPrefix) + " \"" + path + "\": " + reason;
        EXPECT_EQ(CheckError(path), message);
        EXPECT_EQ(SaveError(path, "new"), message);
    }
    EXPECT_EQ(SaveError("/dev/stdout", ""), "");
}

// A file rewritten in place whose old bytes can be copied nowhere (its folder locked, no cache
// folder of the user's own) is left untouched.
TEST_F(FileWriterTest, InPlaceWithoutACopyOfTheOldBytesIsRefusedUntouched)
{
    fs::create_directory(folder / "locked-folder");
    WriteFile(PathOf("locked-folder/open.txt"), "old");
    ASSERT_EQ(::chmod(PathOf("locked-folder/open.txt").c_str(), 0666), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(PathOf("locked-folder").c_str(), 0555), 0);
    }
    // Someone else's cache folder: the old bytes are no business of theirs.
    fs::create_directories(folder / "cache" / "scaledown-benchmark");
    ASSERT_EQ(::chmod(PathOf("cache/scaledown-benchmark").c_str(), 0777), 0);
    const std::string open = PathOf("locked-folder/open.txt");
    const std::string failure = RunUnprivileged([&]() -> std::string {
        ::setenv("XDG_CACHE_HOME", PathOf("cache").c_str(), 1);
        const std::string want = std::string(kPrefix) + " \"" + open +
                                 "\": it must be rewritten in place, and no copy of its old content could be kept "
                                 "first (beside it: Permission denied; in \"" +
                                 PathOf("cache/scaledown-benchmark") + "\": Permission denied); it was left as it was";
        const std::string got = SaveError(open, "new content");
        return got == want ? "" : "got '" + got + "', want '" + want + "'";
    });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(ReadFile(open), "old");
    ::chmod(PathOf("locked-folder").c_str(), 0755);
}

// Temporary files have unnamed ones where the file system allows; a name only for the moment
// before a rename, and that name says whose it is. A save that names one first removes those its
// user's processes left when they were killed, and no one else's.
TEST_F(FileWriterTest, AReplacingSaveClearsStaleTemporaryFilesOfItsUserOnly)
{
    char host[256] = {};
    ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
    std::string mark;
    for (const char* c = host; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c)) || *c == '.' || *c == '-' || *c == '_')
            mark += *c;
    char nsLink[64] = {};
    ASSERT_GT(::readlink("/proc/self/ns/pid", nsLink, sizeof nsLink - 1), 0);
    std::string ns;
    for (const char* c = nsLink; *c; ++c)
        if (std::isdigit(static_cast<unsigned char>(*c)))
            ns += *c;
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    const std::string prefix = ".scaledown-" + mark.substr(0, 64) + "-" + ns + "-";
    const std::string stale = prefix + std::to_string(dead) + "-1-stale0";
    const std::string reused = prefix + std::to_string(::getpid()) + "-1-reused";  // this pid, not this process
    const std::string others = prefix + std::to_string(dead) + "-1-others";
    const std::string remote = ".scaledown-elsewhere-" + ns + "-" + std::to_string(dead) + "-1-remote";
    const std::string older = ".scaledown-Ab12Cd";
    for (const std::string& name : {stale, reused, others, remote, older}) WriteFile(PathOf(name), "left");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(PathOf(others).c_str(), kUnprivilegedId, kUnprivilegedId), 0);
    }
    WriteFile(PathOf("report.txt"), "old");

    fileio::SaveFile(PathOf("report.txt"), "new", kPrefix);

    EXPECT_EQ(ReadFile(PathOf("report.txt")), "new");
    std::set<std::string> want{"report.txt", remote, older};
    if (::geteuid() == 0)
        want.insert(others);
    EXPECT_EQ(Entries(), want);
}

// A program that reports its saves keeps a signal that arrived during one until it has reported:
// a complete save is never hidden behind an exit by a signal.
namespace {

// Set by a SIGTERM that reaches the test child outside the writer's hold: before the save began
// or after it had put this handler back (the test's signal can come late on a busy machine).
volatile std::sig_atomic_t gSignalOutsideTheHold = 0;

extern "C" void NoteSignalOutsideTheHold(int)
{
    gSignalOutsideTheHold = 1;
}

}  // namespace

TEST_F(FileWriterTest, ASignalDuringASaveCanWaitForItsReport)
{
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer runs a program's signal handlers late, at its next intercepted call, and by
    // then the save may have put the old handling back: the signal ends the child as if it had
    // never been held. What this test asks is a fact of the kernel's delivery, not of threads.
    GTEST_SKIP() << "ThreadSanitizer defers signal handlers past the hold";
#endif
    const std::string path = PathOf("big.bin");
    // The signal is sent when the new content's name appears, and the save may be over by the
    // time it arrives; such an attempt says so and is made again, so that what is judged is a
    // signal that came while the file was being written.
    constexpr int kAttempts = 20;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        WriteFile(path, "old content");
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        const int watch = WatchCreations(folder);
        ASSERT_GE(watch, 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            std::signal(SIGTERM, NoteSignalOutsideTheHold);
            fileio::KeepHeldSignalsForCaller();
            try {
                fileio::SaveFile(path, std::string(32 << 20, 'x'), kPrefix);
            } catch (...) {
                ::_exit(2);
            }
            if (gSignalOutsideTheHold) {
                const ssize_t ignored = ::write(report[1], "late", 4);
                (void)ignored;
                ::_exit(4);
            }
            const ssize_t ignored = ::write(report[1], "saved", 5);
            (void)ignored;
            std::signal(SIGTERM, SIG_DFL);
            fileio::RaiseHeldSignal();
            ::_exit(3);
        }
        ::close(report[1]);
        SignalWhenATemporaryFileIsNamed(watch, child, SIGTERM);
        char said[16] = {};
        const ssize_t got = ::read(report[0], said, sizeof said);
        ::close(report[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string told(said, got > 0 ? std::size_t(got) : 0);
        EXPECT_EQ(fs::file_size(path), std::size_t(32 << 20));
        EXPECT_EQ(Entries(), std::set<std::string>{"big.bin"});
        if (told == "late" && attempt < kAttempts)
            continue;
        EXPECT_EQ(told, "saved");
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
        break;
    }
}

TEST_F(FileWriterTest, FoldersAreMadeWhereMissingAndWalkedAsASaveWalksThem)
{
    const auto makeError = [](const std::string& Path) {
        try {
            fileio::MakeFolders(Path, kPrefix);
        } catch (const EInOutError& error) {
            return error.Message();
        }
        return std::string();
    };
    // Missing folders made, one that is there kept with what it holds, through the user's own
    // link, and a name that is not UTF-8.
    EXPECT_EQ(makeError(PathOf("a/b/c")), "");
    EXPECT_TRUE(fs::is_directory(PathOf("a/b/c")));
    WriteFile(PathOf("a/b/kept.txt"), "kept");
    EXPECT_EQ(makeError(PathOf("a/b")), "");
    EXPECT_EQ(ReadFile(PathOf("a/b/kept.txt")), "kept");
    fs::create_symlink(PathOf("a"), PathOf("to-a"));
    EXPECT_EQ(makeError(PathOf("to-a/d\xFF/")), "");
    EXPECT_TRUE(fs::is_directory(PathOf("a/d\xFF")));

    WriteFile(PathOf("file"), "");
    EXPECT_EQ(makeError(PathOf("file/x")), FileMessage(PathOf("file/x"), ENOTDIR));
    EXPECT_EQ(makeError(PathOf("file")), FileMessage(PathOf("file"), ENOTDIR));
    EXPECT_EQ(makeError(""), FileMessage("", ENOENT));

    // Where the user may not create one; nothing made on the way.
    fs::create_directory(PathOf("closed"));
    ASSERT_EQ(::chmod(PathOf("closed").c_str(), 0555), 0);
    const std::string closed = PathOf("closed/x/y");
    EXPECT_EQ(RunUnprivileged([&] {
                  const std::string error = makeError(closed);
                  return error == FileMessage(closed, EACCES) ? std::string() : error;
              }),
              "");
    EXPECT_FALSE(fs::exists(PathOf("closed/x")));

    if (::geteuid() != 0)
        return;  // another user's link needs root to make
    fs::create_directory(PathOf("sticky"));
    ASSERT_EQ(::chmod(PathOf("sticky").c_str(), 01777), 0);
    MakeLinkOwnedBy(PathOf("elsewhere"), PathOf("sticky/planted"), kUnprivilegedId);
    EXPECT_NE(makeError(PathOf("sticky/planted/x")).find("belongs to nobody (uid 65534)"), std::string::npos);
    EXPECT_FALSE(fs::exists(PathOf("elsewhere")));
}
