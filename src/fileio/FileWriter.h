#pragma once

// The one writer for everything the program saves (reports, pictures, plots). What a save does
// depends on what the target is, never on how its path is spelt. The path is bytes, taken and
// reported as given. It is walked step by step through descriptors (see PathWalk.h): a symbolic
// link is followed only by the kernel's rule for shared folders, whatever the machine's setting,
// and nothing can swap a link in between a check and an open.
//
// - a new file, or a regular file with one link in a folder the user may write: its new content
//   is written to a temporary file beside it (unnamed where the file system allows), flushed to
//   the disk and renamed over the target, so a failed save leaves the old file as it was; the old
//   file's mode, owner and group carry over;
// - a symbolic link: what it points at, by these same rules (a dangling link creates its target);
// - a regular file with more than one link, one whose owner or group the rename could not keep,
//   a writable file in a folder the user may not write, or a file mounted over its name:
//   rewritten in place, since only that keeps the links and the owner, or works at all. Before
//   the first old byte is overwritten a full copy of the old bytes is taken (beside the file, or
//   in the user's cache folder when the folder is not writable or has no room), and a write that
//   fails part way writes them back; a save that can keep no copy is refused with the file as it
//   was. statvfs and fallocate refuse early where the room is plainly missing;
// - a character or block device, a FIFO or a socket: written in place, never appended to, never
//   created; a descriptor link (/proc/<pid>/fd/N) of this process is written through the
//   descriptor itself, so "--report /dev/stdout >> log" goes where the shell pointed it;
// - anything else on /proc or /sys: refused, since writing there changes kernel settings.
//
// A file the user may not write is refused with the system's reason, as a shell redirect is.

#include <string>
#include <string_view>

namespace fileio {

// Writes Bytes to Path by the rules above. Raises EInOutError
// "<FailurePrefix> "<Path>": <reason>" with the system's reason, or
// "<FailurePrefix> "<Path>": folder "<folder>": <reason>" when the folder is at fault (missing,
// not a folder, not writable for a new file). SIGINT, SIGTERM and SIGHUP that arrive while a file
// is being written take effect once the save has ended (see KeepHeldSignalsForCaller).
void SaveFile(const std::string& Path, std::string_view Bytes, const std::string& FailurePrefix);

// Checks, without writing anything, that a save to Path can succeed as far as names and rights
// go: the folder exists, the target is not a folder, the user may write the file (or create it
// in the folder), no link on the way breaks the rule. Raises EInOutError as SaveFile does. A full
// disk shows only when saving.
void CheckSaveTarget(const std::string& Path, const std::string& FailurePrefix);

// Creates the folder Path and the folders above it that are missing, walking the path as a save
// does (a link only by the kernel's rule for shared folders); what is there already stays as it
// is. Raises EInOutError "<FailurePrefix> "<Path>": <reason>" with the system's reason, or
// "Not a directory" where a step is no folder.
void MakeFolders(const std::string& Path, const std::string& FailurePrefix);

// A signal held back during a save is raised as soon as the save has ended, by default. A program
// that reports each save's outcome calls this once: such a signal then waits for
// RaiseHeldSignal, so that a save that completed is reported before the program ends by it.
void KeepHeldSignalsForCaller();
// Raises the signal held back since a save, if one was (ending the program as it would have).
void RaiseHeldSignal();

}  // namespace fileio
