/*
 * Draws a memory layout from a call's size and factor, packs layouts into 32 bits and back, puts
 * them into words, and makes the fill bytes of results. Layouts and fills both come from one bit
 * mixer. Nothing here keeps state, so the same arguments give the same answer on every thread.
 */
#include "candidates/CallLayout.h"

#include <cstring>

namespace {

constexpr std::uint32_t kTopDownBit = 1u << 0;
constexpr std::uint32_t kLowerGuardBit = 1u << 1;
constexpr int kSourcePaddingShift = 8;
constexpr int kResultPaddingShift = 16;
// Set in every code, so that no layout encodes to 0.
constexpr std::uint32_t kLayoutBit = 1u << 31;
constexpr std::uint32_t kKnownBits =
    kTopDownBit | kLowerGuardBit | kLayoutBit | (0xFFu << kSourcePaddingShift) | (0xFFu << kResultPaddingShift);

constexpr int kLongestPadding = 64;

// Each step can be undone (the multipliers are odd), so two different inputs never give one
// output. Without the addition, 0 would stay 0.
std::uint64_t Mix(std::uint64_t Value)
{
    Value += 0x9E3779B97F4A7C15ull;
    Value = (Value ^ (Value >> 30)) * 0xBF58476D1CE4E5B9ull;
    Value = (Value ^ (Value >> 27)) * 0x94D049BB133111EBull;
    return Value ^ (Value >> 31);
}

bool IsPadding(int Bytes)
{
    return Bytes == 0 || (Bytes >= 4 && Bytes <= kLongestPadding && Bytes % 4 == 0);
}

}  // namespace

std::string DescribeLayout(const TCallLayout& Layout)
{
    std::string text = Layout.TopDown ? "rows top-down" : "rows bottom-up";
    if (Layout.SourcePadding != 0 && Layout.SourcePadding == Layout.ResultPadding)
        text += ", padded by " + std::to_string(Layout.SourcePadding) + " bytes";
    else if (Layout.SourcePadding != 0 && Layout.ResultPadding != 0)
        text += ", padded by " + std::to_string(Layout.SourcePadding) + " bytes (the result's by " +
                std::to_string(Layout.ResultPadding) + ")";
    else if (Layout.SourcePadding != 0)
        text += ", the source's padded by " + std::to_string(Layout.SourcePadding) + " bytes";
    else if (Layout.ResultPadding != 0)
        text += ", the result's padded by " + std::to_string(Layout.ResultPadding) + " bytes";
    if (Layout.AgainstLowerGuard)
        text += ", a guard page right below";
    return text;
}

// Top-down rows padded by 12 and 20 bytes give 0x80140C01.
std::uint32_t EncodeLayout(const TCallLayout& Layout)
{
    return kLayoutBit | (Layout.TopDown ? kTopDownBit : 0) | (Layout.AgainstLowerGuard ? kLowerGuardBit : 0) |
           (std::uint32_t(Layout.SourcePadding & 0xFF) << kSourcePaddingShift) |
           (std::uint32_t(Layout.ResultPadding & 0xFF) << kResultPaddingShift);
}

std::optional<TCallLayout> DecodeLayout(std::uint32_t Code)
{
    if ((Code & kLayoutBit) == 0 || (Code & ~kKnownBits) != 0)
        return std::nullopt;
    TCallLayout layout;
    layout.TopDown = (Code & kTopDownBit) != 0;
    layout.AgainstLowerGuard = (Code & kLowerGuardBit) != 0;
    layout.SourcePadding = int((Code >> kSourcePaddingShift) & 0xFF);
    layout.ResultPadding = int((Code >> kResultPaddingShift) & 0xFF);
    // Eight bits can also hold paddings that no layout has, 3 or 68 say.
    if (!IsPadding(layout.SourcePadding) || !IsPadding(layout.ResultPadding))
        return std::nullopt;
    return layout;
}

int PaddingOf(std::uint32_t Index)
{
    return 4 * int(1 + Index % (kLongestPadding / 4));
}

TCallLayout LayoutForCall(int Width, int Height, float ScaleFactor)
{
    std::uint32_t factorBits = 0;
    std::memcpy(&factorBits, &ScaleFactor, sizeof factorBits);
    // The factor is mixed on its own first: xored in raw, its bits would overlay the height's, and
    // different calls could cancel out to one draw.
    const std::uint64_t draw =
        Mix((std::uint64_t(std::uint32_t(Width)) << 32 | std::uint32_t(Height)) ^ Mix(factorBits));
    TCallLayout layout;
    layout.TopDown = (draw & 1) != 0;
    layout.AgainstLowerGuard = (draw & 2) != 0;
    if ((draw & 4) != 0) {
        layout.SourcePadding = PaddingOf(std::uint32_t(draw >> 8));
        // The step added is 1 to 15, never a multiple of 16, so the two paddings differ: index 15
        // gives the source 64, and a step of 1 wraps the result round to 4.
        layout.ResultPadding = PaddingOf(std::uint32_t(draw >> 8) + 1 + std::uint32_t(draw >> 16) % 15);
    }
    return layout;
}

std::array<std::uint8_t, 4> ResultFill(std::uint32_t Key, int Column, int Row)
{
    // Column and row have 20 bits each before they run into the next field; PaddingByte's split at
    // 0x100000 keeps its column within them.
    const std::uint64_t bits =
        Mix(std::uint64_t(Key) << 40 ^ std::uint64_t(std::uint32_t(Row)) << 20 ^ std::uint32_t(Column));
    return {std::uint8_t(bits), std::uint8_t(bits >> 8), std::uint8_t(bits >> 16), std::uint8_t(bits >> 24)};
}
