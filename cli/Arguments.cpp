#include "cli/Arguments.h"

#include <cctype>
#include <charconv>
#include <limits>

#include "cli/CliCommands.h"
#include "platform/Convert.h"

TArguments ParseArguments(const std::vector<std::string>& Args, const std::set<std::string>& Flags,
                          const std::set<std::string>& ValueOptions, const char* Usage,
                          const std::set<std::string>& Repeatable)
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
        // "-2" and "-inf" are (bad) factors for the implementation to refuse, not options.
        if (arg.size() < 2 || arg[0] != '-' || LooksLikeNumber(arg)) {
            parsed.Positional.push_back(arg);
            continue;
        }
        const std::size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        if (Repeatable.count(name)) {
            if (equals != std::string::npos)
                parsed.Repeated[name].push_back(arg.substr(equals + 1));
            else if (i + 1 < Args.size())
                parsed.Repeated[name].push_back(Args[++i]);
            else
                throw TUsageError{name + " needs a value", Usage};
        } else if (ValueOptions.count(name)) {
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
            // Harmless for a flag, but a line that says something twice was most likely meant
            // to say two different things.
            if (!parsed.Flags.insert(name).second)
                throw TUsageError{name + " given twice", Usage};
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

namespace {

std::string Lowered(std::string_view Text)
{
    std::string lowered(Text);
    for (char& c : lowered) c = char(std::tolower(static_cast<unsigned char>(c)));
    return lowered;
}

std::string_view Trimmed(std::string_view Text)
{
    while (!Text.empty() && Text.front() == ' ') Text.remove_prefix(1);
    while (!Text.empty() && Text.back() == ' ') Text.remove_suffix(1);
    return Text;
}

// The value of "inf", "infinity" or "nan" with an optional sign, in any case.
std::optional<float> SpecialValue(std::string_view Text)
{
    bool negative = false;
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-')) {
        negative = Text.front() == '-';
        Text.remove_prefix(1);
    }
    const std::string word = Lowered(Text);
    if (word == "inf" || word == "infinity")
        return negative ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    if (word == "nan")
        return std::numeric_limits<float>::quiet_NaN();
    return std::nullopt;
}

}  // namespace

bool LooksLikeNumber(std::string_view Text)
{
    if (!Text.empty() && (Text.front() == '+' || Text.front() == '-'))
        Text.remove_prefix(1);
    if (Text.empty())
        return false;
    const std::string word = Lowered(Text);
    return std::isdigit(static_cast<unsigned char>(Text.front())) || Text.front() == '.' || word == "inf" ||
           word == "infinity" || word == "nan";
}

// Parsed straight to float: going through double first could round twice and miss the nearest
// float for a text lying almost exactly between two of them.
TFactorText ReadFactor(std::string_view Text)
{
    const std::string_view trimmed = Trimmed(Text);
    if (const std::optional<float> special = SpecialValue(trimmed))
        return {TFactorText::Number, *special};
    // The shape is the invariant parser's (digits, one full stop, exponent); its range is a
    // double's, so a float that overflows or vanishes is told apart here.
    std::string_view digits = trimmed;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    float factor = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), factor);
    const bool wellFormed = end == digits.data() + digits.size() &&
                            (convert::TryStrToFloatInvariant(trimmed) || error == std::errc::result_out_of_range);
    if (!wellFormed || (error != std::errc() && error != std::errc::result_out_of_range))
        return {TFactorText::NotANumber, 0};
    if (error == std::errc::result_out_of_range)
        return {TFactorText::OutsideSinglePrecision, 0};
    return {TFactorText::Number, factor};
}

float ParseFactor(const std::string& Text, const char* Usage)
{
    const TFactorText read = ReadFactor(Text);
    switch (read.Kind) {
        case TFactorText::Number:
            break;
        case TFactorText::NotANumber:
            throw TUsageError{"FACTOR must be a decimal number with a full stop, such as 2.5, not '" + Text + "'",
                              Usage};
        case TFactorText::OutsideSinglePrecision:
            throw TUsageError{
                "FACTOR " + Text + " is outside single precision (magnitudes from about 1.4e-45 to 3.4e+38)", Usage};
    }
    return read.Value;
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
    // A name that is none of the program's own may be a candidate's.
    LoadCandidatesIfNotYet();
    if (const auto entry = FindScaleDownEntry(Name))
        return *entry;
    throw UnknownImplementation(Name, Usage);
}

std::vector<TScaleDownEntry> ResolveVariants(const std::string& Name, const char* Usage)
{
    if (!FindScaleDownEntry(Name))
        LoadCandidatesIfNotYet();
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
