#pragma once

// Reloading candidates: a library rebuilt while the program runs takes the place of the code
// that was loaded from its file, without a restart and without touching the report. The file is
// taken as a new one is (CandidateLoader.h): checked, copied into sealed memory and loaded in a
// host of its own first, so that the candidate keeps the code it had until the new one loaded.

#include <string>
#include <vector>

#include "candidates/CandidateLoader.h"

struct TCandidateReload {
    // The candidates whose file now holds other bytes and whose new code now runs, in list order.
    // They have not passed validation since.
    std::vector<TCandidate*> Reloaded;
    // The files that could not be taken again (gone, no longer trusted, refused when loaded):
    // their candidates keep the code they had, and the reason says so.
    std::vector<TCandidateRefusal> Refusals;
};

// Reads every candidate's file again and reloads those whose content (SHA-256 of the bytes)
// changed since they were loaded. A new library must give the candidate's name: its place in
// the lists and the report's lines belong to that name.
TCandidateReload ReloadChangedCandidates();
