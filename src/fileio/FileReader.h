#pragma once

// The one reader for files that come from outside (saved results read back). What it reads is
// bounded in kind and in size, so that a name given on the command line can make the program
// neither read without end (/dev/zero), nor wait for ever (a FIFO no one writes to), nor open a
// device, which can have effects of its own.
//
// - a regular file: read whole; refused before the first byte is read when it is larger than the
//   limit, and when it grows past the limit while it is read;
// - a pipe ("<(command)", /dev/stdin fed by a pipe) or a FIFO: read to its end, for as long as
//   its writer takes, until no more than the limit has come through; a FIFO that no program has
//   opened for writing within the writer wait is refused, since then none may ever come;
// - a folder, a device or a socket: refused at once, never opened.
//
// The path is bytes, taken and reported as given; links are followed as any reader follows them.

#include <chrono>
#include <cstddef>
#include <string>

namespace fileio {

inline constexpr std::size_t kInputSizeLimit = std::size_t(512) << 20;
inline constexpr std::chrono::milliseconds kFifoWriterWait{3000};

struct TInputLimits {
    std::size_t MaxBytes = kInputSizeLimit;
    std::chrono::milliseconds WriterWait = kFifoWriterWait;
};

// The bytes of Path, read by the rules above. Raises EInOutError
// "<FailurePrefix> "<Path>": <reason>" with the system's reason, or saying what kind of file it
// is, that it is too large, or that no writer came.
std::string ReadInputFile(const std::string& Path, const std::string& FailurePrefix, const TInputLimits& Limits = {});

}  // namespace fileio
