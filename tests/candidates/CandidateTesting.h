#pragma once

// What the candidate tests share: the fixture libraries and a test base that leaves the
// registry, the selection and the guarded mode as it found them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "platform/Bitmap.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"
#include "validation/Validation.h"

class CandidateTest : public ::testing::Test {
protected:
    void SetUp() override { savedSelection_ = SelectedScaleDown; }
    void TearDown() override
    {
        ForgetCandidates();
        SetGuardedCalls(false);
        SelectedScaleDown = savedSelection_;
        SetMismatchObserver({});
        SetFactorSweepMessageHook({});
    }

    // Loads File, which must be taken, and returns its record.
    TCandidate& Load(const std::string& File)
    {
        const auto refusal = LoadCandidate(File);
        if (refusal)
            ADD_FAILURE() << refusal->Line();
        return const_cast<TCandidate&>(Candidates().back());
    }

private:
    TScaleDownFunction savedSelection_ = nullptr;
};

// A pf32bit source of that size whose blue, green and red bytes come from a simple generator,
// so that every box sum differs.
inline std::unique_ptr<TBitmap> PatternSource(int Width, int Height, unsigned Seed = 1)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->SetPixelFormat(pf32bit);
    bitmap->SetHeight(Height);
    bitmap->SetWidth(Width);
    unsigned state = Seed;
    for (int row = 0; row < Height; ++row) {
        std::uint8_t* pixel = bitmap->ScanLine(row);
        for (int col = 0; col < Width * 4; ++col) {
            state = state * 1103515245u + 12345u;
            pixel[col] = std::uint8_t(state >> 24);
        }
    }
    return bitmap;
}

// True when A and B have the same size and the same blue, green and red bytes.
inline bool SameColours(const TBitmap& A, const TBitmap& B)
{
    return A.Width() == B.Width() && A.Height() == B.Height() && BitmapsEqual(A, B);
}
