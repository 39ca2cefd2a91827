#pragma once

// Commands the program prints for the user to paste into a shell.

#include <string>
#include <string_view>

// A word the shell passes on unchanged: as it is when it holds only characters no shell treats
// specially, else in single quotes (a quote inside as '\''), and a word with a control character
// or a byte that is no UTF-8 in the $'...' quotes of bash, ksh and zsh, written as
// EscapeForTerminal writes them, which those quotes read back as the same bytes: so a printed
// command both reproduces and shows plainly on a terminal. An empty word is ''.
std::string ShellWord(std::string_view Word);
