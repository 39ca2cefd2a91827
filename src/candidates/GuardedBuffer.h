#pragma once

// Pixel memory between two inaccessible pages, for calling a candidate inside the validation
// child: a write past the end of its result (or a read past the end of its source) lands on a
// guard page and faults at once, and the few bytes between the first guard page and the start of
// the block, which cannot fault, hold a pattern that is checked after the call.

#include <cstddef>
#include <cstdint>

class TGuardedBuffer {
public:
    // Size bytes, each set to Fill, ending exactly where the upper guard page begins. Raises
    // EOutOfMemory when the pages cannot be had.
    TGuardedBuffer(std::size_t Size, std::uint8_t Fill);
    TGuardedBuffer(const TGuardedBuffer&) = delete;
    TGuardedBuffer& operator=(const TGuardedBuffer&) = delete;
    ~TGuardedBuffer();

    std::uint8_t* Data() { return data_; }
    std::size_t Size() const { return size_; }

    // From now on the block can only be read.
    void MakeReadOnly();
    // True while the bytes between the lower guard page and the block hold their pattern.
    bool IsSlackIntact() const;

    // The whole mapping, guard pages included, and the two guard pages alone.
    std::uintptr_t MappingBegin() const { return std::uintptr_t(mapping_); }
    std::uintptr_t MappingEnd() const { return std::uintptr_t(mapping_) + mappingSize_; }
    bool IsInGuardPage(std::uintptr_t Address) const;

private:
    std::uint8_t* mapping_ = nullptr;
    std::size_t mappingSize_ = 0;
    std::size_t pageSize_ = 0;
    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// What a fault at an address inside the current call's buffers means, for the validation
// child's signal handler: "wrote past its result", "read past its source", "wrote into its
// source", "wrote past its message buffer", or nullptr for an address that is none of theirs. Safe to call from a
// signal handler.
const char* DescribeBufferFault(std::uintptr_t Address, bool IsWrite);

// The buffers of the candidate call under way, watched by DescribeBufferFault; the host sets
// them around each call and clears them after.
void WatchCallBuffers(const TGuardedBuffer* Source, const TGuardedBuffer* Result,
                      const TGuardedBuffer* Message = nullptr);
