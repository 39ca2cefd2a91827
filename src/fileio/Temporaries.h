#pragma once

// The files a save writes before it touches its target: the new content, and the copy of the old
// bytes kept while a file is rewritten in place. Unnamed (O_TMPFILE) where the file system allows
// it, so that a process killed meanwhile leaves nothing behind; otherwise named
// ".scaledown-<host>-<pid namespace>-<pid>-<start time>-<random>", which says whose it is, and
// every save that names one first removes those of the same user whose process has ended.

#include <sys/types.h>

#include <string>

#include "fileio/Descriptor.h"

namespace fileio {

class TTemporaryFile {
public:
    TTemporaryFile() = default;
    ~TTemporaryFile();
    TTemporaryFile(const TTemporaryFile&) = delete;
    TTemporaryFile& operator=(const TTemporaryFile&) = delete;

    // Creates the file in Folder (O_PATH is enough), readable and writable for its owner only.
    // 0, or the errno (EACCES for a folder the user may not write).
    int Create(int Folder);
    int Fd() const { return fd_.Get(); }

    // Flushes to the disk and gives the file the name Name in its folder, replacing what has
    // that name (or, with Replace false, only where nothing has: EEXIST otherwise). Flushed
    // first, so that a crash cannot leave an empty file where a full one was. 0 or the errno;
    // the file stays temporary on failure.
    int Commit(const std::string& Name, bool Replace);

    // Gives the file a name of its own in its folder, so that it outlives the process (a copy of
    // old bytes that could not be written back). That name, or "" when it could not be named.
    std::string Keep();

private:
    int LinkAs(const std::string& Name);

    TDescriptor fd_;
    int folder_ = -1;
    std::string name_;  // of a named temporary file; "" while unnamed
};

// Copies Size bytes of Source, from its start, to the start of Target; 0 or the errno.
int CopyBytes(int Source, int Target, off_t Size);

// The user's cache folder for this program ($XDG_CACHE_HOME, else ~/.cache, then
// scaledown-benchmark), created if need be and opened with O_PATH; its path through Text.
// An invalid descriptor (and the reason through Error) when there is none the user owns alone.
TDescriptor OpenCacheFolder(std::string& Text, int& Error);

}  // namespace fileio
