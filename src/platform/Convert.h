#pragma once

// Number conversion and formatting as the user sees it. Texts that the user reads or types
// (spread figures, the image window's factor) follow the user's decimal separator; texts that
// scripts read (the CLI's factor argument) use the full stop, through the *Invariant calls.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace convert {

// The decimal separator of the user's locale. Read from the C library's locale on first use
// (the windows call setlocale before); tests and the CLI may set it.
char DecimalSeparator();
void SetDecimalSeparator(char Separator);
// Re-reads the separator from the current C locale (after setlocale(LC_ALL, "")).
void LoadDecimalSeparatorFromLocale();

// Text to number: optional spaces, optional sign, digits with at most one decimal separator,
// optional exponent (e or E, optional sign, digits), optional spaces. Raises EConvertError
// "'<text>' is not a valid floating point value" for anything else.
double StrToFloat(std::string_view Text);
std::optional<double> TryStrToFloat(std::string_view Text);
// The same with the full stop as separator, whatever the locale.
std::optional<double> TryStrToFloatInvariant(std::string_view Text);

// Fixed-point notation with Digits digits after the separator, rounded half up on the value's
// first 18 significant decimal digits (1.25 gives "1.3" with one digit). Values of Precision or
// more integer digits fall back to the general format.
std::string FloatToStrFixed(double Value, int Precision, int Digits);

// General notation: at most 15 significant digits, no trailing zeros, the locale's separator
// (2.5 gives "2.5", 10 gives "10").
std::string FloatToStr(double Value);

std::string IntToStr(std::int64_t Value);
// Upper-case hexadecimal, padded with zeros to at least Digits digits.
std::string IntToHex(std::uint64_t Value, int Digits);

}  // namespace convert
