#pragma once

// Figures as every machine-readable and tabular output writes them: a full stop as the decimal
// separator whatever the locale, so that a table or a file means the same on every machine.

#include <string>

// Value with Digits digits after a full stop.
std::string FormatFixed(double Value, int Digits);
// The shortest text that reads back as the same float.
std::string FormatShortest(float Value);
// The shortest text that reads back as the same double.
std::string FormatShortest(double Value);
