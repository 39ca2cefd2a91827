#pragma once

// Running this program again as a child process, for `bench --processes`: each process gets
// its own memory layout and start-up, which is the variation the rounds of one process cannot
// show.

#include <string>
#include <vector>

struct TChildOutput {
    std::string Stdout;
    int ExitStatus = 0;  // the child's exit status, or 128 + signal when a signal ended it
};

// Words every child gets before its own (the candidates this process loaded, say), so that it
// runs with the same implementations.
void SetArgumentsForEveryChild(std::vector<std::string> Args);

// Runs this program's own executable with the words for every child and then Args (stdin and
// stderr shared with this process, stdout captured) and waits for it. The child is killed when
// this process ends first. Raises Exception when it cannot be started.
TChildOutput RunSelf(const std::vector<std::string>& Args);
