#pragma once

// Loading candidates: the libraries the user names and the *.so files in the candidates folder,
// and nothing else. A library that cannot be taken is refused with one line naming the file and
// the reason; the others load on.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "candidates/CandidateHost.h"

struct TCandidateRefusal {
    std::string File;
    std::string Reason;
    bool IsFolder = false;  // the candidates folder itself could not be read

    // "candidate FILE refused: REASON" ("candidates folder FOLDER cannot be read: ..."), the
    // line the programs show.
    std::string Line() const;
};

// $XDG_DATA_HOME/scaledown-benchmark/candidates, or ~/.local/share/scaledown-benchmark/candidates
// when XDG_DATA_HOME is unset, empty or not an absolute path. Empty when neither that nor HOME
// is set.
std::filesystem::path CandidatesFolder();

// Opens File (made absolute first, so that the dynamic loader never searches its paths or the
// working folder for a bare name) and registers the candidate it describes. Returns the refusal
// when the file is not a shared library, cannot be loaded, has no entry function, describes
// another interface version, gives no scale function, a bad name or a name already taken, or
// when every trampoline is in use. A file already loaded is passed over without a word.
std::optional<TCandidateRefusal> LoadCandidate(const std::string& File);

// The files the user named, in their order, then every *.so in Folder (when it exists), in name
// order. Returns the refusals, in the same order.
std::vector<TCandidateRefusal> LoadCandidates(const std::vector<std::string>& Files,
                                              const std::filesystem::path& Folder);

// True when Name is 1 to 63 letters, digits or '_'.
bool IsValidCandidateName(std::string_view Name);
