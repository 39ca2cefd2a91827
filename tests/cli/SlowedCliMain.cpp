// scaledown-cli with ScaleDownJVXPas9 slowed to about twice its time: each call scales the
// bitmap once for nothing and then once for the result. Everything else is the real program,
// so its results can be compared with the real one's.

#include "cli/CliCommands.h"
#include "cli/TimingRuns.h"
#include "scaledown/ScaleDownJVXUnit.h"

namespace {

std::unique_ptr<TBitmap> SlowedScaleDownJVXPas9(const TBitmap& Source, float ScaleFactor)
{
    ScaleDownJVXPas9(Source, ScaleFactor).reset();
    return ScaleDownJVXPas9(Source, ScaleFactor);
}

}  // namespace

int main(int argc, char* argv[])
{
    ReplaceTimedFunctionForTests("ScaleDownJVXPas9", &SlowedScaleDownJVXPas9);
    return RunCli(argc, argv);
}
