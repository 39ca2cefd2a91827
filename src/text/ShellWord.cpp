#include "text/ShellWord.h"

#include "text/Escape.h"

std::string ShellWord(std::string_view Word)
{
    const bool safe = !Word.empty() && Word.find_first_not_of(
                                           "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                           "0123456789_./-+=:,") == std::string_view::npos;
    if (safe)
        return std::string(Word);
    if (EscapeForTerminal(Word) == Word) {
        std::string quoted = "'";
        for (const char c : Word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    // A control character or a byte that is no UTF-8 (a file name can hold any): bash, ksh and
    // zsh read their $'...' quotes back as the same bytes, and the line shows as it is.
    std::string plain;
    for (const char c : Word) {
        if (c == '\\' || c == '\'')
            plain += '\\';
        plain += c;
    }
    return "$'" + EscapeForTerminal(plain) + "'";
}
