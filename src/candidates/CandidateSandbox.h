#pragma once

// Validation of a candidate in its host process: a crash, a hang, an exit or a write past its
// result ends the host, not the program, and becomes a failed validation that says what happened.

#include <chrono>
#include <functional>
#include <string>

struct TCandidate;

// How long a candidate's whole validation (and any other request to its host) may take before
// it counts as hung. 60 s unless set.
std::chrono::milliseconds CandidateTimeLimit();
void SetCandidateTimeLimit(std::chrono::milliseconds Limit);

struct TSandboxOptions {
    std::chrono::milliseconds TimeLimit = CandidateTimeLimit();
    // Called every few tens of milliseconds while the host runs, so that a window can show that
    // something is going on; what it raises (a stop) ends the host and the validation with it.
    // May be empty.
    std::function<void()> WhileWaiting;
};

// Runs the four validation series on Candidate in its host (started first when none runs),
// stopping at the first that fails, every candidate call guarded. Returns true when all four
// passed. What the series would have done in this process still happens here: the first
// mismatch of a failing series reaches the validation's mismatch observer, a factor-sweep
// message its hook, and the random source carries on from the state the host left.
//
// Raises Exception with the message of an exception that ended a series (the candidate's own
// message, say), and ECandidateFault when the host found a fault or ended without an outcome:
// "crashed with SIGSEGV in TestSmallRandom while scaling a 2 x 2 bitmap at factor 2.7", "wrote
// past its result in TestUnitScale", "no result after 60 s in TestFactorSweep", "called exit(3)
// in TestUnitScale ...". Raises Exception when no host can be started.
bool ValidateInHost(TCandidate& Candidate, const TSandboxOptions& Options = {});

// "60 s", "1.5 s", "0.25 s".
std::string FormatSeconds(std::chrono::milliseconds Duration);
// "SIGSEGV", "SIGKILL", ...: the name of a signal as the messages give it.
std::string SignalName(int Signal);
