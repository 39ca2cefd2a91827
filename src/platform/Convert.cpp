#include "platform/Convert.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/Exception.h"

namespace convert {
namespace {

// Atomic because formatting may run on several threads at once (the deep validation's workers
// raise and describe failures in parallel); 0 means "not read from the locale yet". Two threads
// that both find it unread store the same character, so the race on first use is harmless.
std::atomic<char>& SeparatorSetting()
{
    static std::atomic<char> separator{0};
    return separator;
}

char SeparatorFromLocale()
{
    const std::lconv* conventions = std::localeconv();
    if (conventions != nullptr && conventions->decimal_point != nullptr && std::strlen(conventions->decimal_point) == 1)
        return conventions->decimal_point[0];
    return '.';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Checks the shape strictly (from_chars alone would accept "inf", "nan" and hexadecimal), then
// parses a copy in which the given separator has become a full stop.
std::optional<double> Parse(std::string_view text, char separator)
{
    std::size_t begin = 0, end = text.size();
    while (begin < end && text[begin] == ' ') ++begin;
    while (end > begin && text[end - 1] == ' ') --end;
    std::string normal;
    std::size_t i = begin;
    if (i < end && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            normal += '-';
        ++i;
    }
    int mantissaDigits = 0;
    bool seenSeparator = false;
    for (; i < end; ++i) {
        const char c = text[i];
        if (IsDigit(c)) {
            ++mantissaDigits;
            normal += c;
        } else if (c == separator && !seenSeparator) {
            seenSeparator = true;
            normal += '.';
        } else {
            break;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (i < end && (text[i] == 'e' || text[i] == 'E')) {
        normal += 'e';
        ++i;
        if (i < end && (text[i] == '+' || text[i] == '-'))
            normal += text[i++];
        int exponentDigits = 0;
        for (; i < end && IsDigit(text[i]); ++i, ++exponentDigits) normal += text[i];
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != end)
        return std::nullopt;
    double value = 0;
    const auto [ptr, ec] = std::from_chars(normal.data(), normal.data() + normal.size(), value);
    if (ec == std::errc::result_out_of_range)
        return std::nullopt;
    if (ec != std::errc() || ptr != normal.data() + normal.size())
        return std::nullopt;
    return value;
}

std::string WithSeparator(std::string text)
{
    const char separator = DecimalSeparator();
    for (char& c : text)
        if (c == '.')
            c = separator;
    return text;
}

}  // namespace

char DecimalSeparator()
{
    auto& setting = SeparatorSetting();
    char separator = setting.load(std::memory_order_relaxed);
    if (separator == 0) {
        separator = SeparatorFromLocale();
        setting.store(separator, std::memory_order_relaxed);
    }
    return separator;
}

void SetDecimalSeparator(char Separator)
{
    SeparatorSetting() = Separator;
}

void LoadDecimalSeparatorFromLocale()
{
    SeparatorSetting() = SeparatorFromLocale();
}

std::optional<double> TryStrToFloat(std::string_view Text)
{
    return Parse(Text, DecimalSeparator());
}

std::optional<double> TryStrToFloatInvariant(std::string_view Text)
{
    return Parse(Text, '.');
}

double StrToFloat(std::string_view Text)
{
    if (const auto value = TryStrToFloat(Text))
        return *value;
    throw EConvertError("'" + std::string(Text) + "' is not a valid floating point value");
}

std::string FloatToStrFixed(double Value, int Precision, int Digits)
{
    if (!std::isfinite(Value))
        return std::isnan(Value) ? "NAN" : (Value > 0 ? "INF" : "-INF");
    if (Value != 0 && std::fabs(Value) >= std::pow(10.0, Precision))
        return FloatToStr(Value);

    // 18 significant digits, correctly rounded from the binary value, then round half up at the
    // wanted digit on that decimal text: the two-step rounding the figure is defined by.
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17e", std::fabs(Value));
    std::string mantissa;
    for (const char* p = buffer; *p != 'e'; ++p)
        if (IsDigit(*p))
            mantissa += *p;
    const int exponent = std::atoi(std::strchr(buffer, 'e') + 1);

    // Digits of the value, with the decimal point after position pointPos.
    int pointPos = exponent + 1;
    if (pointPos < 0) {
        mantissa.insert(0, std::size_t(-pointPos), '0');
        pointPos = 0;
    }
    const int keep = pointPos + Digits;
    if (int(mantissa.size()) < keep + 1)
        mantissa.append(std::size_t(keep + 1 - int(mantissa.size())), '0');
    std::string kept = mantissa.substr(0, std::size_t(keep));
    if (mantissa[std::size_t(keep)] >= '5') {
        int k = keep - 1;
        for (; k >= 0; --k) {
            if (kept[std::size_t(k)] != '9') {
                ++kept[std::size_t(k)];
                break;
            }
            kept[std::size_t(k)] = '0';
        }
        if (k < 0) {
            kept.insert(0, 1, '1');
            ++pointPos;
        }
    }
    std::string integerPart = kept.substr(0, std::size_t(pointPos));
    std::string fraction = kept.substr(std::size_t(pointPos));
    const std::size_t firstNonZero = integerPart.find_first_not_of('0');
    integerPart = firstNonZero == std::string::npos ? "0" : integerPart.substr(firstNonZero);

    const bool negative = std::signbit(Value) && kept.find_first_not_of('0') != std::string::npos;
    std::string result = negative ? "-" : "";
    result += integerPart;
    if (Digits > 0) {
        result += DecimalSeparator();
        result += fraction;
    }
    return result;
}

std::string FloatToStr(double Value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.15g", Value);
    return WithSeparator(buffer);
}

std::string IntToStr(std::int64_t Value)
{
    return std::to_string(Value);
}

std::string IntToHex(std::uint64_t Value, int Digits)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%0*llX", Digits, static_cast<unsigned long long>(Value));
    return buffer;
}

}  // namespace convert
