#include "candidates/GuardedBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "platform/Exception.h"

namespace {

constexpr std::uint8_t kSlackPattern = 0xA5;

// Read by the signal handler, so plain words the handler can read at any moment. One set per
// thread: a fault is delivered to the thread that made it, whose own call it belongs to, and
// the deep validation calls a candidate from several threads at once.
struct TWatchedRange {
    std::atomic<std::uintptr_t> Begin{0};
    std::atomic<std::uintptr_t> End{0};
    std::atomic<std::uintptr_t> LowerGuardEnd{0};
    std::atomic<std::uintptr_t> UpperGuardBegin{0};
};
thread_local TWatchedRange gWatchedSource;
thread_local TWatchedRange gWatchedResult;
thread_local TWatchedRange gWatchedMessage;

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

TGuardedBuffer::TGuardedBuffer(std::size_t Size, std::uint8_t Fill) : pageSize_(PageSize()), size_(Size)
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
    data_ = upperGuard - Size;
    std::memset(mapping_ + pageSize_, kSlackPattern, std::size_t(data_ - (mapping_ + pageSize_)));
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
    for (const std::uint8_t* byte = mapping_ + pageSize_; byte < data_; ++byte)
        if (*byte != kSlackPattern)
            return false;
    return true;
}

bool TGuardedBuffer::IsInGuardPage(std::uintptr_t Address) const
{
    return (Address >= MappingBegin() && Address < MappingBegin() + pageSize_) ||
           (Address >= MappingEnd() - pageSize_ && Address < MappingEnd());
}

const char* DescribeBufferFault(std::uintptr_t Address, bool IsWrite)
{
    if (InGuard(gWatchedResult, Address))
        return IsWrite ? "wrote past its result" : "read past its result";
    if (InGuard(gWatchedMessage, Address))
        return IsWrite ? "wrote past its message buffer" : "read past its message buffer";
    if (Contains(gWatchedSource, Address)) {
        if (IsWrite)
            return "wrote into its source";
        if (InGuard(gWatchedSource, Address))
            return "read past its source";
    }
    return nullptr;
}

void WatchCallBuffers(const TGuardedBuffer* Source, const TGuardedBuffer* Result, const TGuardedBuffer* Message)
{
    Watch(gWatchedSource, Source, PageSize());
    Watch(gWatchedResult, Result, PageSize());
    Watch(gWatchedMessage, Message, PageSize());
}
