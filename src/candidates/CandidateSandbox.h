#pragma once

// Validation of a candidate in a child process: a crash, a hang or a write past its result ends
// the child, not the program, and becomes a failed validation that says what happened.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

struct TChildSeries {
    std::string Name;  // "TestUnitScale", ... as the failure messages name it
    std::function<bool()> Run;
};

// How long a candidate's whole validation may take before it counts as hung. 60 s unless set.
std::chrono::milliseconds CandidateTimeLimit();
void SetCandidateTimeLimit(std::chrono::milliseconds Limit);

struct TSandboxOptions {
    std::chrono::milliseconds TimeLimit = CandidateTimeLimit();
    // Called every few tens of milliseconds while the child runs, so that a window can show
    // that something is going on. May be empty.
    std::function<void()> WhileWaiting;
};

// Runs Series in order in a child process, stopping at the first that returns false, with every
// candidate call guarded (see SetGuardedCalls). Returns true when all of them passed. What the
// series would have done in process still happens here: the first mismatch of a failing series
// reaches the validation's mismatch observer, a factor-sweep message its hook, and the random
// source carries on from the state the child left.
//
// Raises Exception with the message of an exception that ended a series (the candidate's own
// message, say), and ECandidateFault when the child ended without an outcome: "crashed with
// SIGSEGV in TestSmallRandom", "wrote past its result in TestUnitScale", "no result after 60 s
// in TestFactorSweep", "ended without a result (exit status 3) in TestConstantColor". Raises
// Exception when no child process can be started.
bool RunSeriesInChild(const std::vector<TChildSeries>& Series, const TSandboxOptions& Options = {});

// "60 s", "1.5 s", "0.25 s".
std::string FormatSeconds(std::chrono::milliseconds Duration);
// "SIGSEGV", "SIGKILL", ...: the name of a signal as the messages give it.
std::string SignalName(int Signal);
