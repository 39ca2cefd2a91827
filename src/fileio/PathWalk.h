#pragma once

// How the file writer finds what a path names: folder by folder through descriptors, never by
// the path's text once a step is taken, so that nothing can swap a link in between a check and
// an open. Every symbolic link on the way is judged by the kernel's rule for shared folders
// (fs.protected_symlinks) whatever the machine's setting: in a folder that is sticky and that
// everyone may write to, a link is followed only when it belongs to the user or to the folder's
// owner. Another user's link planted in /tmp is refused, not followed.

#include <string>

#include "fileio/Descriptor.h"

namespace fileio {

enum class TTargetKind {
    NewFile,        // nothing there yet: created through a temporary file
    RegularFile,    // replaced through a temporary file, or rewritten in place
    Stream,         // device, FIFO or socket: opened and written in place
    OwnDescriptor,  // a descriptor link of this process: written through that descriptor
};

struct TTarget {
    TTargetKind Kind = TTargetKind::NewFile;
    TDescriptor Folder;              // the folder that holds Name (O_PATH)
    std::string FolderText;          // that folder as the path spells it, for messages
    std::string Name;                // the last step: never a link, but for descriptor links
    bool ThroughKernelLink = false;  // a descriptor link of another process, opened by following it
    int Descriptor = -1;             // for OwnDescriptor
};

// What Path names, following links step by step so that a dangling one leads to the file it
// would create. A target on the kernel's /proc or /sys file systems is refused (but for the
// descriptor links there: "--report /dev/stdout"). Raises as SaveFile does.
TTarget Resolve(const std::string& Path, const TFailure& Fail);

// The folder Path names, created where it is missing with the folders above it, walked as
// Resolve walks a path. Raises as SaveFile does, naming Path alone.
TDescriptor MakeFolders(const std::string& Path, const TFailure& Fail);

// Opens Target's last step with Flags (and never through a link, but for descriptor links).
int OpenTarget(const TTarget& Target, int Flags);

}  // namespace fileio
