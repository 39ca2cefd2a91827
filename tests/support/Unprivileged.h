#pragma once

// Runs part of a test as an ordinary user, so that the kernel checks file rights as it does for
// everyone but root: CI runs the suite as root, and a rights test skipped there proves nothing.

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

// The user the rights tests run as when the suite runs as root.
inline constexpr uid_t kUnprivilegedId = 65534;

// Runs Body in a child process as an ordinary user (when the suite runs as root), so that the
// kernel checks file rights as it does for everyone but root. Returns what Body returned; a
// non-empty text is a failure description.
inline std::string RunUnprivileged(const std::function<std::string()>& Body)
{
    int channel[2];
    if (::pipe(channel) != 0)
        return std::string("pipe: ") + std::strerror(errno);
    const pid_t child = ::fork();
    if (child < 0)
        return std::string("fork: ") + std::strerror(errno);
    if (child == 0) {
        ::close(channel[0]);
        std::string result;
        if (::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0))
            result = std::string("cannot drop privileges: ") + std::strerror(errno);
        else
            result = Body();
        const ssize_t ignored = ::write(channel[1], result.data(), result.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string result;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) result.append(buffer, std::size_t(got));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status))
        return "the unprivileged child did not end normally";
    return result;
}
