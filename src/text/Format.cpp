/*
 * Writes each number into a stack buffer with std::to_chars, which adds no terminating null, so
 * the string is built from the buffer's start up to the returned end pointer.
 */
#include "text/Format.h"

#include <charconv>

std::string FormatFixed(double Value, int Digits)
{
    char buffer[400];  // a fixed double can have over 300 digits before the point
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value, std::chars_format::fixed, Digits);
    return std::string(buffer, result.ptr);
}

std::string FormatShortest(float Value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    return std::string(buffer, result.ptr);
}

std::string FormatShortest(double Value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, Value);
    return std::string(buffer, result.ptr);
}
