#pragma once

// Reloading candidates: a library rebuilt while the program runs takes the place of the code
// that was loaded from its file, without a restart. The file is taken as a new one is
// (CandidateLoader.h): checked, copied into sealed memory and loaded in a host of its own first,
// so that nothing of the old code is lost until the new code has loaded under the same name. A
// file that can no longer be taken withdraws its candidate: code that was not rebuilt as the
// file now says is no code the user can still mean to run. Its file is tried again at each
// reload after, as a new one is, and brings the candidate back once it can be taken: a reload
// pressed while a linker was still writing the file must not cost the user a restart.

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
    // The candidates withdrawn earlier whose file could be taken again: back on the list, at its
    // end, in list order. They have not passed validation since.
    std::vector<TCandidate*> Readmitted;
    // The candidates withdrawn earlier whose file still cannot be taken, with the latest reason.
    std::vector<TWithdrawnCandidate> StillWithdrawn;
    // Those of them whose reason is not the one last given, to be told: a file the user removed
    // on purpose is told once, not at every reload.
    std::vector<TCandidateRefusal> StillRefused;
};

// Called for a candidate whose new code loaded, just before that code takes the old code's
// place (the record then still describes the old build). A reason keeps the old code. Called
// too for a withdrawn candidate whose file now holds other bytes than the build it had, before
// it goes back on the list (the record, not yet listed, describes the new build then); a reason
// keeps it withdrawn.
using TBeforeReplace = std::function<std::optional<std::string>(const TCandidate& Candidate)>;

// Reads every candidate's file again and reloads those whose content (SHA-256 of the bytes)
// changed since they were loaded. A new library must give the candidate's name: its place in
// the lists and the report's lines belong to that name. Then tries the file of each candidate
// withdrawn before (WithdrawnCandidates) with every check of a first load, under the name it
// had; those that load go back on the list.
TCandidateReload ReloadChangedCandidates(const TBeforeReplace& BeforeReplace = {});
