/*
 * Checks the message format and the SHA-256 class by round trips and known answers. A writer packs
 * typed fields behind a message kind and yields a frame; TakeFrame cuts whole frames off the front
 * of a byte buffer, and a reader takes the fields back from the body. Fields carry no names here,
 * so reads have to follow the order of the writes. Malformed input is expected to throw
 * EHostProtocolError, while an incomplete frame merely yields false.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "candidates/HostProtocol.h"
#include "candidates/Sha256.h"

namespace {

std::string Body(const std::string& Frame)
{
    // Drops the four-byte length prefix, which TMessageReader does not expect; a string shorter
    // than that makes substr throw.
    return Frame.substr(4);
}

}  // namespace

TEST(HostProtocol, FieldsCrossInTheirOrderAndTextsWhole)
{
    // The explicit length carries the string past its embedded NUL; built from the pointer alone
    // it would end after 14 characters.
    const std::string odd("line\none\ttab\\ \0 nul \x1b[31m", 24);
    TMessageWriter writer(EHostMessage::Benchmarked);
    writer.U32(4000000000u)
        .I32(-7)
        .U64(std::numeric_limits<std::uint64_t>::max())
        .F32(2.7f)
        .F64(-0.1)
        .Text(odd)
        .Text("");
    const std::string body = Body(writer.Frame());
    TMessageReader reader(body);
    EXPECT_EQ(reader.Kind(), EHostMessage::Benchmarked);
    EXPECT_EQ(reader.U32(), 4000000000u);
    EXPECT_EQ(reader.I32(), -7);
    EXPECT_EQ(reader.U64(), std::numeric_limits<std::uint64_t>::max());
    // Exact comparison is intended: floating-point values have to cross without any rounding.
    EXPECT_EQ(reader.F32(), 2.7f);
    EXPECT_EQ(reader.F64(), -0.1);
    EXPECT_EQ(reader.Text(), odd);
    EXPECT_EQ(reader.Text(), "");
    EXPECT_THROW(reader.U32(), EHostProtocolError) << "a field past the end";
}

TEST(HostProtocol, AFrameIsTakenOnlyWhenWholeAndABrokenOneIsRefused)
{
    TMessageWriter first(EHostMessage::Loaded);
    first.Text("FixtureCorrect");
    TMessageWriter second(EHostMessage::Refused);
    second.Text("gives no name");
    const std::string both = first.Frame() + second.Frame();
    std::string buffer = both.substr(0, first.Frame().size() - 1);
    std::string body;
    EXPECT_FALSE(TakeFrame(buffer, body)) << "a frame short of its last byte";
    buffer = both;
    ASSERT_TRUE(TakeFrame(buffer, body));
    EXPECT_EQ(TMessageReader(body).Kind(), EHostMessage::Loaded);
    // Succeeds only if the first call removed its own frame and left the second untouched.
    ASSERT_TRUE(TakeFrame(buffer, body));
    EXPECT_EQ(TMessageReader(body).Text(), "gives no name");
    EXPECT_TRUE(buffer.empty());

    // A length above the limit, or none at all, is what no host of this program sends.
    for (const std::uint32_t length : {kLongestFrame + 1, 0u}) {
        // Just the prefix, no body: a permitted length would count as incomplete and return false,
        // so the throw must come from the length itself.
        std::string broken(4, '\0');
        std::memcpy(broken.data(), &length, sizeof length);
        EXPECT_THROW(TakeFrame(broken, body), EHostProtocolError) << length;
    }
    // A text longer than its frame.
    TMessageWriter lying(EHostMessage::Refused);
    // The 1000 lies where Text() looks for its length, with no bytes behind it.
    lying.U32(1000);
    const std::string lie = Body(lying.Frame());
    EXPECT_THROW(TMessageReader(lie).Text(), EHostProtocolError);
}

TEST(Sha256, GivesTheStandardDigests)
{
    // The 56-byte input has no room in its 64-byte block for the padding byte and 8-byte length
    // (65 in all), so padding spills into a second block.
    const struct {
        std::string Input;
        const char* Digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Input.size());
        TSha256 whole;
        whole.Add(c.Input);
        EXPECT_EQ(whole.HexDigest(), c.Digest);
        // In pieces that cross the blocks anywhere, the same.
        TSha256 pieces;
        // 37 does not divide 64, so pieces straddle block boundaries; substr shortens the last
        // one, as in 56 = 37 + 19. Empty input never enters the loop, which tests a digest without
        // any Add.
        for (std::size_t at = 0; at < c.Input.size(); at += 37) pieces.Add(std::string_view(c.Input).substr(at, 37));
        EXPECT_EQ(pieces.HexDigest(), c.Digest);
    }
}
