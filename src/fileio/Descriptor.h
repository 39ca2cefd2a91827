#pragma once

// Pieces the file writer's parts share; not for use outside src/fileio.

#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>

#include "platform/Exception.h"

namespace fileio {

// A descriptor closed on every way out; Close() reports what a delayed write shows only there.
class TDescriptor {
public:
    explicit TDescriptor(int Fd = -1) noexcept : fd_(Fd) {}
    ~TDescriptor() { Reset(); }
    TDescriptor(TDescriptor&& Other) noexcept : fd_(std::exchange(Other.fd_, -1)) {}
    TDescriptor& operator=(TDescriptor&& Other) noexcept
    {
        if (this != &Other) {
            Reset();
            fd_ = std::exchange(Other.fd_, -1);
        }
        return *this;
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    void Reset()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }
    bool Close() { return ::close(std::exchange(fd_, -1)) == 0; }

private:
    int fd_;
};

// Raises EInOutError "<Prefix> "<Path>": <reason>", the one shape of every save's failure.
class TFailure {
public:
    TFailure(const std::string& Prefix, const std::string& Path) : head_(Prefix + " \"" + Path + "\": ") {}

    [[noreturn]] void File(int Error) const { Say(std::strerror(Error)); }
    [[noreturn]] void Folder(const std::string& Folder, int Error) const
    {
        Say("folder \"" + Folder + "\": " + std::strerror(Error));
    }
    [[noreturn]] void Say(const std::string& Reason) const { throw EInOutError(head_ + Reason); }

private:
    std::string head_;
};

// Writes every byte, going on after short writes and interrupted calls; 0 or the errno.
int WriteAll(int Fd, const char* Data, std::size_t Size);

}  // namespace fileio
