#include "text/Escape.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendHexByte(std::string& Out, unsigned char Byte)
{
    Out += "\\x";
    Out += kHexDigits[Byte >> 4];
    Out += kHexDigits[Byte & 0xF];
}

bool IsContinuation(unsigned char Byte)
{
    return (Byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence that starts Text, or 0 when it starts with a byte that
// begins none (a stray continuation, an overlong form, a surrogate, a value above U+10FFFF or a
// sequence cut short).
std::size_t ValidSequenceLength(std::string_view Text)
{
    const auto lead = static_cast<unsigned char>(Text[0]);
    std::size_t length = 0;
    std::uint32_t lowest = 0;
    std::uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, lowest = 0x80, code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, lowest = 0x800, code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, lowest = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (Text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(Text[i]);
        if (!IsContinuation(byte))
            return 0;
        code = (code << 6) | (byte & 0x3F);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    // C1 controls (U+0080 to U+009F) drive some terminals as their 8-bit bytes do.
    if (code >= 0x80 && code <= 0x9F)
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
