/*
 * Gathers what Qt and the image libraries print during a picture operation into one list of short,
 * distinct lines. The constructor redirects two channels: Qt's handler appends to the object's
 * list through a global pointer, and descriptor 2 is pointed at a memory file. Finish undoes both,
 * then passes the Qt lines and the captured text through AddLines. The resulting list can be
 * joined into one message or searched for signs of damaged pixels.
 */
#include "imageio/LibraryMessages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <algorithm>
#include <cstdio>
#include <mutex>

#include "text/Escape.h"

namespace {

// Qt calls the handler on whichever thread logs (the file dialog's file-system thread, say).
std::mutex gQtMessagesLock;
// Points at the lines_ of the capturing object, null outside a capture; read and changed only
// under the lock.
std::vector<std::string>* gQtMessages = nullptr;

void CollectQtMessage(QtMsgType, const QMessageLogContext&, const QString& Message)
{
    const std::lock_guard<std::mutex> lock(gQtMessagesLock);
    if (gQtMessages)
        gQtMessages->push_back(Message.toStdString());
}

void AddLines(std::vector<std::string>& Lines, const std::string& Text)
{
    std::size_t start = 0;
    // With <=, text without a final newline still yields its last piece; start then becomes size +
    // 1 and ends the loop.
    while (start <= Text.size()) {
        std::size_t end = Text.find('\n', start);
        if (end == std::string::npos)
            end = Text.size();
        std::string line = Text.substr(start, end - start);
        // libtiff is given "foo" as the file name by Qt's reader; the program names the file.
        for (std::size_t at; (at = line.find(": foo: ")) != std::string::npos;) line.erase(at, 5);
        if (line.rfind("foo: ", 0) == 0)
            line.erase(0, 5);
        while (!line.empty() && (line.back() == '.' || line.back() == ' ' || line.back() == '\r')) line.pop_back();
        // Keeps the first of equal lines, compared after cleaning, so "foo: bad data." and "bad
        // data" count as one.
        if (!line.empty() && std::find(Lines.begin(), Lines.end(), line) == Lines.end())
            Lines.push_back(line);
        start = end + 1;
    }
}

void ShowQtMessageEscaped(QtMsgType Type, const QMessageLogContext& Context, const QString& Message)
{
    const std::string line = qFormatLogMessage(Type, Context, Message).toStdString();
    std::fprintf(stderr, "%s\n", EscapeForTerminal(line).c_str());
}

}  // namespace

void EscapeQtMessages()
{
    qInstallMessageHandler(ShowQtMessageEscaped);
}

TLibraryMessages::TLibraryMessages()
{
    {
        const std::lock_guard<std::mutex> lock(gQtMessagesLock);
        // Set before the handler is installed, so the first message already has a list to go to.
        gQtMessages = &lines_;
    }
    previousHandler_ = qInstallMessageHandler(CollectQtMessage);
    // Text still buffered from before the capture must reach the real stream, not the memory file.
    std::fflush(stderr);
    capture_ = ::memfd_create("scaledown-library-messages", MFD_CLOEXEC);
    if (capture_ >= 0) {
        savedStderr_ = ::dup(STDERR_FILENO);
        // On failure both descriptors return to -1, so capture_ >= 0 implies a valid savedStderr_;
        // Qt's messages are still collected.
        if (savedStderr_ < 0 || ::dup2(capture_, STDERR_FILENO) < 0) {
            if (savedStderr_ >= 0)
                ::close(savedStderr_);
            savedStderr_ = -1;
            ::close(capture_);
            capture_ = -1;
        }
    }
}

TLibraryMessages::~TLibraryMessages()
{
    Finish();
}

std::vector<std::string> TLibraryMessages::Finish()
{
    // The destructor calls this again after an explicit call; descriptors must not be restored or
    // closed twice.
    if (finished_)
        return lines_;
    finished_ = true;
    qInstallMessageHandler(previousHandler_);
    {
        const std::lock_guard<std::mutex> lock(gQtMessagesLock);
        // A thread still inside the handler now finds null and drops its message instead of
        // touching lines_.
        gQtMessages = nullptr;
    }
    // Qt's lines were collected as they came; the stream's are added after them.
    std::vector<std::string> qtLines;
    // Takes the raw lines out so that lines_ can be refilled with cleaned ones.
    qtLines.swap(lines_);
    for (const std::string& line : qtLines) AddLines(lines_, line);
    if (capture_ >= 0) {
        // Flushed while descriptor 2 is still the memory file, otherwise buffered library text
        // would escape to the real stream.
        std::fflush(stderr);
        ::dup2(savedStderr_, STDERR_FILENO);
        ::close(savedStderr_);
        std::string text;
        char buffer[4096];
        ::lseek(capture_, 0, SEEK_SET);
        // Stops after about 64 KiB, so a flood of warnings cannot grow the text without bound.
        for (ssize_t got; (got = ::read(capture_, buffer, sizeof buffer)) > 0 && text.size() < 65536;)
            text.append(buffer, std::size_t(got));
        ::close(capture_);
        capture_ = -1;
        AddLines(lines_, text);
    }
    return lines_;
}

std::string TLibraryMessages::Join(const std::vector<std::string>& Lines)
{
    std::string joined;
    for (const std::string& line : Lines) joined += (joined.empty() ? "" : "; ") + line;
    return joined;
}

std::optional<std::string> FindDamageWarning(const std::vector<std::string>& Lines)
{
    // libjpeg's warnings about the entropy-coded data, and libtiff's about strips and tiles
    // (its RGBA reader goes on past them).
    static constexpr const char* kDamage[] = {
        "Corrupt JPEG data",           "Premature end of JPEG file", "Invalid SOS parameters for sequential JPEG",
        "Inconsistent progression",    "Read error on strip",        "Read error on tile",
        "Not enough data at scanline", "Decoding error at scanline",
    };
    static constexpr const char* kOutsideThePixels[] = {"extraneous bytes before marker", "bad ICC marker"};
    for (const std::string& line : Lines) {
        const auto holds = [&](const char* Text) { return line.find(Text) != std::string::npos; };
        // The second list is needed because "Corrupt JPEG data: 2 extraneous bytes before marker
        // 0xd9" also matches the first.
        if (std::any_of(std::begin(kDamage), std::end(kDamage), holds) &&
            std::none_of(std::begin(kOutsideThePixels), std::end(kOutsideThePixels), holds))
            return line;
    }
    return std::nullopt;
}
