#include "deepvalidation/DeepCase.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "benchmark/Benchmark.h"
#include "platform/Numerics.h"
#include "platform/SplitMix64.h"
#include "validation/PhotoLike.h"

namespace {

// xoshiro256**: small, fast and fully specified, so a seed means the same cases everywhere.
class TDeepRandom {
public:
    explicit TDeepRandom(std::uint64_t Seed)
    {
        for (auto& word : state_) word = SplitMix64(Seed);
    }

    std::uint64_t Next()
    {
        const std::uint64_t result = Rotate(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotate(state_[3], 45);
        return result;
    }

    // 0 to N - 1 (N > 0): the upper half of a 64-bit product, with the rejection step that
    // makes every value equally likely.
    std::uint32_t Below(std::uint32_t N)
    {
        for (;;) {
            const std::uint64_t product = (Next() >> 32) * N;
            const std::uint32_t low = std::uint32_t(product);
            if (low >= (std::uint32_t(-N) % N))
                return std::uint32_t(product >> 32);
        }
    }

    int Between(int Low, int High) { return Low + int(Below(std::uint32_t(High - Low + 1))); }

    // Uniform in [0, 1), 53 random bits.
    double Unit() { return double(Next() >> 11) * 0x1.0p-53; }

private:
    static std::uint64_t Rotate(std::uint64_t Value, int Bits) { return (Value << Bits) | (Value >> (64 - Bits)); }
    std::uint64_t state_[4];
};

int DrawSide(TDeepRandom& Random)
{
    // Sides under 5 have no interior sample points and sides under 2 make bounds wrap: weighted
    // up, since that is where the sample-point arithmetic changes character.
    return Random.Below(100) < 35 ? Random.Between(1, 6) : Random.Between(1, 300);
}

// The float at least 1 that minimises Distance, among the nearest float to Ideal and two
// neighbours on either side (the nearest float is not always the one nearest to the tie).
template <class TDistance>
float ClosestFactor(long double Ideal, TDistance Distance, long double& BestDistance)
{
    constexpr float kUp = std::numeric_limits<float>::infinity();
    float candidates[5];
    candidates[2] = numerics::ToSingle(Ideal);
    candidates[1] = std::nextafter(candidates[2], 0.0f);
    candidates[0] = std::nextafter(candidates[1], 0.0f);
    candidates[3] = std::nextafter(candidates[2], kUp);
    candidates[4] = std::nextafter(candidates[3], kUp);
    float best = candidates[2];
    BestDistance = std::numeric_limits<long double>::infinity();
    for (const float candidate : candidates) {
        if (!(candidate >= 1.0f))
            continue;
        const long double distance = Distance(candidate);
        if (distance < BestDistance) {
            BestDistance = distance;
            best = candidate;
        }
    }
    return best;
}

// Side / f close to k + 0.5: the output size sits on a rounding tie. k = 0 (f = 2 x side) is
// always an exact tie, so small k are drawn often.
float DrawOutputSizeTie(TDeepRandom& Random, int Width, int Height)
{
    float best = 1.0f;
    long double bestDistance = std::numeric_limits<long double>::infinity();
    for (int attempt = 0; attempt < 8 && bestDistance > kNearTieDistance; ++attempt) {
        const int side = Random.Below(2) != 0 ? Width : Height;
        const std::uint32_t k =
            Random.Below(3) == 0 ? Random.Below(std::uint32_t(std::min(side, 4))) : Random.Below(std::uint32_t(side));
        const long double tie = k + 0.5L;
        long double distance = 0;
        const float factor = ClosestFactor(
            side / tie, [&](float f) { return std::fabs(side / static_cast<long double>(f) - tie); }, distance);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = factor;
        }
    }
    return best;
}

// c x f close to k + 0.5 for a result column or row c that exists: a sample point on a tie.
// Returns false when the case has no second result column or row to aim at.
bool DrawSamplePointTie(TDeepRandom& Random, int Width, int Height, float& Factor)
{
    bool found = false;
    long double bestDistance = std::numeric_limits<long double>::infinity();
    for (int attempt = 0; attempt < 8 && bestDistance > kNearTieDistance; ++attempt) {
        const int side = Random.Below(2) != 0 ? Width : Height;
        const double base = 1.0 + (Random.Below(4) == 0 ? 399.0 : 11.0) * Random.Unit();
        const auto resultSide = numerics::Round(side / static_cast<long double>(base));
        if (resultSide < 2)
            continue;
        const int multiplier = Random.Between(1, int(resultSide - 1));
        const long double tie = std::floor(multiplier * static_cast<long double>(base)) + 0.5L;
        long double distance = 0;
        const float factor = ClosestFactor(
            tie / multiplier, [&](float f) { return std::fabs(multiplier * static_cast<long double>(f) - tie); },
            distance);
        if (distance < bestDistance) {
            bestDistance = distance;
            Factor = factor;
            found = true;
        }
    }
    return found;
}

void DrawFactor(TDeepRandom& Random, TDeepCase& Case)
{
    const std::uint32_t draw = Random.Below(100);
    if (draw < 8) {
        Case.FactorKind = TFactorKind::One;
        Case.ScaleFactor = 1.0f;
    } else if (draw < 28) {
        Case.FactorKind = TFactorKind::Simple;
        // Integers 2-12, or quarters 1.25-11.75 (halves among them): exact ties of sample points
        // (2.5 x 1, 1.25 x 2) and of the box half-width (0.5 x 3, 0.5 x 5).
        Case.ScaleFactor = Random.Below(2) != 0 ? float(Random.Between(2, 12)) : float(Random.Between(5, 47)) / 4.0f;
    } else if (draw < 38) {
        Case.FactorKind = TFactorKind::JustAboveOne;
        const std::uint32_t steps =
            Random.Below(4) == 0 ? (1u << Random.Below(16)) : std::uint32_t(Random.Between(1, 16));
        Case.ScaleFactor = 1.0f + float(steps) * 0x1.0p-23f;
    } else if (draw < 62) {
        Case.FactorKind = TFactorKind::Uniform;
        Case.ScaleFactor = std::min(400.0f, numerics::ToSingle(1.0L + 399.0L * Random.Unit()));
    } else if (draw < 87 || !DrawSamplePointTie(Random, Case.Width, Case.Height, Case.ScaleFactor)) {
        Case.FactorKind = TFactorKind::OutputSizeTie;
        Case.ScaleFactor = DrawOutputSizeTie(Random, Case.Width, Case.Height);
    } else {
        Case.FactorKind = TFactorKind::SamplePointTie;
    }
}

}  // namespace

TCaseShape CaseShapeOf(std::uint64_t Index)
{
    if (Index % kLargeCasePeriod == kLargeCaseOffset) {
        const std::uint64_t slot = (Index / kLargeCasePeriod) % kLargeCaseRound;
        return slot < kBenchmarkSet.size() ? TCaseShape::Benchmark : TCaseShape::Large;
    }
    if (Index % kSmallGridPeriod == kSmallGridOffset)
        return TCaseShape::SmallGrid;
    if (Index % kConcurrencyCasePeriod == kConcurrencyCaseOffset)
        return TCaseShape::Concurrency;
    return TCaseShape::Drawn;
}

std::uint64_t CaseWork(int Width, int Height, float ScaleFactor)
{
    const long double factor = ScaleFactor;
    const auto resultWidth = std::uint64_t(numerics::Round(Width / factor));
    const auto resultHeight = std::uint64_t(numerics::Round(Height / factor));
    const auto boxSide = 2 * std::uint64_t(numerics::Round(0.5L * factor)) + 1;
    return resultWidth * resultHeight * (boxSide * boxSide + 1);
}

namespace {

// Size, factor and content kind of case Index, drawn from Random; the pixels come after.
TDeepCase DrawShape(TDeepRandom& Random, std::uint64_t Index)
{
    TDeepCase result;
    result.Shape = CaseShapeOf(Index);
    switch (result.Shape) {
        case TCaseShape::Drawn: {
            const std::uint32_t shape = Random.Below(100);
            if (shape < 3) {
                result.Width = Random.Between(1000, 4000);
                result.Height = Random.Between(1, 6);
            } else if (shape < 6) {
                result.Width = Random.Between(1, 6);
                result.Height = Random.Between(1000, 4000);
            } else {
                result.Width = DrawSide(Random);
                result.Height = DrawSide(Random);
            }
            DrawFactor(Random, result);
            break;
        }
        case TCaseShape::SmallGrid: {
            const std::uint64_t size = (Index / kSmallGridPeriod) % (kSmallGridSide * kSmallGridSide);
            result.Width = int(size % kSmallGridSide) + 1;
            result.Height = int(size / kSmallGridSide) + 1;
            DrawFactor(Random, result);
            break;
        }
        case TCaseShape::Benchmark:
        case TCaseShape::Large: {
            const std::uint64_t large = Index / kLargeCasePeriod;
            const std::uint64_t slot = large % kLargeCaseRound, round = large / kLargeCaseRound;
            // Photographs and random bytes by turns, the other way round in the next round; the
            // largest is a photograph first, as the pictures people shrink are.
            result.PhotoLike = slot < kBenchmarkSet.size() ? (slot + round) % 2 == 0 : round % 2 == 0;
            if (result.Shape == TCaseShape::Benchmark) {
                const TBenchmarkBitmap& bitmap = kBenchmarkSet[slot];
                result.Width = bitmap.Width;
                result.Height = bitmap.Height;
                if (round == 0) {
                    result.FactorKind = TFactorKind::Benchmark;
                    result.ScaleFactor = bitmap.ScaleFactor;
                } else {
                    DrawFactor(Random, result);
                }
                break;
            }
            result.Width = Random.Between(1000, kLargeCaseMaxWidth);
            result.Height = Random.Between(750, kLargeCaseMaxHeight);
            DrawFactor(Random, result);
            // Smaller sides and a new factor for them until the work fits; a 3-megapixel source
            // fits at any factor, so this ends.
            while (CaseWork(result.Width, result.Height, result.ScaleFactor) > kLargeCaseWorkLimit) {
                result.Width = std::max(1, result.Width * 7 / 8);
                result.Height = std::max(1, result.Height * 7 / 8);
                DrawFactor(Random, result);
            }
            break;
        }
        case TCaseShape::Concurrency:
            result.Width = Random.Between(32, 128);
            result.Height = Random.Between(32, 128);
            DrawFactor(Random, result);
            break;
    }
    return result;
}

TDeepRandom CaseRandom(std::uint64_t Seed, std::uint64_t Index)
{
    std::uint64_t mix = Seed;
    const std::uint64_t seedWord = SplitMix64(mix);
    mix = Index;
    return TDeepRandom(seedWord ^ SplitMix64(mix));
}

}  // namespace

TDeepCase GenerateCaseShape(std::uint64_t Seed, std::uint64_t Index)
{
    TDeepRandom random = CaseRandom(Seed, Index);
    return DrawShape(random, Index);
}

namespace {

void FillRandomBytes(TDeepRandom& Random, std::vector<std::uint8_t>& Pixels)
{
    for (std::size_t i = 0; i < Pixels.size(); i += 8) {
        const std::uint64_t word = Random.Next();
        std::memcpy(Pixels.data() + i, &word, std::min<std::size_t>(8, Pixels.size() - i));
    }
}

}  // namespace

TDeepCase GenerateCase(std::uint64_t Seed, std::uint64_t Index)
{
    TDeepRandom random = CaseRandom(Seed, Index);
    TDeepCase result = DrawShape(random, Index);
    result.Pixels.resize(std::size_t(result.Width) * std::size_t(result.Height) * 4);
    if (result.PhotoLike)
        FillPhotoLike(result.Pixels.data(), std::ptrdiff_t(result.Width) * 4, result.Width, result.Height,
                      random.Next());
    else
        FillRandomBytes(random, result.Pixels);
    return result;
}

TDeepCase SiblingCase(const TDeepCase& Case, std::uint64_t Seed, std::uint64_t Index, int Sibling)
{
    // A stream no case number reaches: the index's top bits are free below 2^56 cases.
    TDeepRandom random = CaseRandom(Seed, Index | (std::uint64_t(Sibling + 1) << 56));
    TDeepCase sibling = Case;
    sibling.PhotoLike = false;
    FillRandomBytes(random, sibling.Pixels);
    return sibling;
}

std::unique_ptr<TBitmap> MakeSourceBitmap(const TDeepCase& Case)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetHeight(Case.Height);
    bitmap->SetWidth(Case.Width);
    const std::size_t rowBytes = std::size_t(Case.Width) * 4;
    for (int row = 0; row < Case.Height; ++row) std::memcpy(bitmap->ScanLine(row), Case.PixelAt(0, row), rowBytes);
    return bitmap;
}

bool SourceMatchesCase(const TBitmap& Source, const TDeepCase& Case)
{
    if (Source.PixelFormat() != pf32bit || Source.Width() != Case.Width || Source.Height() != Case.Height)
        return false;
    const std::size_t rowBytes = std::size_t(Case.Width) * 4;
    for (int row = 0; row < Case.Height; ++row)
        if (std::memcmp(Source.ScanLine(row), Case.PixelAt(0, row), rowBytes) != 0)
            return false;
    return true;
}

std::string FactorText(float Factor)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Factor);
    return std::string(buffer, result.ptr);
}

std::string DescribeCase(const TDeepCase& Case, bool WithFourthByte)
{
    std::string text =
        std::to_string(Case.Width) + "x" + std::to_string(Case.Height) + ", factor " + FactorText(Case.ScaleFactor);
    // A shape without its pixels (GenerateCaseShape) has none to give.
    if (Case.Width * Case.Height > 16 || Case.Pixels.size() != std::size_t(Case.Width * Case.Height) * 4)
        return text;
    text += WithFourthByte ? ", pixels as blue,green,red,fourth byte row by row:"
                           : ", pixels as blue,green,red row by row:";
    for (int y = 0; y < Case.Height; ++y) {
        text += y == 0 ? " " : "; ";
        for (int x = 0; x < Case.Width; ++x) {
            const std::uint8_t* pixel = Case.PixelAt(x, y);
            text += (x == 0 ? "" : " ") + std::to_string(pixel[0]) + "," + std::to_string(pixel[1]) + "," +
                    std::to_string(pixel[2]);
            if (WithFourthByte)
                text += "," + std::to_string(pixel[3]);
        }
    }
    return text;
}

long double QuotientTieDistance(int Numerator, float Factor)
{
    const long double quotient = Numerator / static_cast<long double>(Factor);
    return std::fabs(quotient - std::floor(quotient) - 0.5L);
}

long double ProductTieDistance(int Multiplier, float Factor)
{
    const long double product = Multiplier * static_cast<long double>(Factor);
    return std::fabs(product - std::floor(product) - 0.5L);
}
