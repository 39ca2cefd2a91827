#pragma once

// What the candidate tests share: the fixture libraries, a test base that leaves the registry,
// the selection and the guarded mode as it found them, and the tests' own bitmaps.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "candidates/CandidateHost.h"
#include "candidates/CandidateLoader.h"
#include "platform/Bitmap.h"
#include "scaledown/Registry.h"
#include "scaledown/ScaleDown.h"
#include "support/Bitmaps.h"
#include "support/ImplementationTable.h"
#include "support/ScaleDownCalls.h"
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
