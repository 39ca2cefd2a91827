#pragma once

// Stands in for a write that fails part way: while an object lives, this process may write files
// of at most a given size (as under ulimit -f). SIGXFSZ is at its default meanwhile, so a writer
// that does not turn the limit into an error itself ends the test.

#include <sys/resource.h>

#include <csignal>
#include <cstddef>

class TFileSizeLimit {
public:
    explicit TFileSizeLimit(std::size_t Bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &old_) != 0)
            return;
        oldHandler_ = std::signal(SIGXFSZ, SIG_DFL);
        rlimit small = old_;
        small.rlim_cur = rlim_t(Bytes);
        applied_ = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    ~TFileSizeLimit()
    {
        if (applied_)
            ::setrlimit(RLIMIT_FSIZE, &old_);
        if (oldHandler_ != SIG_ERR)
            std::signal(SIGXFSZ, oldHandler_);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

    bool Applied() const { return applied_; }

private:
    rlimit old_{};
    void (*oldHandler_)(int) = SIG_ERR;
    bool applied_ = false;
};
