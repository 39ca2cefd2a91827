#pragma once

// The one way a text that comes from outside (a file name, a candidate's name or message, a
// library loader's text, a saved result, a machine's context field) reaches a terminal or a
// line-based record: nothing in it can end the line, drive the terminal or forge a verdict row.

#include <string>
#include <string_view>

// Text as a terminal may show it: line feed, tab and carriage return as \n, \t and \r, every
// other C0 control, DEL, every C1 control (as a raw byte or as its two-byte UTF-8 form) and
// every byte that is not part of valid UTF-8 as \xNN (the byte in upper-case hexadecimal, one
// per byte). Valid UTF-8 outside the controls, a backslash included, passes unchanged, so a
// plain name reads as it is.
std::string EscapeForTerminal(std::string_view Text);

// Word as one word of a shell command that means Word itself, for a command the user is told
// to run: as it is when it holds only characters no shell treats specially, else in single
// quotes (a quote inside as '\''); a word with a control character or a byte that is no UTF-8
// in it (a file name can hold any) in the $'...' quotes of bash, ksh and zsh, with those written
// as EscapeForTerminal writes them, which those quotes read back as the same bytes. So the
// command runs as printed and shows as it is on a terminal.
std::string ShellWord(std::string_view Word);
