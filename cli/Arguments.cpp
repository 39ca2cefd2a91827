#include "Arguments.h"

#include <cctype>
#include <charconv>

#include "Convert.h"
#include "Numerics.h"

TArguments ParseArguments(const std::vector<std::string>& Args, const std::set<std::string>& Flags,
                          const std::set<std::string>& ValueOptions, const char* Usage)
{
    TArguments parsed;
    // Help wins over whatever else stands on the line, so that a user who mistyped an option
    // and adds --help gets the help, not another usage error.
    for (const std::string& arg : Args)
        if (arg == "--help" || arg == "-h") {
            parsed.Help = true;
            return parsed;
        }
    for (std::size_t i = 0; i < Args.size(); ++i) {
        const std::string& arg = Args[i];
        // "-2" is a (bad) factor for the implementation to refuse, not an option.
        const bool isNumber = arg.size() >= 2 && (std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.');
        if (arg.size() < 2 || arg[0] != '-' || isNumber) {
            parsed.Positional.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (ValueOptions.count(name)) {
            // A second value would silently override the first; say so instead.
            if (parsed.Values.count(name))
                throw TUsageError{name + " given twice", Usage};
            if (equals != std::string::npos) {
                parsed.Values[name] = arg.substr(equals + 1);
            } else if (i + 1 < Args.size()) {
                parsed.Values[name] = Args[++i];
            } else {
                throw TUsageError{name + " needs a value", Usage};
            }
        } else if (Flags.count(name) && equals == std::string::npos) {
            parsed.Flags.insert(name);
        } else {
            throw TUsageError{"unknown option " + arg, Usage};
        }
    }
    return parsed;
}

int ParseCount(const std::string& Option, const std::string& Text, int Minimum, int Maximum, const char* Usage)
{
    int value = 0;
    const auto [end, error] = std::from_chars(Text.data(), Text.data() + Text.size(), value);
    if (error != std::errc() || end != Text.data() + Text.size() || value < Minimum || value > Maximum)
        throw TUsageError{Option + " takes a whole number from " + std::to_string(Minimum) + " to " +
                              std::to_string(Maximum) + ", not '" + Text + "'",
                          Usage};
    return value;
}

// Parsed straight to float where the text allows it: going through double first could round
// twice and miss the nearest float for a text lying almost exactly between two of them.
std::optional<float> ParseFactor(std::string_view Text)
{
    const std::optional<double> value = convert::TryStrToFloatInvariant(Text);
    if (!value)
        return std::nullopt;
    std::string_view digits = Text;
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    float factor = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), factor);
    if (error == std::errc() && end == digits.data() + digits.size())
        return factor;
    return numerics::ToSingle(*value);
}

namespace {

TUsageError UnknownImplementation(const std::string& Name, const char* Usage)
{
    return TUsageError{"unknown implementation '" + Name +
                           "' (scaledown-cli list shows the names, list --variants the alignment variants)",
                       Usage};
}

}  // namespace

TScaleDownEntry ResolveImplementation(const std::string& Name, const char* Usage)
{
    if (const auto entry = FindScaleDownEntry(Name))
        return *entry;
    throw UnknownImplementation(Name, Usage);
}

std::vector<TScaleDownEntry> ResolveVariants(const std::string& Name, const char* Usage)
{
    if (const auto entry = FindScaleDownEntry(Name); entry && entry->IsCandidate())
        throw TUsageError{"'" + Name + "' is a candidate: only the eleven have alignment variants", Usage};
    if (const std::optional<int> index = FindScaleDown(Name)) {
        const auto variants = AlignmentVariants(*index);
        return {variants.begin(), variants.end()};
    }
    if (FindVariantImplementation(Name))
        throw TUsageError{"'" + Name + "' is an alignment variant itself: --variants takes its implementation's name",
                          Usage};
    throw UnknownImplementation(Name, Usage);
}
