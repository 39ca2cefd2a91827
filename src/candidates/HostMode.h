#pragma once

// The host mode of this program's executable: the process in which candidate libraries are
// loaded and called, started by the program (HostProcess.h) as `PROGRAM --candidate-host`. Every
// main() of a program that starts hosts (the two programs and the test programs) asks first.

#include <optional>

// When argv[1] is the host mode's argument, runs the host until the program closes its request
// socket and returns the exit status; otherwise nothing, and main() goes on as it would.
std::optional<int> RunCandidateHostIfAsked(int argc, char* argv[]);
