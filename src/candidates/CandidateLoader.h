#pragma once

// Loading candidates: the libraries the user names and the *.so files in the candidates folder,
// and nothing else. A library that cannot be taken is refused with one line naming the file and
// the reason; the others load on. A library is opened once, only when no one else can change
// it, and loaded only in a host process of its own (HostProcess.h), never in the program.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "candidates/CandidateHost.h"

struct THostCallOptions;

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

// Opens File (made absolute first, so that nothing searches paths or the working folder for a
// bare name), checks that it may be trusted (CandidateFile.h), starts its host and registers the
// candidate its descriptor describes. Returns the refusal when every trampoline is in use (the
// file is then not even opened), when the file cannot be trusted, is not a shared library,
// cannot be loaded, crashes, hangs or ends its host while loading, has no entry function,
// describes another interface version, gives no scale function, a bad name (or one without its
// end) or a name already taken. A file already loaded is passed over without a word.
std::optional<TCandidateRefusal> LoadCandidate(const std::string& File);

// The files the user named, in their order, then every *.so in Folder (when it exists and may be
// trusted, as a candidate's own folder), in name order. Returns the refusals, in the same order.
std::vector<TCandidateRefusal> LoadCandidates(const std::vector<std::string>& Files,
                                              const std::filesystem::path& Folder);

// Candidate's host, started anew (its library loaded again) when a call ended the last one.
// Raises ECandidateFault when the library will not load again as it did, Exception when no
// process can be started.
TCandidateHostProcess& RunningHost(TCandidate& Candidate);
// A host started for Candidate alone, its library loaded again, that no one else calls: for a
// call that nothing before it may have changed. Raises as RunningHost does.
std::shared_ptr<TCandidateHostProcess> StartHost(const TCandidate& Candidate);

// The options a library is loaded with: a time limit of its own for its constructors and entry.
THostCallOptions CandidateLoadOptions();

// True when Name is 1 to 63 letters, digits or '_'.
bool IsValidCandidateName(std::string_view Name);
