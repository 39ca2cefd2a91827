#include "ScaleDownWQZUnit.h"

#include "ScaleDownContract.h"

std::unique_ptr<TBitmap> ScaleDownWQZPas1(const TBitmap& Source, float ScaleFactor)
{
    contract::CheckInput(Source, ScaleFactor);
    throw Exception("ScaleDownWQZPas1 is not implemented yet");
}
