// scaledown-cli: the validation and benchmark commands for terminals, scripts and CI, driving the
// same commands as the main window through a console view. Exit status: 0 success, 1 a failed
// validation, benchmark or scale, or output that could not be written, 2 bad arguments
// (including a --report file or an output picture that cannot be written, found before any run).

#include "candidates/HostMode.h"
#include "cli/CliCommands.h"

int main(int argc, char* argv[])
{
    // A candidate's code runs only in a host process of this executable, started by the program.
    if (const std::optional<int> status = RunCandidateHostIfAsked(argc, argv))
        return *status;
    return RunCli(argc, argv);
}
