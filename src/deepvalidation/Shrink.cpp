#include "deepvalidation/Shrink.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Numerics.h"

namespace {

// Cases up to this side are tried with every factor that puts one of their sizes or sample
// points on a tie: small enough to try all, and where the faults the fixed series miss show.
constexpr int kTinySide = 8;
// Sides tried one by one when shrinking a side: all up to kEverySide, and all of a side up to
// kShortSide; longer sides are halved.
constexpr int kEverySide = 16;
constexpr int kShortSide = 64;
// Merging colours on a large picture costs a check per group; past this many, stop merging.
constexpr int kColourMergeChecks = 256;
// Pictures with at most this many colours get each channel of each colour simplified.
constexpr std::size_t kChannelSimplifyColours = 16;

std::uint32_t WordAt(const TDeepCase& Case, std::size_t Pixel)
{
    std::uint32_t word;
    std::memcpy(&word, Case.Pixels.data() + Pixel * 4, 4);
    return word;
}

void SetWordAt(TDeepCase& Case, std::size_t Pixel, std::uint32_t Word)
{
    std::memcpy(Case.Pixels.data() + Pixel * 4, &Word, 4);
}

std::size_t PixelCount(const TDeepCase& Case)
{
    return std::size_t(Case.Width) * std::size_t(Case.Height);
}

TDeepCase Crop(const TDeepCase& Case, int Left, int Top, int Width, int Height)
{
    TDeepCase cropped;
    cropped.Width = Width;
    cropped.Height = Height;
    cropped.ScaleFactor = Case.ScaleFactor;
    cropped.FactorKind = Case.FactorKind;
    cropped.Pixels.resize(std::size_t(Width) * std::size_t(Height) * 4);
    for (int y = 0; y < Height; ++y)
        std::memcpy(cropped.PixelAt(0, y), Case.PixelAt(Left, Top + y), std::size_t(Width) * 4);
    return cropped;
}

// Distinct pixel words in the order they first occur.
std::vector<std::uint32_t> Palette(const TDeepCase& Case)
{
    std::vector<std::uint32_t> palette;
    std::unordered_set<std::uint32_t> seen;
    for (std::size_t i = 0; i < PixelCount(Case); ++i)
        if (seen.insert(WordAt(Case, i)).second)
            palette.push_back(WordAt(Case, i));
    return palette;
}

// The factors worth trying on a case of these sides: simple ones, and for sides up to
// kTinySide every factor that makes side / f or c x f (c a result column or row) a tie.
std::vector<float> CandidateFactors(int Width, int Height)
{
    std::vector<float> factors{1.0f, 1.0f + 0x1.0p-23f};
    for (int quarters = 5; quarters <= 48; ++quarters) factors.push_back(float(quarters) / 4.0f);
    const auto addNear = [&](long double Ideal) {
        const float nearest = numerics::ToSingle(Ideal);
        for (const float f :
             {std::nextafter(nearest, 0.0f), nearest, std::nextafter(nearest, std::numeric_limits<float>::infinity())})
            if (f >= 1.0f)
                factors.push_back(f);
    };
    for (const int side : {Width, Height}) {
        if (side > kTinySide)
            continue;
        for (int k = 0; k < side; ++k) addNear(side / (k + 0.5L));
        for (int c = 1; c < side; ++c)
            for (int k = c; k < side; ++k) addNear((k + 0.5L) / c);
    }
    std::sort(factors.begin(), factors.end(), IsSimplerFactor);
    factors.erase(std::unique(factors.begin(), factors.end()), factors.end());
    return factors;
}

class TShrinker {
public:
    TShrinker(const TDeepCase& Failing, const TDeepMismatch& Mismatch, const TFailureCheck& Check, int CheckLimit,
              bool TinySizesFirst)
        : check_(Check), checkLimit_(CheckLimit), tinySizesFirst_(TinySizesFirst)
    {
        result_.Case = Failing;
        result_.Mismatch = Mismatch;
    }

    TShrunkCase Run()
    {
        NormalizeFourthByte();
        if (tinySizesFirst_)
            TryTinySizes();
        for (;;) {
            const std::size_t before = PixelCount(result_.Case);
            // Each pass runs every step (| not ||): a smaller side can make a simpler factor fail.
            while (ReduceWidth() | ReduceHeight() | SimplifyFactor() | Zoom()) {
            }
            // Smaller now, so its top-left corner is a different picture: worth another look.
            if (!tinySizesFirst_ || PixelCount(result_.Case) == before || !TryTinySizes())
                break;
        }
        SimplifyPixels();
        SimplifyFactor();
        // The smaller case may fail for a reason that no longer needs the fourth byte.
        if (result_.FourthByteMatters)
            NormalizeFourthByte();
        return std::move(result_);
    }

private:
    bool Exhausted() const { return result_.Checks >= checkLimit_; }

    bool Try(TDeepCase Candidate)
    {
        if (Exhausted())
            return false;
        // Sides that passed at another factor say nothing at this one.
        if (Candidate.ScaleFactor != result_.Case.ScaleFactor)
            widthFloor_ = heightFloor_ = 0;
        ++result_.Checks;
        auto mismatch = check_(Candidate);
        if (!mismatch)
            return false;
        result_.Case = std::move(Candidate);
        result_.Mismatch = std::move(*mismatch);
        return true;
    }

    // A picture file without alpha loads with 255 there; a case that fails so can be kept.
    void NormalizeFourthByte()
    {
        TDeepCase candidate = result_.Case;
        for (std::size_t i = 0; i < PixelCount(candidate); ++i) candidate.Pixels[i * 4 + 3] = 255;
        if (candidate.Pixels == result_.Case.Pixels)
            return;
        result_.FourthByteMatters = !Try(std::move(candidate));
    }

    // Every size up to kTinySide x kTinySide smaller than the case, smallest first, each with
    // the factors that matter at that size, on the case's top-left corner.
    bool TryTinySizes()
    {
        const TDeepCase current = result_.Case;
        std::vector<std::pair<int, int>> sizes;
        for (int h = 1; h <= std::min(current.Height, kTinySide); ++h)
            for (int w = 1; w <= std::min(current.Width, kTinySide); ++w)
                if (std::size_t(w) * std::size_t(h) < PixelCount(current))
                    sizes.emplace_back(w, h);
        std::stable_sort(sizes.begin(), sizes.end(),
                         [](const auto& a, const auto& b) { return a.first * a.second < b.first * b.second; });
        for (const auto& [w, h] : sizes) {
            std::vector<float> factors = CandidateFactors(w, h);
            factors.insert(factors.begin(), current.ScaleFactor);
            for (const float factor : factors) {
                if (Exhausted())
                    return false;
                TDeepCase candidate = Crop(current, 0, 0, w, h);
                candidate.ScaleFactor = factor;
                if (Try(std::move(candidate)))
                    return true;
            }
        }
        return false;
    }

    // Every side up to kEverySide (and every smaller side of a short one), then halving steps:
    // whether a box leaves the source depends on the side's remainder against the factor, so
    // the few sides that keep a failure are often not among the halvings.
    //
    // Where each check starts a process (no tiny sizes first), the steps are finer near the side
    // (an eighth, a sixteenth, ... off), and the sides that passed in an earlier step are not
    // tried again (Floor): a failure that needs a side above some length (a path for wide
    // pictures) then takes a few dozen checks to bring to that length, not hundreds.
    std::vector<int> SmallerSides(int Side, int Floor) const
    {
        std::vector<int> sides{Side / 8, Side / 4, Side / 2, Side - Side / 4, Side - 2, Side - 1};
        const int every = Side <= kShortSide ? Side - 1 : kEverySide;
        for (int s = 1; s <= every; ++s) sides.push_back(s);
        if (!tinySizesFirst_)
            for (int part = 8; part <= Side; part *= 2) sides.push_back(Side - Side / part);
        std::sort(sides.begin(), sides.end());
        sides.erase(std::unique(sides.begin(), sides.end()), sides.end());
        const int below = tinySizesFirst_ ? 1 : Floor + 1;
        sides.erase(std::remove_if(sides.begin(), sides.end(), [&](int s) { return s < below || s >= Side; }),
                    sides.end());
        return sides;
    }

    // Keeps the left or the right part of the picture (Horizontal) or the top or the bottom
    // part, the factor unchanged.
    bool ReduceSide(bool Horizontal, int& Floor)
    {
        bool reduced = false;
        for (bool again = true; again && !Exhausted();) {
            again = false;
            const TDeepCase current = result_.Case;
            const int side = Horizontal ? current.Width : current.Height;
            int passed = Floor;
            for (const int s : SmallerSides(side, Floor)) {
                const bool failed = Horizontal ? Try(Crop(current, 0, 0, s, current.Height)) ||
                                                     Try(Crop(current, current.Width - s, 0, s, current.Height))
                                               : Try(Crop(current, 0, 0, current.Width, s)) ||
                                                     Try(Crop(current, 0, current.Height - s, current.Width, s));
                if (failed) {
                    Floor = passed;
                    again = reduced = true;
                    break;
                }
                passed = s;
            }
        }
        return reduced;
    }

    bool ReduceWidth() { return ReduceSide(true, widthFloor_); }
    bool ReduceHeight() { return ReduceSide(false, heightFloor_); }

    // The simplest factor that still fails at this size: a simple one, a tie of these sides,
    // or the current one cut to fewer significant digits.
    bool SimplifyFactor()
    {
        const TDeepCase current = result_.Case;
        std::vector<float> factors = CandidateFactors(current.Width, current.Height);
        for (int digits = 1; digits <= 8; ++digits) {
            char text[32];
            std::snprintf(text, sizeof text, "%.*g", digits, double(current.ScaleFactor));
            const float rounded = std::strtof(text, nullptr);
            if (rounded >= 1.0f)
                factors.push_back(rounded);
        }
        std::sort(factors.begin(), factors.end(), IsSimplerFactor);
        for (const float factor : factors) {
            if (Exhausted() || !IsSimplerFactor(factor, current.ScaleFactor))
                break;
            TDeepCase candidate = current;
            candidate.ScaleFactor = factor;
            if (Try(std::move(candidate)))
                return true;
        }
        return false;
    }

    // A smaller simple factor with both sides shrunk by the same ratio (give or take a pixel):
    // where a failure comes from where the sample points and boxes fall against the edges, the
    // case scaled down keeps that geometry, which cutting one side at a time would break.
    bool Zoom()
    {
        const TDeepCase current = result_.Case;
        std::vector<float> factors = CandidateFactors(kTinySide + 1, kTinySide + 1);
        std::sort(factors.begin(), factors.end());
        for (const float factor : factors) {
            if (!(factor < current.ScaleFactor))
                break;
            const long double ratio = factor / static_cast<long double>(current.ScaleFactor);
            const int width = int(numerics::Round(current.Width * ratio));
            const int height = int(numerics::Round(current.Height * ratio));
            for (const int dh : {-1, 0, 1})
                for (const int dw : {-1, 0, 1}) {
                    if (Exhausted())
                        return false;
                    const int w = width + dw, h = height + dh;
                    if (w < 1 || h < 1 || w > current.Width || h > current.Height ||
                        std::size_t(w) * std::size_t(h) >= PixelCount(current))
                        continue;
                    TDeepCase candidate = Crop(current, 0, 0, w, h);
                    candidate.ScaleFactor = factor;
                    if (Try(std::move(candidate)))
                        return true;
                }
        }
        return false;
    }

    static TDeepCase Recolour(const TDeepCase& Case, const std::vector<std::uint32_t>& From, std::uint32_t To)
    {
        const std::unordered_set<std::uint32_t> from(From.begin(), From.end());
        TDeepCase recoloured = Case;
        for (std::size_t i = 0; i < PixelCount(recoloured); ++i)
            if (from.count(WordAt(recoloured, i)) != 0)
                SetWordAt(recoloured, i, To);
        return recoloured;
    }

    // Fewer distinct pixel values: all one, then groups merged into the first, halving the
    // groups; then, for few colours, each channel of each colour set to 0 or 1.
    void SimplifyPixels()
    {
        if (Exhausted())
            return;
        std::vector<std::uint32_t> palette = Palette(result_.Case);
        if (palette.size() > 1 && Try(Recolour(result_.Case, palette, palette[0])))
            palette = Palette(result_.Case);

        int mergeChecks = 0;
        for (std::size_t group = palette.size() / 2; group >= 1 && palette.size() > 1; group /= 2) {
            for (std::size_t start = 1; start < palette.size() && mergeChecks < kColourMergeChecks && !Exhausted();) {
                const std::size_t end = std::min(palette.size(), start + group);
                const std::vector<std::uint32_t> merged(palette.begin() + std::ptrdiff_t(start),
                                                        palette.begin() + std::ptrdiff_t(end));
                ++mergeChecks;
                if (Try(Recolour(result_.Case, merged, palette[0])))
                    palette = Palette(result_.Case);
                else
                    start = end;
            }
        }

        if (palette.size() > kChannelSimplifyColours || Exhausted())
            return;
        for (std::size_t colour = 0; colour < palette.size(); ++colour) {
            for (int channel = 0; channel < 3; ++channel) {
                for (const std::uint32_t value : {0u, 1u}) {
                    const std::uint32_t shift = std::uint32_t(channel) * 8;
                    const std::uint32_t old = palette[colour];
                    if (((old >> shift) & 0xFFu) <= value)
                        break;
                    const std::uint32_t simpler = (old & ~(0xFFu << shift)) | (value << shift);
                    if (Try(Recolour(result_.Case, {old}, simpler))) {
                        palette[colour] = simpler;
                        break;
                    }
                }
            }
        }
    }

    const TFailureCheck& check_;
    int checkLimit_;
    bool tinySizesFirst_;
    // The longest sides that passed in an earlier step, for the steps without tiny sizes first.
    int widthFloor_ = 0;
    int heightFloor_ = 0;
    TShrunkCase result_;
};

}  // namespace

bool IsSimplerFactor(float A, float B)
{
    const std::size_t lengthA = FactorText(A).size(), lengthB = FactorText(B).size();
    if (lengthA != lengthB)
        return lengthA < lengthB;
    return A < B;
}

TShrunkCase ShrinkFailingCase(const TDeepCase& Failing, const TDeepMismatch& Mismatch, const TFailureCheck& Check,
                              int CheckLimit, bool TinySizesFirst)
{
    return TShrinker(Failing, Mismatch, Check, CheckLimit, TinySizesFirst).Run();
}
