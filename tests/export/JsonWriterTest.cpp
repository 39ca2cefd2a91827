/*
 * Drives the JSON writer through a nested document, single numbers and wrong calls, and compares
 * the text it leaves in a string stream. The writer keeps track of where it stands: in an object a
 * key has to come before each value, an end has to match its begin, and once the outermost value
 * is complete the document takes no other. Escaping is tested on its own through JsonString.
 */
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>

#include "export/JsonWriter.h"

namespace {

TEST(JsonWriter, IndentsNestsAndSeparatesAsJsonWants)
{
    std::ostringstream out;
    TJsonWriter json(out);
    // Commas and indentation come from the writer, four spaces a level; no call here asks for
    // them. The empty object and array stay {} and [] on one line, and the final newline follows
    // the end of the outermost object.
    json.BeginObject();
    json.Field("a", 1);
    json.Key("list");
    json.BeginArray();
    json.Bool(true);
    json.Null();
    json.BeginObject();
    json.EndObject();
    json.BeginArray();
    json.EndArray();
    json.EndArray();
    json.Field("b", "x");
    json.EndObject();
    EXPECT_TRUE(json.Done());
    EXPECT_EQ(out.str(),
              "{\n"
              "    \"a\": 1,\n"
              "    \"list\": [\n"
              "        true,\n"
              "        null,\n"
              "        {},\n"
              "        []\n"
              "    ],\n"
              "    \"b\": \"x\"\n"
              "}\n");
}

TEST(JsonWriter, EscapesEveryTextSoThatTheDocumentStaysValid)
{
    struct TCase {
        std::string text;
        std::string json;
    };
    // Some literals are split because a hex escape takes every hex digit after it: in \x80b the b
    // would belong to the number. The NUL is added as a std::string since a plain literal
    // converted to one would end there.
    const TCase cases[] = {
        {"plain", "\"plain\""},
        {"quote \" and backslash \\", "\"quote \\\" and backslash \\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x01\x1f", 2) + std::string(1, '\0'), "\"\\u0001\\u001f\\u0000\""},
        // DEL and the C1 controls may stand raw in JSON, but they drive a terminal that shows
        // the document: escaped, they read back as the same characters.
        {"\x7f \xC2\x80\xC2\x9B\xC2\x9F \xC2\xA0", "\"\\u007f \\u0080\\u009b\\u009f \xC2\xA0\""},
        {"\xC3\xA9 \xE2\x82\xAC", "\"\xC3\xA9 \xE2\x82\xAC\""},  // valid UTF-8 stays
        // A stray continuation, a lead cut short, an overlong form and a surrogate: each byte
        // that is no valid UTF-8 becomes U+FFFD.
        {"a\x80"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xC3", "\"\xEF\xBF\xBD\""},
        {"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(JsonString(c.text), c.json);
    }
}

TEST(JsonWriter, NumbersAreShortestRoundedWhenAskedAndNullWhenNotFinite)
{
    // A lone number is a complete document, so each case needs a writer of its own and each
    // expected text ends in the document's newline.
    const auto number = [](auto Write) {
        std::ostringstream out;
        TJsonWriter json(out);
        Write(json);
        return out.str();
    };
    EXPECT_EQ(number([](TJsonWriter& J) { J.Number(0.1 + 0.2); }), "0.30000000000000004\n");
    EXPECT_EQ(number([](TJsonWriter& J) { J.Number(12.3456789, 4); }), "12.3457\n");
    EXPECT_EQ(number([](TJsonWriter& J) { J.Number(3.0); }), "3\n");
    EXPECT_EQ(number([](TJsonWriter& J) { J.Number(1e-7); }), "1e-07\n");
    EXPECT_EQ(number([](TJsonWriter& J) { J.Number(std::numeric_limits<double>::infinity(), 2); }), "null\n");
    EXPECT_EQ(number([](TJsonWriter& J) { J.Number(std::numeric_limits<double>::quiet_NaN()); }), "null\n");
    // 2^64 - 1, which neither a signed 64-bit integer nor a double can hold exactly.
    EXPECT_EQ(number([](TJsonWriter& J) { J.Unsigned(18446744073709551615ull); }), "18446744073709551615\n");
    EXPECT_EQ(number([](TJsonWriter& J) { J.Integer(-5); }), "-5\n");
}

TEST(JsonWriter, RefusesWhatWouldNotBeJson)
{
    const auto misuse = [](auto Write) {
        std::ostringstream out;
        TJsonWriter json(out);
        // Write is the whole sequence and passes when one of its calls throws, so the calls before
        // the last have to be legal for a case to test what it means to.
        EXPECT_THROW(Write(json), std::logic_error);
    };
    misuse([](TJsonWriter& J) {
        J.BeginObject();
        J.Integer(1);  // a value without its key
    });
    misuse([](TJsonWriter& J) { J.Key("a"); });  // a key outside an object
    misuse([](TJsonWriter& J) {
        J.BeginObject();
        J.Key("a");
        J.Key("b");
    });
    misuse([](TJsonWriter& J) {
        J.BeginArray();
        J.EndObject();
    });
    misuse([](TJsonWriter& J) {
        J.Integer(1);
        J.Integer(2);  // a second document
    });
}

}  // namespace
