#include "cli/StandardStreams.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "cli/CliCommands.h"
#include "fileio/FileWriter.h"

namespace {

struct TWatchedStream {
    int Fd;
    int FirstError = 0;
};

TWatchedStream gOutput{STDOUT_FILENO};
TWatchedStream gError{STDERR_FILENO};

ssize_t WriteWatched(void* Cookie, const char* Data, size_t Size)
{
    auto* stream = static_cast<TWatchedStream*>(Cookie);
    size_t written = 0;
    while (written < Size) {
        const ssize_t n = ::write(stream->Fd, Data + written, Size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (stream->FirstError == 0)
                stream->FirstError = n < 0 ? errno : EIO;
            return written > 0 ? ssize_t(written) : -1;
        }
        written += size_t(n);
    }
    return ssize_t(written);
}

FILE* OpenWatched(TWatchedStream& Stream, int BufferMode)
{
    const cookie_io_functions_t functions{nullptr, WriteWatched, nullptr, nullptr};
    FILE* file = ::fopencookie(&Stream, "w", functions);
    if (file)
        std::setvbuf(file, nullptr, BufferMode, BufferMode == _IONBF ? 0 : BUFSIZ);
    return file;
}

}  // namespace

void WatchStandardStreams()
{
    // Past the file-size limit (ulimit -f) a write raises SIGXFSZ, whose default ends the
    // program without a word and with the output cut; ignored, the write fails with EFBIG and
    // the command says "write error: File too large" like for any other failed write.
    std::signal(SIGXFSZ, SIG_IGN);
    // A Ctrl-C that arrives while a file is saved waits for the save, and then for its report:
    // a complete save is never hidden behind an exit by a signal.
    fileio::KeepHeldSignalsForCaller();
    std::fflush(stdout);
    std::fflush(stderr);
    // glibc lets a program assign its standard streams; the old ones stay open and unused.
    if (FILE* output = OpenWatched(gOutput, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF))
        stdout = output;
    if (FILE* error = OpenWatched(gError, _IONBF))
        stderr = error;
}

int FinishStandardStreams(int Status)
{
    const bool outputFlushed = std::fflush(stdout) == 0;
    const int flushError = errno;
    int outputError = gOutput.FirstError;
    if (outputError == 0 && (!outputFlushed || std::ferror(stdout)))
        outputError = flushError != 0 ? flushError : EIO;
    if (outputError != 0) {
        std::fprintf(stderr, "scaledown-cli: write error: %s\n", std::strerror(outputError));
        if (Status == kExitSuccess)
            Status = kExitFailure;
    }
    std::fflush(stderr);
    if ((gError.FirstError != 0 || std::ferror(stderr)) && Status == kExitSuccess)
        Status = kExitFailure;
    fileio::RaiseHeldSignal();
    return Status;
}
