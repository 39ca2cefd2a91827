#pragma once

// How a guarded call lays a candidate's source and result out in memory. The header lets a
// caller hand rows in any order and with any step: bottom-up as this program's bitmaps lie,
// top-down as most pipelines keep them, rows padded to an alignment. A candidate that assumes
// one layout (ignores row_step, say) must fail where another program would hand it another, with
// the layout named, not pass here and read out of bounds there.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct TCallLayout {
    // Row 0 at the lowest address and each next row above it; otherwise row 0 at the highest,
    // as this program's bitmaps lie.
    bool TopDown = false;
    // Bytes after each row's pixels before the next row begins: 0, or 4 to 64 as a pipeline
    // pads rows to an alignment. The two differ where both are padded, so that a candidate that
    // steps through its result with the source's step is found too.
    int SourcePadding = 0;
    int ResultPadding = 0;
    // Where each block lies in its guarded pages. The pages on both sides of a block are guard
    // pages, but only one side can be met exactly (the block's size is rarely a whole number of
    // pages): by default the block ends where the page above it begins; with this, it starts
    // where the page below it ends, so that the first byte before it faults at once.
    bool AgainstLowerGuard = false;

    bool operator==(const TCallLayout&) const = default;
};

// As this program's bitmaps lie: bottom-up, unpadded, against the guard page above.
inline constexpr TCallLayout kBitmapLayout{};

// "rows bottom-up", "rows top-down, padded by 12 bytes (the result's by 20)", with ", a guard
// page right below" for a block against the lower guard page.
std::string DescribeLayout(const TCallLayout& Layout);

// The layout in 32 bits, for the host's record and requests; never 0, which stands for none.
std::uint32_t EncodeLayout(const TCallLayout& Layout);
// The layout EncodeLayout gave Code, or nothing for 0 and for a code no layout has (the
// program reads the host's record as a claim).
std::optional<TCallLayout> DecodeLayout(std::uint32_t Code);

// The padding of the Index-th padded call: 4, 8, ..., 64, then again. Where two sides are
// padded, the result's is another.
int PaddingOf(std::uint32_t Index);

// The layout of a single call outside the validation series (the image window's, scale's, the
// deep validation's), one of all the layouts above, chosen by the call itself: the same source
// size and factor always meet the same layout, so that a failing case meets it again when it is
// run once more ("scaledown-cli scale ...").
TCallLayout LayoutForCall(int Width, int Height, float ScaleFactor);

// The bytes pixel (Column, Row) of a result starts with in guarded call Key: a pattern of its
// own for every call, so that a pixel the candidate left unwritten cannot pass for a colour
// (white, say, or the colour the reference happens to give there).
std::array<std::uint8_t, 4> ResultFill(std::uint32_t Key, int Column, int Row);
