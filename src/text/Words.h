#pragma once

// Any text as one word of a line-based record between two processes of this program: every byte
// outside "!" to "~", and "%" itself, as %XX; the empty text as "-" (and "-" itself as %2D).

#include <optional>
#include <string>
#include <string_view>

std::string EncodeWord(std::string_view Text);
// None for a word that EncodeWord cannot have written (a bad or cut %-escape, a space).
std::optional<std::string> DecodeWord(std::string_view Word);
