#pragma once

#include <cstdint>

// Every call of the global operator new and operator delete in this test executable is counted,
// so a test can see what a stretch of code allocates and frees, on its success path and on every
// way out by an exception.
namespace allocation_counter {

struct TCounts {
    std::uint64_t News = 0;
    std::uint64_t Deletes = 0;
};

TCounts Snapshot();

}  // namespace allocation_counter
