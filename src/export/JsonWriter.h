#pragma once

// A small writer of indented JSON onto a stream, so that the exporters need no JSON library
// (and build and test without Qt). Values are written as they come; the writer keeps the commas,
// the indentation and the nesting, and checks that keys and values alternate as JSON wants.

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class TJsonWriter {
public:
    explicit TJsonWriter(std::ostream& Out) : out_(Out) {}

    void BeginObject();
    void EndObject();
    void BeginArray();
    void EndArray();
    // The key of the next value; only inside an object.
    void Key(std::string_view Name);

    // Text that is not valid UTF-8 keeps what is valid; each byte that is not becomes U+FFFD,
    // so that the document stays valid JSON whatever a name or message holds. Control
    // characters (C0, DEL and C1) are written as JSON escapes, so that none reaches a terminal.
    void String(std::string_view Text);
    // The shortest text that reads back as the same double; null for a NaN or an infinity,
    // which JSON cannot hold.
    void Number(double Value);
    // Value rounded to Digits decimals (figures of a measurement carry no more than they mean).
    void Number(double Value, int Digits);
    void Integer(std::int64_t Value);
    void Unsigned(std::uint64_t Value);
    void Bool(bool Value);
    void Null();

    // Key and value at once.
    void Field(std::string_view Name, std::string_view Text)
    {
        Key(Name);
        String(Text);
    }
    void Field(std::string_view Name, const char* Text)
    {
        Key(Name);
        String(Text);
    }
    void Field(std::string_view Name, const std::string& Text)
    {
        Key(Name);
        String(Text);
    }
    void Field(std::string_view Name, double Value)
    {
        Key(Name);
        Number(Value);
    }
    void Field(std::string_view Name, int Value)
    {
        Key(Name);
        Integer(Value);
    }
    void Field(std::string_view Name, bool Value)
    {
        Key(Name);
        Bool(Value);
    }

    // True once the outermost value is complete (the writer then ends it with a line feed).
    bool Done() const { return done_; }

private:
    struct TLevel {
        bool Object;
        int Count = 0;
        bool KeyPending = false;
    };
    void BeforeValue();
    void Open(bool Object, char Bracket);
    void Close(bool Object, char Bracket);
    void Indent();
    void Finish();

    std::ostream& out_;
    std::vector<TLevel> levels_;
    bool done_ = false;
};

// Text as a JSON string, quotes included (as TJsonWriter::String writes it).
std::string JsonString(std::string_view Text);
