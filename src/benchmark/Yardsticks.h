#pragma once

// Two stand-ins timed beside the implementations, in the same rounds and by the same harness,
// that say what a time is made of: the null implementation does everything a call must do except
// computing pixels, and the read kernel does nothing but read the source. Neither is an
// implementation: no report line, verdict or count of comparisons ever holds one.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <optional>
#include <string_view>

#include "platform/Bitmap.h"
#include "scaledown/Registry.h"

// The names the yardsticks are timed under: in parentheses, which no implementation's name holds.
inline constexpr std::string_view kFixedCostName = "(fixed cost)";
inline constexpr std::string_view kCandidateFixedCostName = "(fixed cost of a candidate)";
inline constexpr std::string_view kReadLimitName = "(read limit)";
inline constexpr std::string_view kThreadedReadLimitName = "(read limit, threads)";

// The null implementation of the eleven's path: the contract's checks and a result created and
// sized by contract (sizing makes every pixel white, the result's first touch), no pixel
// computed. Its time is the fixed cost that each of the eleven pays inside the timed interval,
// as the score's definition wants: the allocation and first touch of its results.
std::unique_ptr<TBitmap> NullScaleDown(const TBitmap& Source, float ScaleFactor);

// The read kernel: reads every byte of Source once, in the order the bytes lie, with the widest
// loads this processor has, and makes no result (it returns nullptr). Every source pixel lies in
// some box of the box average, so an exact implementation must read at least these bytes; no
// single thread reads them faster, and the time it takes is this machine's read limit.
std::unique_ptr<TBitmap> ReadSourceOnce(const TBitmap& Source, float ScaleFactor);

// The read kernel split over threads, one kept on each CPU of a set, for the limit a threaded
// implementation is set against. The threads are started before the rounds and wait between
// calls; a call hands each its share of the bytes and waits for all of them.
class TReadThreads {
public:
    // One thread per CPU of Cpus, each kept on its CPU. Raises Exception when a thread cannot be
    // started.
    explicit TReadThreads(const std::vector<int>& Cpus);
    TReadThreads(const TReadThreads&) = delete;
    TReadThreads& operator=(const TReadThreads&) = delete;
    ~TReadThreads();

    // Reads Size bytes from Data once, split over the threads; returns when every thread is done.
    void Read(const std::uint8_t* Data, std::size_t Size);

    class TImplementation;

private:
    std::unique_ptr<TImplementation> implementation_;
};

// The threaded read kernel over the threads of Threads, as a scale-down function (the harness
// calls a plain function): set the threads first, nullptr stops using them. Raises Exception
// when no threads are set.
void UseReadThreads(TReadThreads* Threads);
std::unique_ptr<TBitmap> ReadSourceOnceThreaded(const TBitmap& Source, float ScaleFactor);

// The bytes of Source's pixel block, which the read kernels read: from the lowest address of its
// rows, Height x RowBytes long.
struct TSourceBlock {
    const std::uint8_t* Data;
    std::size_t Size;
};
TSourceBlock SourceBlockOf(const TBitmap& Source);

// The yardstick of that name among the three this library has (the null implementation of the
// eleven's path and both read kernels), as an entry a timed run can select; the candidates' own
// null implementation is theirs (candidates/CandidateHost.h).
std::optional<TScaleDownEntry> FindYardstick(std::string_view Name);
