#include "benchmark/Yardsticks.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define SCALEDOWN_READ_X86 1
#else
#define SCALEDOWN_READ_X86 0
#endif

#include "platform/Exception.h"
#include "scaledown/ScaleDownContract.h"

namespace {

// Where every read ends up, so that the compiler cannot leave out a read whose value no one uses.
std::atomic<std::uint64_t> gReadSink{0};

// The bytes folded together 8 at a time: the portable read.
std::uint64_t FoldPortable(const std::uint8_t* Data, std::size_t Size)
{
    std::uint64_t folded = 0;
    std::size_t i = 0;
    for (; i + 8 <= Size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, Data + i, 8);
        folded ^= word;
    }
    for (; i < Size; ++i) folded ^= Data[i];
    return folded;
}

#if SCALEDOWN_READ_X86
// Four loads in flight per step, each folded by one XOR, so that the loads and nothing else set
// the pace. Compiled for each instruction set alone and chosen at run time: the program still
// runs on a processor without it.
__attribute__((target("avx512f"))) std::uint64_t Fold512(const std::uint8_t* Data, std::size_t Size)
{
    __m512i a = _mm512_setzero_si512(), b = a, c = a, d = a;
    std::size_t i = 0;
    for (; i + 256 <= Size; i += 256) {
        a = _mm512_xor_si512(a, _mm512_loadu_si512(Data + i));
        b = _mm512_xor_si512(b, _mm512_loadu_si512(Data + i + 64));
        c = _mm512_xor_si512(c, _mm512_loadu_si512(Data + i + 128));
        d = _mm512_xor_si512(d, _mm512_loadu_si512(Data + i + 192));
    }
    alignas(64) std::uint64_t lanes[8];
    _mm512_store_si512(lanes, _mm512_xor_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(c, d)));
    std::uint64_t folded = 0;
    for (const std::uint64_t lane : lanes) folded ^= lane;
    return folded ^ FoldPortable(Data + i, Size - i);
}

__attribute__((target("avx2"))) std::uint64_t Fold256(const std::uint8_t* Data, std::size_t Size)
{
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a;
    std::size_t i = 0;
    for (; i + 128 <= Size; i += 128) {
        a = _mm256_xor_si256(a, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + i)));
        b = _mm256_xor_si256(b, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + i + 32)));
        c = _mm256_xor_si256(c, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + i + 64)));
        d = _mm256_xor_si256(d, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(Data + i + 96)));
    }
    alignas(32) std::uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes),
                       _mm256_xor_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(c, d)));
    return lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3] ^ FoldPortable(Data + i, Size - i);
}

using TFold = std::uint64_t (*)(const std::uint8_t*, std::size_t);

TFold ChooseFold()
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f"))
        return &Fold512;
    if (__builtin_cpu_supports("avx2"))
        return &Fold256;
    return &FoldPortable;
}
#endif

// Asked once, so that calls from several threads only read it.
std::uint64_t Fold(const std::uint8_t* Data, std::size_t Size)
{
#if SCALEDOWN_READ_X86
    static const TFold fold = ChooseFold();
    return fold(Data, Size);
#else
    return FoldPortable(Data, Size);
#endif
}

TReadThreads* gReadThreads = nullptr;

}  // namespace

TSourceBlock SourceBlockOf(const TBitmap& Source)
{
    if (Source.Height() == 0 || Source.RowBytes() == 0)
        return {nullptr, 0};
    const std::uint8_t* first = Source.ScanLine(0);
    const std::uint8_t* last = Source.ScanLine(Source.Height() - 1);
    return {std::min(first, last), std::size_t(Source.Height()) * Source.RowBytes()};
}

std::unique_ptr<TBitmap> NullScaleDown(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    contract::SizeResult(*result, contract::OutputSize(Source, ScaleFactor));
    return result;
}

std::unique_ptr<TBitmap> ReadSourceOnce(const TBitmap& Source, float)
{
    const TSourceBlock block = SourceBlockOf(Source);
    gReadSink.fetch_xor(Fold(block.Data, block.Size), std::memory_order_relaxed);
    return nullptr;
}

// The threads and the one job they share: a generation number that each call raises, the bytes
// of that generation, and how many threads are still at it. Every thread sleeps on its condition
// between calls, so that waking them is part of a call's time, as it is for an implementation
// that hands its work to threads of its own.
class TReadThreads::TImplementation {
public:
    explicit TImplementation(const std::vector<int>& Cpus) : count_(Cpus.size())
    {
        try {
            for (std::size_t t = 0; t < Cpus.size(); ++t) threads_.emplace_back([this, t] { Work(t); });
        } catch (const std::exception& error) {
            Stop();
            throw Exception(std::string("cannot start the read threads: ") + error.what());
        }
        for (std::size_t t = 0; t < Cpus.size(); ++t) {
            cpu_set_t cpus;
            CPU_ZERO(&cpus);
            CPU_SET(Cpus[t], &cpus);
            // Not kept on its CPU (the CPU went offline, say), a thread still reads; the limit is
            // then that of threads the scheduler places.
            ::pthread_setaffinity_np(threads_[t].native_handle(), sizeof cpus, &cpus);
        }
    }
    ~TImplementation() { Stop(); }

    void Read(const std::uint8_t* Data, std::size_t Size)
    {
        data_ = Data;
        size_ = Size;
        busy_.store(count_, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);
        {
            // Taken and left so that a thread about to sleep either sees the new generation or
            // is asleep when it is announced.
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [this] { return busy_.load(std::memory_order_acquire) == 0; });
    }

private:
    void Work(std::size_t Index)
    {
        std::uint64_t seen = 0;
        for (;;) {
            const auto ready = [&] {
                return stopping_.load(std::memory_order_acquire) || generation_.load(std::memory_order_acquire) != seen;
            };
            {
                // No spin while waiting: one of the threads shares its CPU with the thread that
                // times the implementations, and its spin would be timed with them.
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, ready);
            }
            if (stopping_.load(std::memory_order_acquire))
                return;
            seen = generation_.load(std::memory_order_acquire);
            // Shares of whole 64-byte lines, so that no two threads read one line.
            const std::size_t lines = (size_ + 63) / 64;
            const std::size_t begin = std::min(size_, lines * Index / count_ * 64);
            const std::size_t end = std::min(size_, lines * (Index + 1) / count_ * 64);
            gReadSink.fetch_xor(Fold(data_ + begin, end - begin), std::memory_order_relaxed);
            if (busy_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                const std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }

    void Stop()
    {
        stopping_.store(true, std::memory_order_release);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
        }
        wake_.notify_all();
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    const std::size_t count_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<std::size_t> busy_{0};
    std::atomic<bool> stopping_{false};
    // Written before the generation is raised, read after it is seen: the release and acquire of
    // the generation order them.
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

TReadThreads::TReadThreads(const std::vector<int>& Cpus) : implementation_(std::make_unique<TImplementation>(Cpus)) {}

TReadThreads::~TReadThreads() = default;

void TReadThreads::Read(const std::uint8_t* Data, std::size_t Size)
{
    implementation_->Read(Data, Size);
}

void UseReadThreads(TReadThreads* Threads)
{
    gReadThreads = Threads;
}

std::unique_ptr<TBitmap> ReadSourceOnceThreaded(const TBitmap& Source, float)
{
    if (gReadThreads == nullptr)
        throw Exception("No read threads started");
    const TSourceBlock block = SourceBlockOf(Source);
    gReadThreads->Read(block.Data, block.Size);
    return nullptr;
}

std::optional<TScaleDownEntry> FindYardstick(std::string_view Name)
{
    if (Name == kFixedCostName)
        return TScaleDownEntry{kFixedCostName, &NullScaleDown};
    if (Name == kReadLimitName)
        return TScaleDownEntry{kReadLimitName, &ReadSourceOnce};
    if (Name == kThreadedReadLimitName)
        return TScaleDownEntry{kThreadedReadLimitName, &ReadSourceOnceThreaded};
    return std::nullopt;
}
