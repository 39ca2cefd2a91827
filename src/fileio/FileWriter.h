#pragma once

// The one writer for everything the program saves (reports, pictures). What a save does depends
// on what the target is, as lstat and stat tell it, never on how its path is spelt:
//
// - a new file, or a regular file with one link in a folder the user may write: a temporary file
//   with a short name beside it is written, flushed to the disk and renamed over the target, so a
//   failed save leaves the old file as it was; the old file's mode, owner and group carry over;
// - a symbolic link: what it points at, by these same rules (a dangling link creates its target);
// - a regular file with more than one link, one whose owner or group the rename could not keep,
//   or a writable file in a folder the user may not write: rewritten in place (from its start,
//   then cut to the new length and flushed), since only that keeps the links and the owner, or
//   works at all; such a save is not atomic;
// - a character or block device, a FIFO or a socket: written in place, never appended to, never
//   created; a descriptor link (/proc/<pid>/fd/N) of this process is written through the
//   descriptor itself, so "--report /dev/stdout >> log" goes where the shell pointed it.
//
// A file the user may not write is refused with the system's reason, as a shell redirect is.

#include <string>
#include <string_view>

namespace fileio {

// Writes Bytes to Path by the rules above. Raises EInOutError
// "<FailurePrefix> "<Path>": <reason>" with the system's reason, or
// "<FailurePrefix> "<Path>": folder "<folder>": <reason>" when the folder is at fault (missing,
// not a folder, not writable for a new file). SIGINT, SIGTERM and SIGHUP that arrive while a
// temporary file exists take effect once it has been renamed or removed.
void SaveFile(const std::string& Path, std::string_view Bytes, const std::string& FailurePrefix);

// Checks, without writing anything, that a save to Path can succeed as far as names and rights
// go: the folder exists, the target is not a folder, the user may write the file (or create it
// in the folder). Raises EInOutError as SaveFile does. A full disk shows only when saving.
void CheckSaveTarget(const std::string& Path, const std::string& FailurePrefix);

}  // namespace fileio
