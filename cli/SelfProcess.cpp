#include "cli/SelfProcess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Exception.h"

extern char** environ;

namespace {

std::vector<std::string>& ChildArguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

std::string ErrorText(int Error)
{
    return std::strerror(Error);
}

}  // namespace

void SetArgumentsForEveryChild(std::vector<std::string> Args)
{
    ChildArguments() = std::move(Args);
}

TChildOutput RunSelf(const std::vector<std::string>& Args)
{
    // /proc/self/exe rather than argv[0]: the same file even when the program was started
    // through a relative path or a search of PATH.
    const std::string executable = "/proc/self/exe";
    std::vector<char*> argv;
    std::string programName = "scaledown-cli";
    argv.push_back(programName.data());
    std::vector<std::string> words = ChildArguments();
    words.insert(words.end(), Args.begin(), Args.end());
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw Exception("cannot start another process: " + ErrorText(errno));
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    pid_t child = 0;
    const int spawnError = ::posix_spawn(&child, executable.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawnError != 0) {
        ::close(pipeEnds[0]);
        throw Exception("cannot start another process: " + ErrorText(spawnError));
    }

    TChildOutput output;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer);
        if (got > 0) {
            output.Stdout.append(buffer, std::size_t(got));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        break;
    }
    ::close(pipeEnds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0)
        if (errno != EINTR)
            throw Exception("cannot wait for the child process: " + ErrorText(errno));
    output.ExitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return output;
}
