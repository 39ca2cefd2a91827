#pragma once

// Test implementations that differ from the reference in one small, named way each, for the deep
// validation to find. All follow the reference's steps through row memory; with no knob set the
// fixture is the reference again (a test holds it to that), so any difference it shows comes
// from its one knob.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Numerics.h"
#include "scaledown/ScaleDownContract.h"

namespace fixtures {

struct TKnobs {
    bool SizeHalfUp = false;    // output size rounded with halves up, not to even
    bool SizeInSingle = false;  // output size quotient formed in single precision
    bool SampleHalfUp = false;  // sample points rounded with halves up
    bool MirrorNarrow = false;  // sources under 5 columns: border copies from the mirrored column
    bool ClipBoxes = false;     // boxes past the source averaged over their part inside it
    bool WritesSource = false;  // flips a bit of its source's first byte after the work
};

inline std::int64_t RoundHalfUp(long double Value)
{
    return std::int64_t(std::floor(Value + 0.5L));
}

template <TKnobs Knobs>
std::unique_ptr<TBitmap> BoxAverage(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    auto result = contract::NewResult();
    const long double factor = ScaleFactor;
    const auto roundSize = [](long double Value) {
        return Knobs.SizeHalfUp ? RoundHalfUp(Value) : numerics::Round(Value);
    };
    const auto roundSample = [](long double Value) {
        return Knobs.SampleHalfUp ? RoundHalfUp(Value) : numerics::Round(Value);
    };
    const auto quotient = [&](int Side) {
        return Knobs.SizeInSingle ? static_cast<long double>(float(Side) / ScaleFactor) : Side / factor;
    };
    const auto dstHeight = std::uint32_t(roundSize(quotient(Source.Height())));
    const auto dstWidth = std::uint32_t(roundSize(quotient(Source.Width())));
    if (dstHeight == 0 || dstWidth == 0)
        throw Exception(contract::kDestinationTooSmall);
    result->SetHeight(int(dstHeight));
    result->SetWidth(int(dstWidth));

    const auto srcHeight = std::uint32_t(Source.Height());
    const auto srcWidth = std::uint32_t(Source.Width());
    const auto halfWidth = std::uint32_t(numerics::Round(0.5L * factor));
    for (std::uint32_t row = 0; row < dstHeight; ++row) {
        std::uint8_t* dstRow = result->ScanLine(int(row));
        for (std::uint32_t col = 0; col < dstWidth; ++col) {
            std::uint32_t srcCol = std::uint32_t(roundSample(col * factor));
            std::uint32_t srcRow = std::uint32_t(roundSample(row * factor));
            if (srcRow > srcHeight - 1)
                srcRow = srcHeight - 1;
            if (srcCol > srcWidth - 1)
                srcCol = srcWidth - 1;
            if (Knobs.MirrorNarrow && srcWidth < 5)
                srcCol = srcWidth - 1 - srcCol;
            std::uint8_t* dstPixel = dstRow + std::size_t(col) * 4;
            if (srcRow > 1 && srcCol > 1 && srcRow < srcHeight - 2 && srcCol < srcWidth - 2) {
                std::uint32_t count = 0, sumBlue = 0, sumGreen = 0, sumRed = 0;
                for (std::uint32_t boxRow = srcRow - halfWidth; boxRow <= srcRow + halfWidth; ++boxRow) {
                    for (std::uint32_t boxCol = srcCol - halfWidth; boxCol <= srcCol + halfWidth; ++boxCol) {
                        if (boxRow > srcHeight - 1 || boxCol > srcWidth - 1) {
                            if (Knobs.ClipBoxes)
                                continue;
                            throw Exception(boxRow > srcHeight - 1 ? contract::kSrcRowOutOfRange
                                                                   : contract::kSrcColOutOfRange);
                        }
                        const std::uint8_t* pixel = Source.ScanLine(int(boxRow)) + std::size_t(boxCol) * 4;
                        ++count;
                        sumBlue += pixel[0];
                        sumGreen += pixel[1];
                        sumRed += pixel[2];
                    }
                }
                dstPixel[0] = std::uint8_t(sumBlue / count);
                dstPixel[1] = std::uint8_t(sumGreen / count);
                dstPixel[2] = std::uint8_t(sumRed / count);
            } else {
                const std::uint8_t* pixel = Source.ScanLine(int(srcRow)) + std::size_t(srcCol) * 4;
                dstPixel[0] = pixel[0];
                dstPixel[1] = pixel[1];
                dstPixel[2] = pixel[2];
            }
        }
    }
    if (Knobs.WritesSource)
        const_cast<TBitmap&>(Source).ScanLine(0)[0] ^= 1;
    return result;
}

inline constexpr TKnobs kSameAsReference{};
inline constexpr TKnobs kSizeHalfUp{.SizeHalfUp = true};
inline constexpr TKnobs kSizeInSingle{.SizeInSingle = true};
inline constexpr TKnobs kSampleHalfUp{.SampleHalfUp = true};
inline constexpr TKnobs kMirrorNarrow{.MirrorNarrow = true};
inline constexpr TKnobs kClipBoxes{.ClipBoxes = true};
inline constexpr TKnobs kWritesSource{.WritesSource = true};

// Returns no bitmap at all.
inline std::unique_ptr<TBitmap> ReturnsNothing(const TBitmap&, float)
{
    return nullptr;
}

// Exact, but every seventh call since Reset flips a bit of its first pixel's blue: a result that
// depends on the calls before it, as with state kept between calls.
struct EverySeventhCallWrong {
    static inline std::atomic<int> Calls{0};
    static void Reset() { Calls = 0; }
    static std::unique_ptr<TBitmap> ScaleDown(const TBitmap& Source, float ScaleFactor)
    {
        auto result = BoxAverage<kSameAsReference>(Source, ScaleFactor);
        if (++Calls % 7 == 0)
            result->ScanLine(0)[0] ^= 1;
        return result;
    }
};

// Exact when called alone; a result of up to kScratchPixels pixels passes through one static
// scratch buffer, and a call beside it that writes a different picture there spoils it. The
// buffer's bytes are relaxed atomics, so the race is one of results, not of the language.
struct SharesScratchMemory {
    static constexpr std::size_t kScratchBytes = 128 * 128 * 4;
    static inline std::atomic<std::uint8_t> Scratch[kScratchBytes];
    static std::unique_ptr<TBitmap> ScaleDown(const TBitmap& Source, float ScaleFactor)
    {
        auto result = BoxAverage<kSameAsReference>(Source, ScaleFactor);
        const std::size_t rowBytes = std::size_t(result->Width()) * 4;
        if (rowBytes * std::size_t(result->Height()) > kScratchBytes)
            return result;
        for (int row = 0; row < result->Height(); ++row)
            for (std::size_t i = 0; i < rowBytes; ++i)
                Scratch[std::size_t(row) * rowBytes + i].store(result->ScanLine(row)[i], std::memory_order_relaxed);
        // Long enough for the calls started beside it to write theirs.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (int row = 0; row < result->Height(); ++row)
            for (std::size_t i = 0; i < rowBytes; ++i)
                result->ScanLine(row)[i] = Scratch[std::size_t(row) * rowBytes + i].load(std::memory_order_relaxed);
        return result;
    }
};

// Exact; records what it was called on, and how many of its calls ran at once at most.
struct RecordsItsCalls {
    struct TCall {
        int Width, Height;
        float ScaleFactor;
        std::uint32_t FirstBytes;  // of its top row, to tell pictures of one size apart
        bool operator==(const TCall&) const = default;
        auto operator<=>(const TCall&) const = default;
    };
    static inline std::mutex Mutex;
    static inline std::vector<TCall> Calls;
    static inline std::atomic<int> Running{0};
    static inline std::atomic<int> MostAtOnce{0};
    static void Reset()
    {
        const std::lock_guard lock(Mutex);
        Calls.clear();
        Running = 0;
        MostAtOnce = 0;
    }
    static std::unique_ptr<TBitmap> ScaleDown(const TBitmap& Source, float ScaleFactor)
    {
        const int running = ++Running;
        for (int most = MostAtOnce.load(); running > most && !MostAtOnce.compare_exchange_weak(most, running);) {
        }
        struct TLeaving {
            ~TLeaving() { --Running; }
        } leaving;
        TCall call{Source.Width(), Source.Height(), ScaleFactor, 0};
        std::memcpy(&call.FirstBytes, Source.ScanLine(0), std::min<std::size_t>(4, std::size_t(Source.Width()) * 4));
        {
            const std::lock_guard lock(Mutex);
            Calls.push_back(call);
        }
        return BoxAverage<kSameAsReference>(Source, ScaleFactor);
    }
};

}  // namespace fixtures
