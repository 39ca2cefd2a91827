#pragma once

// Stands in for a machine short of memory: while an object lives, this process may map only what
// it maps now plus a given headroom. Used by the tests of the memory budget, which must see a
// picture refused before it is decoded.

#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <fstream>

class TAddressSpaceHeadroom {
public:
    explicit TAddressSpaceHeadroom(std::size_t Headroom)
    {
        long pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        applied_ = pages > 0 && ::getrlimit(RLIMIT_AS, &old_) == 0;
        if (!applied_)
            return;
        rlimit tight = old_;
        tight.rlim_cur = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(Headroom);
        applied_ = ::setrlimit(RLIMIT_AS, &tight) == 0;
    }
    ~TAddressSpaceHeadroom()
    {
        if (applied_)
            ::setrlimit(RLIMIT_AS, &old_);
    }
    TAddressSpaceHeadroom(const TAddressSpaceHeadroom&) = delete;
    TAddressSpaceHeadroom& operator=(const TAddressSpaceHeadroom&) = delete;

    // False when the limit could not be set; the test then proves nothing.
    bool Applied() const { return applied_; }

private:
    rlimit old_{};
    bool applied_ = false;
};
