/*
 * Checks the command-line parser through what it returns or throws. ParseArguments takes the words
 * of a line, the known flags, the options that need a value and a usage text; it yields
 * positionals and options, or throws a TUsageError whose message is compared word for word.
 * ReadFactor sorts a factor's text into a kind with a value, and ParseFactor turns a refused text
 * into a TUsageError. The tests share only a constant usage text, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "cli/Arguments.h"

namespace {

constexpr const char* kUsage = "usage: test";

}  // namespace

TEST(CliArguments, NumbersAreArgumentsNeverOptions)
{
    const TArguments parsed =
        ParseArguments({"-inf", "-1", "-1e5", "-.5", "-nan", "-Infinity", "2"}, {"--all"}, {"--runs"}, kUsage);
    EXPECT_EQ(parsed.Positional, (std::vector<std::string>{"-inf", "-1", "-1e5", "-.5", "-nan", "-Infinity", "2"}));
    // Near misses of a number: -i is just the start of -inf, --5 has a dash too many, and -e5 has
    // no digit before its exponent. No option is declared, so each must throw.
    for (const char* option : {"-i", "--5", "-e5", "--inf"}) {
        SCOPED_TRACE(option);
        EXPECT_THROW(ParseArguments({option}, {}, {}, kUsage), TUsageError);
    }
}

TEST(CliArguments, OptionsStandAnywhereHelpWinsAndNothingIsSaidTwice)
{
    const std::set<std::string> flags{"--json", "--all"}, values{"--runs", "--seed"};
    // Covers both spellings of a value, the next word and after "=". --runs takes just one word,
    // so B is positional again.
    const TArguments parsed = ParseArguments({"A", "--runs", "3", "B", "--seed=-1", "--json"}, flags, values, kUsage);
    EXPECT_EQ(parsed.Positional, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(parsed.Value("--runs"), "3");
    EXPECT_EQ(parsed.Value("--seed"), "-1");
    EXPECT_TRUE(parsed.Has("--json"));
    EXPECT_FALSE(parsed.Has("--all"));
    // As a separate word too, -1 is the value of --seed, despite its dash.
    EXPECT_EQ(ParseArguments({"--seed", "-1"}, flags, values, kUsage).Value("--seed"), "-1");

    // Help wins over every error the rest of the line holds.
    for (const std::vector<std::string>& line : std::vector<std::vector<std::string>>{
             {"--bogus", "--help"}, {"--runs", "1", "--runs", "2", "-h"}, {"--help", "--runs"}}) {
        SCOPED_TRACE(line.front());
        EXPECT_TRUE(ParseArguments(line, flags, values, kUsage).Help);
    }

    // Both spellings count as the same option when looking for repeats, and a flag given a value
    // is reported with the whole word.
    const struct {
        std::vector<std::string> Line;
        const char* Message;
    } errors[] = {
        {{"--runs", "3", "--runs", "5"}, "--runs given twice"},
        {{"--runs=3", "--runs", "3"}, "--runs given twice"},
        {{"--json", "A", "--json"}, "--json given twice"},
        {{"--runs"}, "--runs needs a value"},
        {{"--json=yes"}, "unknown option --json=yes"},
        {{"--everything"}, "unknown option --everything"},
        {{"-x"}, "unknown option -x"},
    };
    for (const auto& error : errors) {
        SCOPED_TRACE(error.Message);
        try {
            ParseArguments(error.Line, flags, values, kUsage);
            // Reached only when nothing was thrown; it records the failure and lets the remaining
            // cases run.
            ADD_FAILURE() << "accepted";
        } catch (const TUsageError& refused) {
            EXPECT_EQ(refused.Message, error.Message);
            EXPECT_STREQ(refused.Usage, kUsage);
        }
    }
}

TEST(CliArguments, FactorsReadAsSinglePrecisionOrSayWhyNot)
{
    const float infinity = std::numeric_limits<float>::infinity();
    const struct {
        const char* Text;
        decltype(TFactorText::Kind) Kind;
        // Compared only for the kind Number; elsewhere the 0 is a filler.
        float Value;
    } cases[] = {
        {"2.5", TFactorText::Number, 2.5f},
        {" +3 ", TFactorText::Number, 3.0f},
        {"1e1", TFactorText::Number, 10.0f},
        {"-1e5", TFactorText::Number, -1e5f},
        {"3.4028235e38", TFactorText::Number, std::numeric_limits<float>::max()},
        {"-inf", TFactorText::Number, -infinity},
        {"INF", TFactorText::Number, infinity},
        {"1e-40", TFactorText::Number, 1e-40f},  // a denormal is still a float
        {"1e39", TFactorText::OutsideSinglePrecision, 0},
        {"-1e39", TFactorText::OutsideSinglePrecision, 0},
        {"1e400", TFactorText::OutsideSinglePrecision, 0},
        {"1e-400", TFactorText::OutsideSinglePrecision, 0},
        {"2,5", TFactorText::NotANumber, 0},
        {"0x10", TFactorText::NotANumber, 0},
        {"1e", TFactorText::NotANumber, 0},
        {"", TFactorText::NotANumber, 0},
        {"2\n5", TFactorText::NotANumber, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TFactorText read = ReadFactor(c.Text);
        EXPECT_EQ(read.Kind, c.Kind);
        if (c.Kind == TFactorText::Number) {
            EXPECT_EQ(read.Value, c.Value);
        }
    }
    // NaN differs from itself, so the table's EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(ReadFactor("nan").Value));
}

TEST(CliArguments, ABadFactorIsAUsageErrorThatSaysWhy)
{
    // Turns both outcomes into a string. The explicit std::string keeps the two return types
    // equal, which a lambda without a declared return type needs.
    const auto message = [](const std::string& Text) {
        try {
            ParseFactor(Text, kUsage);
        } catch (const TUsageError& error) {
            return error.Message;
        }
        return std::string("(accepted)");
    };
    EXPECT_EQ(message("1e400"), "FACTOR 1e400 is outside single precision (magnitudes from about 1.4e-45 to 3.4e+38)");
    EXPECT_EQ(message("2,5"), "FACTOR must be a decimal number with a full stop, such as 2.5, not '2,5'");
    // A written infinity is accepted, while the finite 1e400 is refused for its size.
    EXPECT_EQ(message("-inf"), "(accepted)");
}
