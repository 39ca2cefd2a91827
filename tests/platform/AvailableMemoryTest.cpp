/*
 * Checks the figure for memory still available to the process, and the text made from a byte
 * count. The first test lowers the address-space limit to just above current use, asks again and
 * puts the old limit back; it reads current use from Linux's /proc.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

#include "platform/AvailableMemory.h"

// The process's own limit is one of the figures: set below everything else, it is the one named.
TEST(AvailableMemory, AnAddressSpaceLimitIsCountedAndNamed)
{
    const std::optional<TAvailableMemory> before = AvailableMemory();
    ASSERT_TRUE(before.has_value()) << "no figure at all on this machine";

    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
    // The current size plus 64 MB, whatever it is (sanitizers reserve terabytes of addresses).
    std::int64_t pages = 0;
    {
        FILE* statm = std::fopen("/proc/self/statm", "r");
        ASSERT_NE(statm, nullptr);
        ASSERT_EQ(std::fscanf(statm, "%ld", &pages), 1);
        std::fclose(statm);
    }
    const std::int64_t room = std::int64_t(64) << 20;
    rlimit tight = old;
    tight.rlim_cur = rlim_t(pages * ::sysconf(_SC_PAGESIZE) + room);
    if (old.rlim_cur != RLIM_INFINITY && tight.rlim_cur > old.rlim_cur)
        GTEST_SKIP() << "the address space is limited more tightly already";
    ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
    // The old limit returns before any check on this result, so a failing check cannot leave later
    // tests short of addresses.
    const std::optional<TAvailableMemory> limited = AvailableMemory();
    ::setrlimit(RLIMIT_AS, &old);

    ASSERT_TRUE(limited.has_value());
    EXPECT_EQ(limited->Source, "the address-space limit");
    // The process may grow after its size was read, so the figure may fall below 64 MB, but not to
    // half.
    EXPECT_LE(limited->Bytes, room);
    EXPECT_GT(limited->Bytes, room / 2);
}

TEST(AvailableMemory, ByteCountsReadInBinaryUnits)
{
    // 1536 bytes are 1.5 KB and round up to 2; gigabytes keep one decimal.
    const struct {
        std::int64_t Bytes;
        const char* Text;
    } cases[] = {
        {0, "0 KB"},
        {1536, "2 KB"},
        {std::int64_t(640) << 20, "640 MB"},
        {(std::int64_t(5) << 30) / 2, "2.5 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatByteCount(c.Bytes), c.Text) << c.Bytes;
}
