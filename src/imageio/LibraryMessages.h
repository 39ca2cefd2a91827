#pragma once

// What the image libraries say while a picture is read or written. libpng and libtiff write
// straight to the standard error stream, Qt's plugins through Qt's message handler; either
// would print before, and apart from, the program's own line about the same failure.

#include <QtGlobal>
#include <optional>
#include <string>
#include <vector>

// Captures both for its lifetime: Qt's messages through a message handler of its own, and
// whatever is written to file descriptor 2, which points at a memory file meanwhile. The
// previous handler and descriptor come back when it ends. One at a time, on one thread.
class TLibraryMessages {
public:
    TLibraryMessages();
    ~TLibraryMessages();
    TLibraryMessages(const TLibraryMessages&) = delete;
    TLibraryMessages& operator=(const TLibraryMessages&) = delete;

    // Ends the capture (once) and returns what was said, one distinct line each, cleaned of
    // what helps nobody (libtiff's stand-in file name "foo", trailing full stops).
    std::vector<std::string> Finish();

    // Lines joined with "; ", or "" when there were none.
    static std::string Join(const std::vector<std::string>& Lines);

private:
    QtMessageHandler previousHandler_ = nullptr;
    int savedStderr_ = -1;
    int capture_ = -1;
    bool finished_ = false;
    std::vector<std::string> lines_;
};

// The first of Lines in which a decoder says that it met damaged or missing pixel data and filled
// it in itself ("Corrupt JPEG data: premature end of data segment"), or nothing. Notes about
// bytes outside the pixels (a broken colour profile, padding before a marker) do not count.
std::optional<std::string> FindDamageWarning(const std::vector<std::string>& Lines);

// Qt's own warnings can quote a file name or what a file holds: from now on they reach stderr as
// Qt would write them, but through EscapeForTerminal like every other outside text. For a
// program's start; a TLibraryMessages capture still takes them while it lasts.
void EscapeQtMessages();
