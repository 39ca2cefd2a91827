#pragma once

// scaledown-cli run as a user runs it, for the tests that look at the real executable: its exit
// status, its output and the time it took. Only what a run leaves can be asserted, never how
// long it took.

#include <chrono>
#include <string>
#include <vector>

#include "process/ChildProcess.h"

struct TCliRun {
    int Status = -1;
    std::string Out;
    std::string Err;
    std::chrono::steady_clock::duration Took{};
};

inline std::string Show(const TCliRun& Run)
{
    return "exit status " + std::to_string(Run.Status) + "\n--- stdout\n" + Run.Out + "--- stderr\n" + Run.Err;
}

// Runs SCALEDOWN_CLI with Args, its input empty, and waits for it to end (killed after Bound),
// its output read to the end.
inline TCliRun RunCli(const std::vector<std::string>& Args, std::chrono::seconds Bound = std::chrono::seconds(120))
{
    std::vector<std::string> words{"scaledown-cli"};
    words.insert(words.end(), Args.begin(), Args.end());
    TChildSetup setup;
    setup.Stdin = EChildStream::Discard;
    setup.Stdout = EChildStream::Capture;
    setup.Stderr = EChildStream::Capture;
    const auto started = std::chrono::steady_clock::now();
    TChildProcess child = TChildProcess::Exec(std::move(setup), SCALEDOWN_CLI, words);
    const TChildResult result = child.Finish(started + Bound);
    return {result.End.ShellStatus(), result.Stdout, result.Stderr, std::chrono::steady_clock::now() - started};
}
