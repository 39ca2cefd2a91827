#pragma once

// How much memory the process can still obtain, for refusing work that cannot fit before it
// starts instead of failing half-way or driving the machine into swap.

#include <cstdint>
#include <optional>
#include <string>

struct TAvailableMemory {
    std::int64_t Bytes = 0;
    // What sets the figure, for messages: "MemAvailable", "the address-space limit",
    // "the data-size limit" or "the control group's memory limit".
    std::string Source;
};

// The smallest of: the system's MemAvailable, what the address-space and data-size limits of
// the process leave, and what the memory limit of its control group leaves (page cache counted
// as free). Nothing when none of them can be read.
std::optional<TAvailableMemory> AvailableMemory();

// "2.5 GB", "640 MB", "12 KB": Bytes in binary units with one decimal from a gigabyte on.
std::string FormatByteCount(std::int64_t Bytes);
