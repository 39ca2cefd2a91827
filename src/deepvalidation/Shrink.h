#pragma once

// Shrinking a failing case to a small one that still fails: smaller sides, fewer distinct pixel
// values, a simpler factor. The shrinker knows nothing of implementations: it is given the check
// that says whether (and how) a case fails, and only ever keeps a case for which it does. It is
// deterministic, so one failing case always shrinks to the same minimal case.

#include <functional>
#include <optional>

#include "deepvalidation/DeepCase.h"
#include "deepvalidation/Judge.h"

using TFailureCheck = std::function<std::optional<TDeepMismatch>(const TDeepCase&)>;

struct TShrunkCase {
    TDeepCase Case;
    TDeepMismatch Mismatch;  // how the shrunk case fails
    // The failure goes away when every fourth byte is 255, as in a picture loaded from a file
    // without alpha: a PPM of the case then cannot reproduce it.
    bool FourthByteMatters = false;
    int Checks = 0;  // cases tried
};

// Checks are capped at this many: a bound on the time a failure costs, not a goal.
inline constexpr int kShrinkCheckLimit = 100000;
// Checks a shrink may make of a case that failed by a fault: each one starts a process, and one
// that hangs waits out its limit.
inline constexpr int kFaultShrinkCheckLimit = 400;

// Failing must fail Check with Mismatch. The shrinker looks at every tiny size of the case's
// corner first, which finds most minimal cases in few steps when a check costs microseconds;
// without TinySizesFirst (where each check starts a process) it goes straight to the smaller
// sides, which reach a failure that needs a large side in far fewer checks.
TShrunkCase ShrinkFailingCase(const TDeepCase& Failing, const TDeepMismatch& Mismatch, const TFailureCheck& Check,
                              int CheckLimit = kShrinkCheckLimit, bool TinySizesFirst = true);

// Factors in the order the shrinker prefers them: shorter decimal text first, then smaller.
bool IsSimplerFactor(float A, float B);
