#include <dlfcn.h>

#include <optional>

#include "CandidateTesting.h"
#include "candidates/CandidateSandbox.h"
#include "scaledown/ScaleDownJVXUnit.h"

namespace {

using TDivide = int (*)(std::uint32_t Count, const std::uint16_t* Sums, std::uint16_t* Quotients);

}  // namespace

// The example as built by default (AVX2 column sums where the processor has them), with SSE2
// alone and without SSE2, and the README's short example.
class ExampleCandidateTest : public CandidateTest, public ::testing::WithParamInterface<const char*> {};

std::string BuildName(const ::testing::TestParamInfo<const char*>& Info)
{
    static const char* const kNames[] = {"Default", "Sse2", "Portable", "Readme"};
    return kNames[Info.index];
}

INSTANTIATE_TEST_SUITE_P(Builds, ExampleCandidateTest,
                         ::testing::Values(EXAMPLE_CANDIDATE, FIXTURE_BOX_AVERAGE_SSE2, FIXTURE_BOX_AVERAGE_PORTABLE,
                                           FIXTURE_README_CANDIDATE),
                         BuildName);

TEST_P(ExampleCandidateTest, PassesValidationInItsHost)
{
    TCandidate& example = Load(GetParam());
    EXPECT_EQ(example.Name,
              GetParam() == std::string(FIXTURE_README_CANDIDATE) ? "MyScaleDown" : "ScaleDownExampleBox");
    EXPECT_TRUE(ValidateInHost(example));
}

// Over sizes and factors well beyond the validation series: every box size of the fast path,
// boxes of the wide path (h >= 8), one-pixel boxes, sources too small to have an interior, and
// boxes past the edges, where the reference's message must come back instead.
TEST_P(ExampleCandidateTest, IsTheReferenceToTheByteOrRaisesWhatItRaises)
{
    const TCandidate& example = Load(GetParam());
    const int sizes[][2] = {{1, 1}, {2, 3}, {5, 5}, {9, 9}, {60, 9}, {9, 60}, {33, 47}, {64, 64}, {97, 61}, {203, 180}};
    const float factors[] = {1.0f,  1.1f, 1.5f, 2.0f, 2.5f,  2.7f,  3.14159265f, 3.0f,  4.0f,  5.0f,
                             5.11f, 6.0f, 7.0f, 9.0f, 11.0f, 13.5f, 15.0f,       17.0f, 21.0f, 40.0f};
    int compared = 0, raised = 0;
    for (const auto& size : sizes)
        for (const float factor : factors) {
            SCOPED_TRACE(std::to_string(size[0]) + " x " + std::to_string(size[1]) + " at " + std::to_string(factor));
            const auto source = MakeRandomSource(size[0], size[1], std::uint64_t(size[0] * 131 + size[1]));
            std::unique_ptr<TBitmap> expected, actual;
            const std::optional<TError> expectedError = CallCatching(&ScaleDownJVXPas1, *source, factor, &expected);
            ASSERT_EQ(CallCatching(example.Function, *source, factor, &actual), expectedError);
            if (expected) {
                ASSERT_TRUE(SameColours(*expected, *actual));
                ++compared;
            } else {
                ++raised;
            }
        }
    EXPECT_GT(compared, 100);
    EXPECT_GT(raised, 20);
}

TEST_P(ExampleCandidateTest, NamesTheEdgeTheReferenceMeetsFirst)
{
    const TCandidate& example = Load(GetParam());
    const struct {
        int Width, Height;
        const char* Message;
    } cases[] = {
        {60, 9, "SrcRow out of range"},
        {9, 60, "SrcCol out of range"},
        {9, 9, "SrcCol out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        EXPECT_EQ(CallCatching(example.Function, *MakeRandomSource(c.Width, c.Height), 6.0f),
                  (TError{TErrorClass::Exception, c.Message}));
    }
}

TEST_P(ExampleCandidateTest, ASaturatedSourceStaysSaturated)
{
    // All 255: the largest sums the fast path's 16 bits must hold, at every box size it serves.
    const TCandidate& example = Load(GetParam());
    const auto white = MakeRandomSource(200, 200);
    for (int row = 0; row < 200; ++row) std::fill_n(white->ScanLine(row), 200 * 4, std::uint8_t(255));
    for (const float factor : {2.0f, 4.0f, 8.0f, 11.0f, 14.0f, 15.0f, 16.0f, 17.0f}) {
        SCOPED_TRACE(factor);
        const auto result = example.Function(*white, factor);
        EXPECT_TRUE(SameColours(*ScaleDownJVXPas1(*white, factor), *result));
        EXPECT_EQ(result->ScanLine(result->Height() / 2)[4 * (result->Width() / 2)], 255);
    }
}

// The division by multiply and shift, for every box count of the fast path and every sum a box
// of that count can have, exactly as the pixel loops do it.
// The default build divides exactly as the SSE2 one does.
class ExampleDivisionTest : public ::testing::TestWithParam<const char*> {};

std::string DivisionBuildName(const ::testing::TestParamInfo<const char*>& Info)
{
    return Info.index == 0 ? "Sse2" : "Portable";
}

INSTANTIATE_TEST_SUITE_P(Builds, ExampleDivisionTest,
                         ::testing::Values(FIXTURE_BOX_AVERAGE_SSE2, FIXTURE_BOX_AVERAGE_PORTABLE), DivisionBuildName);

TEST_P(ExampleDivisionTest, DividesExactlyForEveryCountAndSum)
{
    const std::string hooks = GetParam();
    void* handle = ::dlopen(hooks.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    const auto divide = reinterpret_cast<TDivide>(::dlsym(handle, "scaledown_example_divide"));
    ASSERT_NE(divide, nullptr);
    for (std::uint32_t half = 1; half <= 7; ++half) {
        const std::uint32_t count = (2 * half + 1) * (2 * half + 1);
        SCOPED_TRACE(count);
        std::uint16_t sums[8], quotients[8];
        const std::uint32_t largest = 255 * count;
        std::uint32_t wrong = 0;
        for (std::uint32_t first = 0; first <= largest; first += 8) {
            for (std::uint32_t lane = 0; lane < 8; ++lane) sums[lane] = std::uint16_t(std::min(first + lane, largest));
            ASSERT_EQ(divide(count, sums, quotients), 1) << "the fast division refuses this count";
            for (std::uint32_t lane = 0; lane < 8; ++lane) wrong += quotients[lane] != sums[lane] / count;
        }
        EXPECT_EQ(wrong, 0u);
    }
    ::dlclose(handle);
}
