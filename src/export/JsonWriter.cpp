/*
 * Streams JSON straight to out_, with levels_, the stack of open containers, recording where the
 * document stands. A scalar goes through BeforeValue, which checks the position and writes any
 * separator, then its text, then Finish, which ends the document once the stack is empty. Open and
 * Close split those two calls between them, so a container counts as one value of its parent.
 * Inside an object, Key must precede each value and takes over the comma and indentation. Calls
 * out of order throw std::logic_error before they write anything.
 */
#include "export/JsonWriter.h"

#include <cmath>
#include <stdexcept>

#include "text/Format.h"
#include "text/Utf8.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string JsonString(std::string_view Text)
{
    std::string quoted = "\"";
    while (!Text.empty()) {
        const auto byte = static_cast<unsigned char>(Text[0]);
        const std::size_t length = Utf8SequenceLength(Text);
        if (length == 0) {
            // Dropping a single byte lets decoding resume at the next one, so a valid character
            // right after a bad byte survives.
            quoted += kReplacement;
            Text.remove_prefix(1);
            continue;
        }
        // DEL and the C1 controls are valid in JSON, but a terminal that shows the document
        // would act on them; escaped, they read back as the same characters.
        const bool isC1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(Text[1]) <= 0x9F;
        if (byte == 0x7F || isC1) {
            const auto code = isC1 ? static_cast<unsigned char>(Text[1]) : byte;
            quoted += "\\u00";
            quoted += kHexDigits[code >> 4];
            quoted += kHexDigits[code & 0xF];
        } else if (length == 1) {
            switch (byte) {
                case '"':
                    quoted += "\\\"";
                    break;
                case '\\':
                    quoted += "\\\\";
                    break;
                case '\b':
                    quoted += "\\b";
                    break;
                case '\f':
                    quoted += "\\f";
                    break;
                case '\n':
                    quoted += "\\n";
                    break;
                case '\r':
                    quoted += "\\r";
                    break;
                case '\t':
                    quoted += "\\t";
                    break;
                default:
                    if (byte < 0x20) {
                        quoted += "\\u00";
                        quoted += kHexDigits[byte >> 4];
                        quoted += kHexDigits[byte & 0xF];
                    } else {
                        quoted += char(byte);
                    }
            }
        } else {
            quoted.append(Text.substr(0, length));
        }
        Text.remove_prefix(length);
    }
    return quoted + "\"";
}

void TJsonWriter::Indent()
{
    out_ << '\n';
    for (std::size_t i = 0; i < levels_.size(); ++i) out_ << "    ";
}

void TJsonWriter::BeforeValue()
{
    if (done_)
        throw std::logic_error("JSON: a second value after the document");
    if (levels_.empty())
        return;
    TLevel& level = levels_.back();
    // Key has already counted this member and written its comma and line, so the value just
    // follows on the same line.
    if (level.Object) {
        if (!level.KeyPending)
            throw std::logic_error("JSON: a value in an object without its key");
        level.KeyPending = false;
        return;
    }
    if (level.Count++ > 0)
        out_ << ',';
    Indent();
}

void TJsonWriter::Finish()
{
    if (levels_.empty()) {
        out_ << '\n';
        done_ = true;
    }
}

void TJsonWriter::Key(std::string_view Name)
{
    if (levels_.empty() || !levels_.back().Object || levels_.back().KeyPending)
        throw std::logic_error("JSON: a key outside an object or after another key");
    TLevel& level = levels_.back();
    if (level.Count++ > 0)
        out_ << ',';
    Indent();
    out_ << JsonString(Name) << ": ";
    level.KeyPending = true;
}

void TJsonWriter::Open(bool Object, char Bracket)
{
    // Must run before the push, so that the comma and indentation belong to the parent level.
    BeforeValue();
    out_ << Bracket;
    levels_.push_back({Object});
}

void TJsonWriter::Close(bool Object, char Bracket)
{
    if (levels_.empty() || levels_.back().Object != Object || levels_.back().KeyPending)
        throw std::logic_error("JSON: a close that matches no open");
    // Read before the pop discards the level. An empty container stays on one line, as {} or [];
    // otherwise Indent, now one level shallower, lines the bracket up with the line that opened
    // it.
    const bool empty = levels_.back().Count == 0;
    levels_.pop_back();
    if (!empty)
        Indent();
    out_ << Bracket;
    Finish();
}

void TJsonWriter::BeginObject()
{
    Open(true, '{');
}

void TJsonWriter::EndObject()
{
    Close(true, '}');
}

void TJsonWriter::BeginArray()
{
    Open(false, '[');
}

void TJsonWriter::EndArray()
{
    Close(false, ']');
}

void TJsonWriter::String(std::string_view Text)
{
    BeforeValue();
    out_ << JsonString(Text);
    Finish();
}

void TJsonWriter::Number(double Value)
{
    if (!std::isfinite(Value)) {
        // Null makes its own BeforeValue and Finish calls, hence the return before the ones below.
        Null();
        return;
    }
    BeforeValue();
    out_ << FormatShortest(Value);
    Finish();
}

void TJsonWriter::Number(double Value, int Digits)
{
    if (!std::isfinite(Value)) {
        Null();
        return;
    }
    const double scale = std::pow(10.0, Digits);
    const double rounded = std::round(Value * scale) / scale;
    // With 3.14159 and 2 digits, 314.159 rounds to 314 and gives 3.14. For a huge Value such as
    // 1e308 the product overflows to infinity, and Value is then written unrounded rather than as
    // null.
    Number(std::isfinite(rounded) ? rounded : Value);
}

void TJsonWriter::Integer(std::int64_t Value)
{
    BeforeValue();
    out_ << std::to_string(Value);
    Finish();
}

void TJsonWriter::Unsigned(std::uint64_t Value)
{
    BeforeValue();
    out_ << std::to_string(Value);
    Finish();
}

void TJsonWriter::Bool(bool Value)
{
    BeforeValue();
    out_ << (Value ? "true" : "false");
    Finish();
}

void TJsonWriter::Null()
{
    BeforeValue();
    out_ << "null";
    Finish();
}
