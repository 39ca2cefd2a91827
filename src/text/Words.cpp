/*
 * Percent-encodes arbitrary bytes into one non-empty word of printable ASCII and decodes such a
 * word back, refusing malformed input.
 */
#include "text/Words.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// Lower-case digits give -1 too, since EncodeWord writes upper-case ones.
int HexValue(char C)
{
    if (C >= '0' && C <= '9')
        return C - '0';
    if (C >= 'A' && C <= 'F')
        return C - 'A' + 10;
    return -1;
}

}  // namespace

std::string EncodeWord(std::string_view Text)
{
    if (Text.empty())
        return "-";
    std::string word;
    for (const char c : Text) {
        const auto byte = static_cast<unsigned char>(c);
        // A lone "-" is escaped because it stands for the empty text; in "a-b" it stays.
        if (byte > ' ' && byte <= '~' && byte != '%' && !(Text.size() == 1 && byte == '-')) {
            word += c;
        } else {
            word += '%';
            word += kHexDigits[byte >> 4];
            word += kHexDigits[byte & 0xF];
        }
    }
    return word;
}

std::optional<std::string> DecodeWord(std::string_view Word)
{
    if (Word == "-")
        return std::string();
    if (Word.empty())
        return std::nullopt;
    std::string text;
    for (std::size_t i = 0; i < Word.size(); ++i) {
        const auto byte = static_cast<unsigned char>(Word[i]);
        if (byte <= ' ' || byte > '~')
            return std::nullopt;
        if (Word[i] != '%') {
            text += Word[i];
            continue;
        }
        // Both digits must be there: "%4" stops here (2 >= 2), while "%41" goes on and gives byte
        // 0x41.
        if (i + 2 >= Word.size())
            return std::nullopt;
        const int high = HexValue(Word[i + 1]);
        const int low = HexValue(Word[i + 2]);
        if (high < 0 || low < 0)
            return std::nullopt;
        text += char(high * 16 + low);
        i += 2;
    }
    return text;
}
