// main() of the test programs: a test that loads a candidate starts this very executable as the
// candidate's host (argv[1] --candidate-host), which must then be the host, not the tests.

#include <gtest/gtest.h>

#include "candidates/HostMode.h"

int main(int argc, char* argv[])
{
    if (const std::optional<int> status = RunCandidateHostIfAsked(argc, argv))
        return *status;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
