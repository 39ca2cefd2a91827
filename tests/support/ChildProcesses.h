#pragma once

// What the tests of "no child outlives its parent" share: the children of a process as /proc
// lists them, and this test process as the subreaper that the orphans of a killed parent come
// to, so that their end is waited for rather than guessed by a pause.

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The processes whose parent is Parent.
inline std::vector<pid_t> ChildrenOf(pid_t Parent)
{
    std::vector<pid_t> children;
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(it->path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (name) state ppid ...": the name may hold spaces and parentheses itself.
        const std::size_t nameEnd = line.rfind(')');
        if (nameEnd == std::string::npos)
            continue;
        std::istringstream rest(line.substr(nameEnd + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == Parent)
            children.push_back(pid_t(std::atoi(name.c_str())));
    }
    return children;
}

// Its command line, the words joined by spaces.
inline std::string CommandLineOf(pid_t Pid)
{
    std::ifstream file("/proc/" + std::to_string(Pid) + "/cmdline");
    std::string words((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    for (char& c : words)
        if (c == '\0')
            c = ' ';
    return words;
}

// A child of Parent for which Accept holds (any, when empty), waited for up to Bound; 0 when none came.
inline pid_t AwaitChildOf(pid_t Parent, const std::function<bool(pid_t)>& Accept = {},
                          std::chrono::seconds Bound = std::chrono::seconds(60))
{
    const auto giveUp = std::chrono::steady_clock::now() + Bound;
    while (std::chrono::steady_clock::now() < giveUp) {
        for (const pid_t child : ChildrenOf(Parent))
            if (!Accept || Accept(child))
                return child;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

// While it lives, the orphans of this process's descendants come to this process instead of
// init, so that a test can wait for them.
class TSubreaperScope {
public:
    TSubreaperScope() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }
    ~TSubreaperScope() { ::prctl(PR_SET_CHILD_SUBREAPER, 0); }
    TSubreaperScope(const TSubreaperScope&) = delete;
    TSubreaperScope& operator=(const TSubreaperScope&) = delete;
};

// Waits up to Bound for Pid, a child of this process (an adopted orphan, say), to end, and
// returns its wait status. One that is still there then is killed, and -1 returned.
inline int AwaitEndOf(pid_t Pid, std::chrono::seconds Bound = std::chrono::seconds(60))
{
    const auto giveUp = std::chrono::steady_clock::now() + Bound;
    while (std::chrono::steady_clock::now() < giveUp) {
        int status = 0;
        const pid_t done = ::waitpid(Pid, &status, WNOHANG);
        if (done == Pid)
            return status;
        if (done < 0)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(Pid, SIGKILL);
    ::waitpid(Pid, nullptr, 0);
    return -1;
}

// True when Status says the process was ended by SIGKILL: the parent-death signal of every
// child here, and a signal nothing else sends them in these tests.
inline bool WasKilled(int Status)
{
    return Status != -1 && WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL;
}
