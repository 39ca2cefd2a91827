#include "Validation.h"

#include "Exception.h"

// Placeholder until the series are written.
std::uint32_t BitmapDifference(const TBitmap&, const TBitmap&) { throw Exception("BitmapDifference is not implemented yet"); }
bool BitmapsEqual(const TBitmap& A, const TBitmap& B) { return BitmapDifference(A, B) == 0; }
std::uint32_t RandomBelow(std::uint32_t) { return 0; }
void ResetRandomState(std::uint32_t) {}
bool TestUnitScale() { return false; }
bool TestConstantColor() { return false; }
bool TestSmallRandom() { return false; }
bool TestFactorSweep() { return false; }
void SetFactorSweepMessageHook(TMessageBoxHook) {}
void SetMismatchObserver(TMismatchObserver) {}
