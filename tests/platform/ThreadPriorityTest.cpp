#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ThreadPriority.h"

namespace {

int ThreadNice()
{
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

}  // namespace

// Every Benchmark All asks again; the thread must end one step above where it started, however
// often it asks.
TEST(ThreadPriority, RaisingTwiceSetsTheSamePriority)
{
    const int before = ThreadNice();
    const TPriorityOutcome first = RaiseThreadPriorityAboveNormal();
    if (first == TPriorityOutcome::NotPermitted) {
        EXPECT_EQ(ThreadNice(), before);
        GTEST_SKIP() << "this user may not raise a thread's priority";
    }
    ASSERT_EQ(first, TPriorityOutcome::Raised);
    EXPECT_EQ(ThreadNice(), before - 1);

    EXPECT_EQ(RaiseThreadPriorityAboveNormal(), TPriorityOutcome::Raised);
    EXPECT_EQ(RaiseThreadPriorityAboveNormal(), TPriorityOutcome::Raised);
    EXPECT_EQ(ThreadNice(), before - 1);
}
