#include "text/Escape.h"

#include <cstddef>
#include <cstdint>

#include "text/Utf8.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& Out, unsigned char Byte)
{
    Out += "\\x";
    Out += kHexDigits[Byte >> 4];
    Out += kHexDigits[Byte & 0xF];
}

// The length of the valid UTF-8 sequence that starts Text, or 0 when it starts with a byte that
// begins none, or with a C1 control (U+0080 to U+009F): those drive some terminals as their
// 8-bit bytes do.
std::size_t ValidSequenceLength(std::string_view Text)
{
    const std::size_t length = Utf8SequenceLength(Text);
    if (length == 2 && static_cast<unsigned char>(Text[0]) == 0xC2 && static_cast<unsigned char>(Text[1]) <= 0x9F)
        return 0;
    return length;
}

}  // namespace

std::string EscapeForTerminal(std::string_view Text)
{
    std::string escaped;
    escaped.reserve(Text.size());
    while (!Text.empty()) {
        const auto byte = static_cast<unsigned char>(Text[0]);
        if (byte == '\n') {
            escaped += "\\n";
        } else if (byte == '\t') {
            escaped += "\\t";
        } else if (byte == '\r') {
            escaped += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            AppendHexByte(escaped, byte);
        } else if (const std::size_t length = ValidSequenceLength(Text); length > 0) {
            escaped.append(Text.substr(0, length));
            Text.remove_prefix(length);
            continue;
        } else {
            // One byte at a time: a C1 control in UTF-8 shows as both of its bytes, and the
            // next byte is judged afresh, so one bad byte never hides a good character after it.
            AppendHexByte(escaped, byte);
        }
        Text.remove_prefix(1);
    }
    return escaped;
}

std::string ShellWord(std::string_view Word)
{
    const bool safe = !Word.empty() && Word.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_./-+=:,") == std::string_view::npos;
    if (safe)
        return std::string(Word);
    if (EscapeForTerminal(Word) == Word) {
        std::string quoted = "'";
        for (const char c : Word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    std::string plain;
    for (const char c : Word) {
        if (c == '\\' || c == '\'')
            plain += '\\';
        plain += c;
    }
    return "$'" + EscapeForTerminal(plain) + "'";
}
