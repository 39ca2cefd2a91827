#pragma once

// The deep validation of one implementation, as the window's Validate and scaledown-cli's
// validate --deep run it for a candidate: one path, so that both judge a candidate the same way.

#include "deepvalidation/DeepValidation.h"
#include "scaledown/Registry.h"

// The deep validation of Entry alone. One of the eleven runs here. A candidate is someone's own
// code: its calls go to its host process (started first when none runs), while the reference
// and the judging run here, where no candidate code ever runs, so that nothing the candidate
// does can change the reference's results. A call that was a fault (a crash, a hang, an exit, a
// write past a buffer) is a failing case of its own: run again and shrunk in hosts started for
// each attempt, each call limited by DeepCallLimit. Raises ECandidateFault with what ended the
// host when it ended with no failing case found (killed from outside, say); Exception when
// Entry names no loaded candidate or no host can be started.
TDeepResult DeepValidateOne(const TScaleDownEntry& Entry, const TDeepOptions& Options,
                            const TDeepProgressObserver& Progress = {});
