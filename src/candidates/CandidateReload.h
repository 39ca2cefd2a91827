#pragma once

// Reloading candidates: a library rebuilt while the program runs takes the place of the code
// that was loaded from its file, without a restart. The file is taken as a new one is
// (CandidateLoader.h): checked, copied into sealed memory and loaded in a host of its own first,
// so that nothing of the old code is lost until the new code has loaded under the same name. A
// file that can no longer be taken withdraws its candidate: code that was not rebuilt as the
// file now says is no code the user can still mean to run.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "candidates/CandidateLoader.h"

struct TCandidateReload {
    // The candidates whose file now holds other bytes and whose new code now runs, in list order.
    // They have not passed validation since.
    std::vector<TCandidate*> Reloaded;
    // The files that could not be taken again (gone, no longer trusted, refused when loaded, or
    // giving another name): their candidates are withdrawn (WithdrawCandidate), off the lists.
    std::vector<TCandidateRefusal> Withdrawn;
    // The files whose new code loaded but that the caller would not let take the old code's
    // place (see TBeforeReplace): their candidates keep the code they had.
    std::vector<TCandidateRefusal> Kept;
};

// Called for a candidate whose new code loaded, just before that code takes the old code's
// place (the record then still describes the old build). A reason keeps the old code.
using TBeforeReplace = std::function<std::optional<std::string>(const TCandidate& Candidate)>;

// Reads every candidate's file again and reloads those whose content (SHA-256 of the bytes)
// changed since they were loaded. A new library must give the candidate's name: its place in
// the lists and the report's lines belong to that name.
TCandidateReload ReloadChangedCandidates(const TBeforeReplace& BeforeReplace = {});
