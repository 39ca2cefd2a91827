#include "fileio/FileReader.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <thread>

#include "fileio/Descriptor.h"

namespace fileio {

namespace {

constexpr std::size_t kChunkBytes = std::size_t(1) << 16;
// How often a FIFO without a writer is looked at again: opening it for writing wakes no reader
// that polls, so only a read tells that a writer has come.
constexpr std::chrono::milliseconds kWriterLookInterval{10};

// "512 MB (536870912 bytes)", or the bytes alone for a limit that is no whole number of MB.
std::string SizeText(std::size_t Bytes)
{
    const std::string bytes = std::to_string(Bytes) + " bytes";
    if (Bytes == 0 || Bytes % (std::size_t(1) << 20) != 0)
        return bytes;
    return std::to_string(Bytes >> 20) + " MB (" + bytes + ")";
}

std::string DurationText(std::chrono::milliseconds Wait)
{
    if (Wait.count() % 1000 == 0)
        return std::to_string(Wait.count() / 1000) + " s";
    return std::to_string(Wait.count()) + " ms";
}

// Refuses what is neither a regular file nor a pipe, saying what it is.
void RefuseKind(mode_t Mode, const TFailure& Fail)
{
    if (S_ISREG(Mode) || S_ISFIFO(Mode))
        return;
    if (S_ISDIR(Mode))
        Fail.Say("it is a folder, not a file");
    const char* kind = S_ISCHR(Mode)    ? "a character device"
                       : S_ISBLK(Mode)  ? "a block device"
                       : S_ISSOCK(Mode) ? "a socket"
                                        : "a special file";
    Fail.Say(std::string("it is ") + kind + ", not a file or a pipe");
}

[[noreturn]] void RefuseTooLarge(const TInputLimits& Limits, const TFailure& Fail)
{
    Fail.Say("it holds more than " + SizeText(Limits.MaxBytes) + ", the most that is read from one input");
}

// An anonymous pipe (of a shell's "|" or "<(...)") has had its writer from the start: when it
// reads as ended, it has ended. A FIFO's writer may still come.
bool IsAnonymousPipe(int Fd)
{
    struct statfs info {};
    return ::fstatfs(Fd, &info) == 0 && info.f_type == PIPEFS_MAGIC;
}

void Append(std::string& Bytes, const char* Data, std::size_t Size, const TInputLimits& Limits, const TFailure& Fail)
{
    if (Size > Limits.MaxBytes - Bytes.size())
        RefuseTooLarge(Limits, Fail);
    Bytes.append(Data, Size);
}

std::string ReadRegularFile(int Fd, const struct stat& Info, const TInputLimits& Limits, const TFailure& Fail)
{
    if (Info.st_size < 0 || std::uint64_t(Info.st_size) > Limits.MaxBytes)
        RefuseTooLarge(Limits, Fail);
    std::string bytes;
    bytes.reserve(std::size_t(Info.st_size));
    std::string buffer(kChunkBytes, '\0');
    for (;;) {
        const ssize_t got = ::read(Fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            Fail.File(errno);
        if (got == 0)
            return bytes;
        Append(bytes, buffer.data(), std::size_t(got), Limits, Fail);
    }
}

// Reads a pipe opened without waiting (O_NONBLOCK): a read that finds no data fails with EAGAIN
// while a writer holds the pipe open and reads as its end when none does, so the two tell
// whether a writer is there; poll then waits for its data without a limit.
std::string ReadPipe(int Fd, const TInputLimits& Limits, const TFailure& Fail)
{
    bool writerCame = IsAnonymousPipe(Fd);
    const auto giveUp = std::chrono::steady_clock::now() + Limits.WriterWait;
    std::string bytes;
    std::string buffer(kChunkBytes, '\0');
    for (;;) {
        const ssize_t got = ::read(Fd, buffer.data(), buffer.size());
        if (got > 0) {
            writerCame = true;
            Append(bytes, buffer.data(), std::size_t(got), Limits, Fail);
            continue;
        }
        if (got == 0) {
            if (writerCame)
                return bytes;
            if (std::chrono::steady_clock::now() >= giveUp)
                Fail.Say("it is a FIFO (named pipe) that no program opened for writing within " +
                         DurationText(Limits.WriterWait));
            std::this_thread::sleep_for(kWriterLookInterval);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN)
            Fail.File(errno);
        writerCame = true;
        struct pollfd wait {
            Fd, POLLIN, 0
        };
        if (::poll(&wait, 1, -1) < 0 && errno != EINTR)
            Fail.File(errno);
    }
}

}  // namespace

std::string ReadInputFile(const std::string& Path, const std::string& FailurePrefix, const TInputLimits& Limits)
{
    const TFailure fail(FailurePrefix, Path);
    if (Path.empty())
        fail.File(ENOENT);
    // Judged before it is opened: opening a FIFO for reading would wait for a writer, and
    // opening a device can have effects of its own.
    struct stat info {};
    if (::stat(Path.c_str(), &info) != 0)
        fail.File(errno);
    RefuseKind(info.st_mode, fail);
    if (S_ISREG(info.st_mode) && std::uint64_t(info.st_size) > Limits.MaxBytes)
        RefuseTooLarge(Limits, fail);
    // Without waiting, and judged again: the name may stand for something else by now.
    const TDescriptor file(::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.Valid())
        fail.File(errno);
    if (::fstat(file.Get(), &info) != 0)
        fail.File(errno);
    RefuseKind(info.st_mode, fail);
    if (S_ISREG(info.st_mode)) {
        ::fcntl(file.Get(), F_SETFL, ::fcntl(file.Get(), F_GETFL) & ~O_NONBLOCK);
        return ReadRegularFile(file.Get(), info, Limits, fail);
    }
    return ReadPipe(file.Get(), Limits, fail);
}

}  // namespace fileio
