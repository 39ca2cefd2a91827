#pragma once

// What a process of `bench --processes K` hands to the process that started it: its rounds,
// exactly (scores as they were measured, not rounded to milliseconds), in a small line protocol
// of its own. The public JSON of a result can change its layout from version to version without
// the two processes of one program ever disagreeing.
//
//   scaledown-process-runs 3
//   implementation INDEX TAG NAME
//   scores COUNT SCORE ...
//   error MESSAGE
//   threads COUNT
//   role ROLE CANDIDATE
//   items COUNT
//   item MESSAGE COUNT SCORE ...
//   ...one item line per item of the workload...
//   ...one such block per implementation (and yardstick)...
//   end
//
// TAG, NAME, MESSAGE and ROLE (RoleWord's) are words of text/Words.h, so that each is one word of
// one line whatever it holds; an empty MESSAGE ("-") is no error. CANDIDATE is 0 or 1.

#include <string>
#include <string_view>
#include <vector>

#include "timing/TimingRuns.h"

std::string EncodeProcessRuns(const std::vector<TTimingResult>& Results);

// Raises Exception "malformed runs from the process: ..." saying what is wrong. Linear in the
// size of Text.
std::vector<TTimingResult> DecodeProcessRuns(std::string_view Text);
