#include "candidates/GuardedBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Exception.h"

namespace {

// Every buffer's slack holds a pattern of its own: a candidate that copies bytes from its
// source's slack into its result's (rows addressed with the wrong step, say) must not leave the
// result's looking untouched. The pattern steps by 59 a byte and repeats every 256 bytes, and a
// buffer's seed shifts it, so that the slack of every call's three buffers is written and checked
// with one copy and one comparison, cheaply enough for every call of the series.
std::atomic<std::uint64_t> gNextSlackSeed{0};

// The pattern from its start: byte i is 0xA5 + 59 i, modulo 256; long enough for a page of
// slack from any shift and any start within a period.
const std::uint8_t* SlackPattern(std::size_t PageSize)
{
    static const std::vector<std::uint8_t> pattern = [PageSize] {
        std::vector<std::uint8_t> bytes(2 * 256 + PageSize);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = std::uint8_t(0xA5 + 59 * i);
        return bytes;
    }();
    return pattern.data();
}

// Read by the signal handler, so plain words the handler can read at any moment. A fault is
// delivered to the thread that made it, which need not be the one that made the call (a
// candidate may write its result from a pool of its own), so every call under way is looked at.
struct TWatchedRange {
    std::atomic<std::uintptr_t> Begin{0};
    std::atomic<std::uintptr_t> End{0};
    std::atomic<std::uintptr_t> LowerGuardEnd{0};
    std::atomic<std::uintptr_t> UpperGuardBegin{0};
};
struct TWatchedCall {
    std::atomic<bool> Taken{false};
    std::atomic<bool> Watched{false};
    std::atomic<void*> Owner{nullptr};
    TWatchedRange Source;
    TWatchedRange Result;
    TWatchedRange Message;
};
constexpr int kWatchedCallSlots = 16;
TWatchedCall gWatchedCalls[kWatchedCallSlots];

void Watch(TWatchedRange& Range, const TGuardedBuffer* Buffer, std::size_t PageSize)
{
    if (!Buffer) {
        Range.Begin = 0;
        Range.End = 0;
        Range.LowerGuardEnd = 0;
        Range.UpperGuardBegin = 0;
        return;
    }
    Range.Begin = Buffer->MappingBegin();
    Range.End = Buffer->MappingEnd();
    Range.LowerGuardEnd = Buffer->MappingBegin() + PageSize;
    Range.UpperGuardBegin = Buffer->MappingEnd() - PageSize;
}

bool Contains(const TWatchedRange& Range, std::uintptr_t Address)
{
    return Address >= Range.Begin && Address < Range.End;
}

bool InGuard(const TWatchedRange& Range, std::uintptr_t Address)
{
    return Contains(Range, Address) && (Address < Range.LowerGuardEnd || Address >= Range.UpperGuardBegin);
}

std::size_t PageSize()
{
    static const std::size_t size = std::size_t(::sysconf(_SC_PAGESIZE));
    return size;
}

}  // namespace

TGuardedBuffer::TGuardedBuffer(std::size_t Size, std::uint8_t Fill, bool AgainstLowerGuard)
    : pageSize_(PageSize()), size_(Size)
{
    const std::size_t dataPages = (Size + pageSize_ - 1) / pageSize_;
    mappingSize_ = (dataPages + 2) * pageSize_;
    void* mapping = ::mmap(nullptr, mappingSize_, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throw EOutOfMemory("Out of memory: could not map " + std::to_string(mappingSize_) +
                           " bytes for a guarded buffer");
    mapping_ = static_cast<std::uint8_t*>(mapping);
    if (dataPages > 0 && ::mprotect(mapping_ + pageSize_, dataPages * pageSize_, PROT_READ | PROT_WRITE) != 0) {
        ::munmap(mapping_, mappingSize_);
        throw EOutOfMemory("Out of memory: could not open " + std::to_string(Size) + " bytes of a guarded buffer");
    }
    std::uint8_t* const upperGuard = mapping_ + mappingSize_ - pageSize_;
    data_ = AgainstLowerGuard ? mapping_ + pageSize_ : upperGuard - Size;
    // Successive buffers lie 167 bytes apart in the pattern: a call's three never share a shift.
    slackSeed_ = (gNextSlackSeed.fetch_add(1, std::memory_order_relaxed) * 167) % 256;
    // Only the slack (less than a page) gets the pattern: the block may be megabytes.
    std::uint8_t* const first = mapping_ + pageSize_;
    const std::uint8_t* const pattern = SlackPattern(pageSize_) + slackSeed_;
    std::memcpy(first, pattern, std::size_t(data_ - first));
    std::memcpy(data_ + Size, pattern + (data_ + Size - first) % 256, std::size_t(upperGuard - (data_ + Size)));
    std::memset(data_, Fill, Size);
}

TGuardedBuffer::~TGuardedBuffer()
{
    ::munmap(mapping_, mappingSize_);
}

void TGuardedBuffer::MakeReadOnly()
{
    const std::size_t dataBytes = mappingSize_ - 2 * pageSize_;
    if (dataBytes > 0)
        ::mprotect(mapping_ + pageSize_, dataBytes, PROT_READ);
}

bool TGuardedBuffer::IsSlackIntact() const
{
    const std::uint8_t* const first = mapping_ + pageSize_;
    const std::uint8_t* const upperGuard = mapping_ + mappingSize_ - pageSize_;
    const std::uint8_t* const pattern = SlackPattern(pageSize_) + slackSeed_;
    return std::memcmp(first, pattern, std::size_t(data_ - first)) == 0 &&
           std::memcmp(data_ + size_, pattern + (data_ + size_ - first) % 256,
                       std::size_t(upperGuard - (data_ + size_))) == 0;
}

bool TGuardedBuffer::IsInGuardPage(std::uintptr_t Address) const
{
    return (Address >= MappingBegin() && Address < MappingBegin() + pageSize_) ||
           (Address >= MappingEnd() - pageSize_ && Address < MappingEnd());
}

namespace {

const char* DescribeCallFault(const TWatchedCall& Call, std::uintptr_t Address, bool IsWrite)
{
    if (InGuard(Call.Result, Address))
        return IsWrite ? "wrote past its result" : "read past its result";
    if (InGuard(Call.Message, Address))
        return IsWrite ? "wrote past its message buffer" : "read past its message buffer";
    if (Contains(Call.Source, Address)) {
        if (IsWrite)
            return "wrote into its source";
        if (InGuard(Call.Source, Address))
            return "read past its source";
    }
    return nullptr;
}

}  // namespace

const char* DescribeBufferFault(std::uintptr_t Address, bool IsWrite, void** Owner)
{
    for (const TWatchedCall& call : gWatchedCalls) {
        if (!call.Watched.load(std::memory_order_acquire))
            continue;
        if (const char* what = DescribeCallFault(call, Address, IsWrite)) {
            if (Owner)
                *Owner = call.Owner.load(std::memory_order_relaxed);
            return what;
        }
    }
    return nullptr;
}

TWatchedCallBuffers::TWatchedCallBuffers(const TGuardedBuffer& Source, const TGuardedBuffer& Result,
                                         const TGuardedBuffer& Message, void* Owner)
{
    for (int slot = 0; slot < kWatchedCallSlots; ++slot) {
        bool taken = false;
        if (!gWatchedCalls[slot].Taken.compare_exchange_strong(taken, true))
            continue;
        TWatchedCall& call = gWatchedCalls[slot];
        Watch(call.Source, &Source, PageSize());
        Watch(call.Result, &Result, PageSize());
        Watch(call.Message, &Message, PageSize());
        call.Owner.store(Owner, std::memory_order_relaxed);
        call.Watched.store(true, std::memory_order_release);
        slot_ = slot;
        return;
    }
}

TWatchedCallBuffers::~TWatchedCallBuffers()
{
    if (slot_ < 0)
        return;
    TWatchedCall& call = gWatchedCalls[slot_];
    call.Watched.store(false, std::memory_order_release);
    call.Owner.store(nullptr, std::memory_order_relaxed);
    Watch(call.Source, nullptr, PageSize());
    Watch(call.Result, nullptr, PageSize());
    Watch(call.Message, nullptr, PageSize());
    call.Taken.store(false, std::memory_order_release);
}
