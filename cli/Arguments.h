#pragma once

// The command line of scaledown-cli: options, values, counts, factors and implementation names,
// and the usage error every command raises for a bad argument (exit status 2).

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "scaledown/Registry.h"

// Bad arguments: the message and the usage line of the command they were given to.
struct TUsageError {
    std::string Message;
    const char* Usage;
};

struct TArguments {
    std::vector<std::string> Positional;
    std::set<std::string> Flags;
    std::map<std::string, std::string> Values;
    // The options that may be given more than once, each value in the order given.
    std::map<std::string, std::vector<std::string>> Repeated;
    bool Help = false;

    std::vector<std::string> All(const std::string& Option) const
    {
        const auto found = Repeated.find(Option);
        return found == Repeated.end() ? std::vector<std::string>() : found->second;
    }

    bool Has(const std::string& Flag) const { return Flags.count(Flag) != 0; }
    std::optional<std::string> Value(const std::string& Option) const
    {
        const auto found = Values.find(Option);
        return found == Values.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
};

// Options may stand anywhere; "--name value" and "--name=value" both work. "--help" or "-h"
// anywhere sets Help and stops parsing. A word that reads as a number ("-1", "-1e5", "-inf") is
// an argument, never an option. Raises TUsageError for an unknown option, a value option without
// its value and an option (a flag too) given twice, unless it is one of Repeatable, whose values
// are all kept (TArguments::All).
TArguments ParseArguments(const std::vector<std::string>& Args, const std::set<std::string>& Flags,
                          const std::set<std::string>& ValueOptions, const char* Usage,
                          const std::set<std::string>& Repeatable = {});

// A whole number from Minimum to Maximum, or TUsageError naming the option.
int ParseCount(const std::string& Option, const std::string& Text, int Minimum, int Maximum, const char* Usage);

// True for a word that reads as a number ("-2", "-1e5", ".5", "-inf", "nan"): such a word is an
// argument (a factor the implementation then refuses), never an option.
bool LooksLikeNumber(std::string_view Text);

// What a FACTOR text holds: the nearest single-precision value of a decimal number with a full
// stop (or of inf, infinity, nan), or why it holds none.
struct TFactorText {
    enum { Number, NotANumber, OutsideSinglePrecision } Kind;
    float Value;
};
TFactorText ReadFactor(std::string_view Text);
// The factor of Text, or TUsageError saying it is no decimal number or outside single precision.
float ParseFactor(const std::string& Text, const char* Usage);

// The implementation (or alignment variant) of that name, or TUsageError that points to
// `scaledown-cli list`.
TScaleDownEntry ResolveImplementation(const std::string& Name, const char* Usage);
// The four alignment variants of the implementation of that name, in letter order; TUsageError
// for a name that is no implementation of the list (a variant included).
std::vector<TScaleDownEntry> ResolveVariants(const std::string& Name, const char* Usage);
