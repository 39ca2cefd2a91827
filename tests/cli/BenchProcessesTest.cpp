// bench --processes on the real executable: its measuring children go with it when it is
// killed, instead of timing on at full load with nobody waiting for them.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "process/ChildProcess.h"
#include "support/ChildProcesses.h"

TEST(BenchProcesses, ASigtermToTheParentLeavesNoChild)
{
    // The orphans of the killed parent come here, so that their end is waited for.
    const TSubreaperScope subreaper;
    // No candidates of the developer's own folder: nothing but the measuring.
    ::setenv("XDG_DATA_HOME", "/nonexistent", 1);
    TChildSetup setup;
    setup.Stdout = EChildStream::Discard;
    setup.Stderr = EChildStream::Discard;
    // Far more runs than the test waits for: a child that ended by itself would not be killed.
    TChildProcess parent = TChildProcess::Exec(
        std::move(setup), SCALEDOWN_CLI,
        {"scaledown-cli", "bench", "ScaleDownJVXPas1", "ScaleDownJVXPas10", "--runs", "100000", "--processes", "3"});
    // The first measuring child, once it runs the program rather than a copy on its way there.
    const pid_t measuring = AwaitChildOf(parent.Pid(), [](pid_t Child) {
        return CommandLineOf(Child).find(" --child-process 1/3") != std::string::npos;
    });
    ASSERT_GT(measuring, 0) << "no measuring child started";

    parent.Kill(SIGTERM);
    const TChildEnd end = parent.Wait();
    EXPECT_EQ(end.How, EChildEnd::Signaled);
    EXPECT_EQ(end.Signal, SIGTERM);
    EXPECT_TRUE(WasKilled(AwaitEndOf(measuring))) << "the measuring child outlived its parent";
}
