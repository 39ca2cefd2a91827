/*
 * Checks conversions between numbers and text: strict parsing, fixed and general formatting, and
 * hexadecimal. The decimal separator is shared state that both parsing and formatting follow,
 * except for the Invariant variant, which keeps to the point. Parsing fails either with an
 * exception naming the text or, in the Try forms, with an empty result.
 */
#include <gtest/gtest.h>

#include "platform/Convert.h"
#include "platform/Exception.h"

namespace {

// Sets the separator to a point on both sides of each test, so one that switches it to a comma,
// even if it fails midway, does not affect the next.
class ConvertTest : public ::testing::Test {
protected:
    void SetUp() override { convert::SetDecimalSeparator('.'); }
    void TearDown() override { convert::SetDecimalSeparator('.'); }
};

}  // namespace

TEST_F(ConvertTest, StrToFloatAcceptsDecimalText)
{
    struct Case {
        const char* text;
        double expected;
    };
    for (const Case c : {Case{"3", 3.0},
                         {"2.5", 2.5},
                         {" -1.25 ", -1.25},
                         {"+7", 7.0},
                         {"1e3", 1000.0},
                         {"2.5E-1", 0.25},
                         {".5", 0.5},
                         {"5.", 5.0},
                         {"12345", 12345.0}}) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(convert::StrToFloat(c.text), c.expected);
    }
}

TEST_F(ConvertTest, StrToFloatRejectsEverythingElse)
{
    // The C library's strtod would take 0x10, inf and nan, so these guard against handing the text
    // straight to it. Spaces around a number are allowed, but a trailing tab is not.
    for (const char* text :
         {"", " ", "Passed", "Failed", "1,5", "0x10", "inf", "nan", "1e", "--1", "1.2.3", "9999\t"}) {
        SCOPED_TRACE(text);
        try {
            convert::StrToFloat(text);
            FAIL() << "accepted";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' is not a valid floating point value");
        }
    }
}

TEST_F(ConvertTest, TheLocaleSeparatorDecidesWhatIsANumber)
{
    convert::SetDecimalSeparator(',');
    EXPECT_DOUBLE_EQ(convert::StrToFloat("2,5"), 2.5);
    EXPECT_FALSE(convert::TryStrToFloat("2.5"));
    EXPECT_DOUBLE_EQ(*convert::TryStrToFloatInvariant("2.5"), 2.5);
    EXPECT_FALSE(convert::TryStrToFloatInvariant("2,5"));
    // Output follows the separator too, and the exact half in 1.25 rounds up to 1,3.
    EXPECT_EQ(convert::FloatToStrFixed(1.25, 9, 1), "1,3");
    EXPECT_EQ(convert::FloatToStr(2.5), "2,5");
}

TEST_F(ConvertTest, FixedFormatRoundsHalfUpOnOneDigit)
{
    struct Case {
        double value;
        const char* expected;
    };
    // 1.25 is exactly halfway and goes up, 1000/105 is about 9.52 and gives 9.5, and 9.96 carries
    // into a new leading digit.
    for (const Case c : {Case{1.25, "1.3"},
                         {1.24, "1.2"},
                         {0.0, "0.0"},
                         {2.0, "2.0"},
                         {5.0, "5.0"},
                         {100.0 * 10.0 / 105.0, "9.5"},
                         {0.05, "0.1"},
                         {0.04999, "0.0"},
                         {9.96, "10.0"},
                         {199.99, "200.0"}  // 0.35 is 0.34999999999999997... in binary: its 18 digits round down.
                         ,
                         {0.35, "0.3"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(convert::FloatToStrFixed(c.value, 9, 1), c.expected);
    }
}

TEST_F(ConvertTest, GeneralFormatDropsTrailingZeros)
{
    // Runs through 1.0 to 10.0 in tenths: 20 must give "2" with no separator, 25 must give "2.5".
    // The expected text is built from integers, so it carries no rounding of its own.
    for (int position = 10; position <= 100; ++position) {
        SCOPED_TRACE(position);
        const std::string text = convert::FloatToStr(position / 10.0);
        const std::string expected = position % 10 == 0
                                         ? std::to_string(position / 10)
                                         : std::to_string(position / 10) + "." + std::to_string(position % 10);
        EXPECT_EQ(text, expected);
    }
}

TEST_F(ConvertTest, HexIsUpperCaseAndPadded)
{
    EXPECT_EQ(convert::IntToHex(0xabc, 8), "00000ABC");
    // The width is a minimum: nine digits are kept whole, not cut to eight.
    EXPECT_EQ(convert::IntToHex(0x123456789ULL, 8), "123456789");
    EXPECT_EQ(convert::IntToStr(0), "0");
}
