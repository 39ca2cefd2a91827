/*
 * Checks fileio::ReadInputFile by giving it regular files, links, devices, a socket, pipes and a
 * FIFO, and comparing either the bytes it returns or the exact text of the EInOutError it raises.
 * Refusals pass through ReadError, which turns the exception into a string, and are mostly
 * compared with what Message builds from the same prefix. The limits in kSmall are shared: its
 * size bound sets the file lengths used, and its WriterWait also scales the sleeps and time
 * checks. Where a writer must act while the read is blocked, it runs on a second thread that is
 * joined before the test ends.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "fileio/FileReader.h"
#include "platform/Exception.h"
#include "support/ScratchFolderTest.h"
#include "support/Unprivileged.h"

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;

constexpr const char* kPrefix = "Cannot read the test input";

// Small bounds, so that a refusal needs neither 512 MB nor a wait of seconds.
constexpr fileio::TInputLimits kSmall{16, 300ms};

std::string Message(const std::string& Path, const std::string& Reason)
{
    return std::string(kPrefix) + " \"" + Path + "\": " + Reason;
}

// The message ReadInputFile raised, or "" when it read.
std::string ReadError(const std::string& Path, const fileio::TInputLimits& Limits = kSmall)
{
    // Only EInOutError becomes text; any other exception escapes and fails the test by itself.
    // Since "" stands for a successful read, a comparison with a non-empty message also fails when
    // nothing was raised.
    try {
        fileio::ReadInputFile(Path, kPrefix, Limits);
    } catch (const EInOutError& error) {
        return error.Message();
    }
    return {};
}

// A write to a pipe may take only part of the bytes, so the loop resumes at the offset reached.
// ASSERT_GT needs a void function and leaves only this one: after a failure the caller carries on.
void WriteAllOrFail(int Fd, const std::string& Bytes)
{
    for (std::size_t done = 0; done < Bytes.size();) {
        const ssize_t wrote = ::write(Fd, Bytes.data() + done, Bytes.size() - done);
        ASSERT_GT(wrote, 0) << std::strerror(errno);
        done += std::size_t(wrote);
    }
}

using FileReaderTest = TScratchFolderTest;

}  // namespace

TEST_F(FileReaderTest, ARegularFileIsReadWholeUpToTheLimit)
{
    // Any bytes, under a name that is not UTF-8.
    const std::string bytes("{\"a\":\0\xFF\x1B}\n", 10);
    const std::string path = PathOf("saved\xFF.json");
    // The 10 bytes, embedded NUL included, get 6 spaces to make exactly 16, the largest size
    // kSmall allows.
    WriteFile(path, bytes + std::string(16 - bytes.size(), ' '));
    EXPECT_EQ(fileio::ReadInputFile(path, kPrefix, kSmall), bytes + std::string(16 - bytes.size(), ' '));
    WriteFile(PathOf("empty.json"), "");
    EXPECT_EQ(fileio::ReadInputFile(PathOf("empty.json"), kPrefix, kSmall), "");
    // Through a link, as any reader follows it.
    fs::create_symlink(path, PathOf("link.json"));
    EXPECT_EQ(fileio::ReadInputFile(PathOf("link.json"), kPrefix, kSmall).size(), 16u);
}

TEST_F(FileReaderTest, WhatIsNoFileOrPipeIsRefusedSayingWhatItIs)
{
    fs::create_directory(PathOf("folder"));
    struct sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = PathOf("socket");
    // Strictly less, because strcpy also writes the terminating NUL into the fixed-size sun_path.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::strcpy(address.sun_path, socketPath.c_str());
    const int listening = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding is what creates the socket's entry in the folder; nothing has to listen or connect
    // for this test.
    ASSERT_EQ(::bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    // The reason follows from the link's target, while the expected message names the link itself.
    fs::create_symlink("/dev/zero", PathOf("zero-link"));

    struct TCase {
        const char* what;
        std::string path;
        std::string reason;
    };
    const TCase cases[] = {
        {"a folder", PathOf("folder"), "it is a folder, not a file"},
        {"a device that never ends", "/dev/zero", "it is a character device, not a file or a pipe"},
        {"a device behind a link", PathOf("zero-link"), "it is a character device, not a file or a pipe"},
        {"an empty device", "/dev/null", "it is a character device, not a file or a pipe"},
        {"a socket", socketPath, "it is a socket, not a file or a pipe"},
        {"a missing file", PathOf("missing.json"), std::strerror(ENOENT)},
        {"no name", "", std::strerror(ENOENT)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadError(c.path), Message(c.path, c.reason));
    }
    ::close(listening);
}

TEST_F(FileReaderTest, AFileLargerThanTheLimitIsRefusedUnread)
{
    const std::string tooLarge = "Cannot read the test input \"" + PathOf("large.json") +
                                 "\": it holds more than 16 bytes, the most that is read from one input";
    // One byte over the limit of 16.
    WriteFile(PathOf("large.json"), std::string(17, 'x'));
    EXPECT_EQ(ReadError(PathOf("large.json")), tooLarge);
    // A limit of whole megabytes is named as such.
    ASSERT_EQ(::truncate(PathOf("large.json").c_str(), off_t(fileio::kInputSizeLimit) + 1), 0);
    // The empty braces select the default limits instead of kSmall. The file is now 536870913
    // bytes long, one over 512 * 1024 * 1024, but truncate only set its length, so no such amount
    // was written.
    EXPECT_EQ(ReadError(PathOf("large.json"), {}),
              Message(PathOf("large.json"),
                      "it holds more than 512 MB (536870912 bytes), the most that is read from one input"));
}

TEST_F(FileReaderTest, APipeIsReadToItsEndHoweverLongItsWriterTakes)
{
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    // Longer than the writer wait: a writer that is there may take its time.
    std::thread writer([&] {
        WriteAllOrFail(ends[1], "{\"first\": ");
        // 600 ms of silence against a WriterWait of 300 ms. Both pieces together are 12 bytes, so
        // the size limit plays no part.
        std::this_thread::sleep_for(kSmall.WriterWait * 2);
        WriteAllOrFail(ends[1], "1}");
        ::close(ends[1]);
    });
    // This path names the pipe only while ends[0] is open, so that end is closed after the read.
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    EXPECT_EQ(fileio::ReadInputFile(path, kPrefix, kSmall), "{\"first\": 1}");
    writer.join();
    ::close(ends[0]);

    // An empty pipe whose writer has gone has ended: no wait for a writer that cannot come.
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    ::close(ends[1]);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(fileio::ReadInputFile("/proc/self/fd/" + std::to_string(ends[0]), kPrefix, kSmall), "");
    // Finishing in under 300 ms shows that the end of the pipe was seen at once rather than after
    // the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, kSmall.WriterWait);
    ::close(ends[0]);
}

TEST_F(FileReaderTest, APipeThatBringsMoreThanTheLimitIsRefused)
{
    // Its writer would never stop on its own; it ends when the reader has closed the pipe.
    const auto oldPipeHandling = std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    std::thread writer([&] {
        const std::string block(1024, '0');
        // The loop blocks whenever the pipe is full and ends when write fails with EPIPE, once no
        // read end is open. With SIGPIPE at its default action, that write would end the whole
        // test program.
        while (::write(ends[1], block.data(), block.size()) > 0) {
        }
    });
    const std::string path = "/proc/self/fd/" + std::to_string(ends[0]);
    EXPECT_EQ(ReadError(path, {4096, kSmall.WriterWait}),
              Message(path, "it holds more than 4096 bytes, the most that is read from one input"));
    ::close(ends[0]);
    // The join has to follow the closing of ends[0], or the writer could stay blocked on a full
    // pipe. Its own end is closed only afterwards, because the thread uses it until then.
    writer.join();
    ::close(ends[1]);
    std::signal(SIGPIPE, oldPipeHandling);
}

TEST_F(FileReaderTest, AFifoIsReadWhenItsWriterComesAndRefusedWhenNoneDoes)
{
    const std::string fifo = PathOf("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ReadError(fifo),
              Message(fifo, "it is a FIFO (named pipe) that no program opened for writing within 300 ms"));
    // The lower bound shows that the refusal came after the full wait, not at the first look.
    EXPECT_GE(std::chrono::steady_clock::now() - started, kSmall.WriterWait);

    // A writer that comes within the wait, and then takes longer than it to write.
    std::thread writer([&] {
        // The writer comes after about 100 ms, inside the 300 ms wait, then stays silent for 600
        // ms: the wait covers only the writer's arrival, not its first byte.
        std::this_thread::sleep_for(kSmall.WriterWait / 3);
        // Opening a FIFO for writing blocks until it is also open for reading, so the two threads
        // meet here.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        std::this_thread::sleep_for(kSmall.WriterWait * 2);
        WriteAllOrFail(fd, "[1, 2, 3]");
        ::close(fd);
    });
    EXPECT_EQ(fileio::ReadInputFile(fifo, kPrefix, kSmall), "[1, 2, 3]");
    writer.join();
}

TEST_F(FileReaderTest, AFileTheUserMayNotReadIsRefusedWithTheSystemsReason)
{
    WriteFile(PathOf("secret.json"), "{}");
    ASSERT_EQ(::chmod(PathOf("secret.json").c_str(), 0), 0);
    const std::string path = PathOf("secret.json");
    // Mode 0 does not stop root, so the read is tried without privileges. The lambda returns its
    // verdict as text, empty for a match, so that a mismatch shows both messages in the outer
    // assertion.
    EXPECT_EQ(RunUnprivileged([&] {
                  const std::string error = ReadError(path);
                  const std::string expected = Message(path, std::strerror(EACCES));
                  return error == expected ? std::string() : "'" + error + "', expected '" + expected + "'";
              }),
              "");
}
