#pragma once

#include <cstddef>
#include <string_view>

// The length of the valid UTF-8 sequence that starts Text, or 0 when Text is empty or starts
// with a byte that begins none (a stray continuation, an overlong form, a surrogate, a value
// above U+10FFFF or a sequence cut short).
std::size_t Utf8SequenceLength(std::string_view Text);
