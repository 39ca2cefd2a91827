/*
 * Replaces the executable's global new and delete operators with versions built on malloc and free
 * that keep two running totals. The throwing news call a plain or an aligned helper, the nothrow
 * ones wrap the same helpers, and the deletes all end in one freeing helper. Nothing resets the
 * totals, so a caller takes a Snapshot before and after a stretch of code and subtracts.
 */
#include "AllocationCounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialised, so allocations made by other static initialisers are already counted
// correctly.
std::atomic<std::uint64_t> gNews{0};
std::atomic<std::uint64_t> gDeletes{0};

void* CountedAllocate(std::size_t Size)
{
    // malloc(0) may return null, which would pass for exhausted memory here, so an empty request
    // takes one byte.
    void* block = std::malloc(Size == 0 ? 1 : Size);
    if (block == nullptr)
        throw std::bad_alloc();
    // Counted only after success, so News minus Deletes is the number of blocks still held.
    gNews.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void* CountedAllocateAligned(std::size_t Size, std::align_val_t Alignment)
{
    const auto alignment = static_cast<std::size_t>(Alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = (Size + alignment - 1) / alignment * alignment;
    // At alignment 16, size 20 becomes 35 / 16 * 16 = 32, and size 0 takes 16.
    void* block = std::aligned_alloc(alignment, rounded == 0 ? alignment : rounded);
    if (block == nullptr)
        throw std::bad_alloc();
    gNews.fetch_add(1, std::memory_order_relaxed);
    return block;
}

void CountedFree(void* Block) noexcept
{
    // Deleting null is legal and releases nothing; counting it would unbalance the totals.
    if (Block == nullptr)
        return;
    gDeletes.fetch_add(1, std::memory_order_relaxed);
    // free accepts blocks from malloc and aligned_alloc alike, so the aligned deletes can share
    // this path.
    std::free(Block);
}

}  // namespace

namespace allocation_counter {

TCounts Snapshot()
{
    // Two separate loads: while other threads allocate, the pair may not describe one moment.
    return {gNews.load(std::memory_order_relaxed), gDeletes.load(std::memory_order_relaxed)};
}

}  // namespace allocation_counter

// Every form is replaced, so that no block allocated here is released by a library's own
// operator delete (the sanitizer runtime would call that a mismatch).
void* operator new(std::size_t Size)
{
    return CountedAllocate(Size);
}
void* operator new[](std::size_t Size)
{
    return CountedAllocate(Size);
}
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would end the program.
    try {
        return CountedAllocate(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept
{
    try {
        return CountedAllocate(Size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t Size, std::align_val_t Alignment)
{
    return CountedAllocateAligned(Size, Alignment);
}
void* operator new[](std::size_t Size, std::align_val_t Alignment)
{
    return CountedAllocateAligned(Size, Alignment);
}

void operator delete(void* Block) noexcept
{
    CountedFree(Block);
}
void operator delete[](void* Block) noexcept
{
    CountedFree(Block);
}
void operator delete(void* Block, std::size_t) noexcept
{
    CountedFree(Block);
}
void operator delete[](void* Block, std::size_t) noexcept
{
    CountedFree(Block);
}
void operator delete(void* Block, const std::nothrow_t&) noexcept
{
    CountedFree(Block);
}
void operator delete[](void* Block, const std::nothrow_t&) noexcept
{
    CountedFree(Block);
}
void operator delete(void* Block, std::align_val_t) noexcept
{
    CountedFree(Block);
}
void operator delete[](void* Block, std::align_val_t) noexcept
{
    CountedFree(Block);
}
void operator delete(void* Block, std::size_t, std::align_val_t) noexcept
{
    CountedFree(Block);
}
void operator delete[](void* Block, std::size_t, std::align_val_t) noexcept
{
    CountedFree(Block);
}
void* operator new(std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    try {
        return CountedAllocateAligned(Size, Alignment);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t Size, std::align_val_t Alignment, const std::nothrow_t&) noexcept
{
    try {
        return CountedAllocateAligned(Size, Alignment);
    } catch (...) {
        return nullptr;
    }
}
// Runs when a constructor throws after the matching nothrow new.
void operator delete(void* Block, std::align_val_t, const std::nothrow_t&) noexcept
{
    CountedFree(Block);
}
void operator delete[](void* Block, std::align_val_t, const std::nothrow_t&) noexcept
{
    CountedFree(Block);
}
