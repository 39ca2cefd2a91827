#include <gtest/gtest.h>

#include <sched.h>

#include <thread>

#include "platform/Processors.h"

namespace {

TEST(Processors, CountsTheProcessorsTheAffinityMaskAllowsNotTheMachine)
{
    EXPECT_GE(UsableProcessorCount(), 1);
    // The mask is per thread: narrow it on a thread of our own, as taskset narrows a process.
    std::thread([] {
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        ASSERT_EQ(::sched_getaffinity(0, sizeof allowed, &allowed), 0);
        int first = 0;
        while (!CPU_ISSET(first, &allowed)) ++first;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
        EXPECT_EQ(UsableProcessorCount(), 1);
    }).join();
}

}  // namespace
