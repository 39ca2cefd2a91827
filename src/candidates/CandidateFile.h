#pragma once

// A candidate library as the program holds it: the file is opened once, only when no one but
// its user (or root) can change it, and its bytes are copied into sealed memory, so that every
// process that loads the candidate loads exactly the code that was checked and hashed, whatever
// happens to the file afterwards.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "process/ChildProcess.h"

struct TCandidateFile {
    std::string Path;  // absolute, as it was opened (a link not followed in the name)
    // The library's bytes, sealed against every change (or, where the system allows no code
    // to run from such memory, the opened file itself). Handed to each host process.
    TFd Code;
    std::string Sha256;  // of the bytes, 64 hexadecimal digits
    std::uint64_t Device = 0;
    std::uint64_t Inode = 0;
};

// Trust: a file may be loaded only when it (the target, for a link) and the folder that holds
// it are owned by this process's real user or by root and writable by no one else (a group
// counts as others), and every folder above them that others may write is sticky, as the
// shared temporary folder is, so that no one else can put another file in its place. Each
// returns why not, with the command that fixes it ("can be written by others (mode 0666):
// chmod go-w /home/me/mine.so"), or nothing.
//
// The file as it was opened: its real path (for the advice), owner and mode.
std::optional<std::string> UntrustedFileReason(const std::string& RealPath, uid_t Owner, mode_t Mode);
// Folder (a real path, no link in it) and every folder above it.
std::optional<std::string> UntrustedFolderReason(const std::string& Folder);

// Opens Path, checks it as above (the folder that holds Path's own name too, when Path is a link
// from elsewhere: the candidates folder, say) and copies it. Returns the file, or why it cannot
// be taken: it cannot be read, is no file, is not a shared library, is larger than a library
// may be, or is not trusted.
std::variant<TCandidateFile, std::string> OpenCandidateFile(const std::string& Path);
