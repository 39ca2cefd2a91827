#pragma once

// Pixel memory between two inaccessible pages, for calling a candidate in its host: a write past
// one end of its result (or a read past one end of its source) lands on a guard page and faults
// at once, and the few bytes between the other guard page and the block, which cannot fault,
// hold a pattern that is checked after the call. Which end meets its guard page exactly is the
// caller's choice, so that between them two calls find an overrun on either side.

#include <cstddef>
#include <cstdint>

class TGuardedBuffer {
public:
    // Size bytes, each set to Fill, ending exactly where the upper guard page begins, or with
    // AgainstLowerGuard starting exactly where the lower one ends. Raises EOutOfMemory when the
    // pages cannot be had.
    TGuardedBuffer(std::size_t Size, std::uint8_t Fill, bool AgainstLowerGuard = false);
    TGuardedBuffer(const TGuardedBuffer&) = delete;
    TGuardedBuffer& operator=(const TGuardedBuffer&) = delete;
    ~TGuardedBuffer();

    std::uint8_t* Data() { return data_; }
    std::size_t Size() const { return size_; }

    // From now on the block can only be read.
    void MakeReadOnly();
    // True while the bytes between the block and the guard page it does not meet hold their
    // pattern.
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
    std::uint64_t slackSeed_ = 0;
};

// What a fault at an address inside the buffers of a call under way means, for the host's signal
// handler: "wrote past its result", "read past its source", "wrote into its source", "wrote past
// its message buffer", or nullptr for an address that is none of theirs. Whichever thread made
// the fault: a candidate may write its result from threads of its own. Safe to call from a
// signal handler. With Owner, also gives the owner of the call whose buffer it is.
const char* DescribeBufferFault(std::uintptr_t Address, bool IsWrite, void** Owner = nullptr);

// While it lives, the buffers of one candidate call are watched by DescribeBufferFault. Several
// calls may be watched at once (a few, from several threads); beyond that a call goes unwatched
// and a fault in it is only a crash.
class TWatchedCallBuffers {
public:
    // Owner is whatever the fault handler should hear the fault belongs to (the record of the
    // lane that made the call), or nullptr.
    TWatchedCallBuffers(const TGuardedBuffer& Source, const TGuardedBuffer& Result, const TGuardedBuffer& Message,
                        void* Owner = nullptr);
    TWatchedCallBuffers(const TWatchedCallBuffers&) = delete;
    TWatchedCallBuffers& operator=(const TWatchedCallBuffers&) = delete;
    ~TWatchedCallBuffers();

private:
    int slot_ = -1;
};
