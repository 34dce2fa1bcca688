// Tests of QuotedPrintable: the encoder, both decoders and their errors.
#include "util/QuotedPrintable.h"

// Included first: the header alone must declare what its interface needs.
static_assert(sizeof(CharSet) > 0 && sizeof(ParseException) > 0,
              "QuotedPrintable.h declares the set it takes and what its decoders throw");

#include <string>

#include "TestSupport.h"
#include "lang/Exception.h"
#include "util/CharSet.h"

namespace {

// Returns a string whose index equals its byte value, 0 to 255. NUL comes first, so callers must
// pass the length along.
std::string allBytes() {
    std::string s;
    // An int counter is needed: an unsigned char wraps from 255 to 0 and would never end the loop.
    for (int b = 0; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}

// Gives the length explicitly, because a C string taken from allBytes() would end at its first
// byte.
StringDsc view(std::string const& s) { return StringDsc(s.data(), static_cast<int>(s.size())); }

} // namespace

TEST(QuotedPrintableTest, Encode) {
    struct {
        char const* text;
        // An escape is "=" and two upper-case hex digits, so "\xE9" becomes "=E9". CR and LF are
        // escaped as well, not passed through as line breaks.
        char const* encoded;
    } const cases[] = {
        {"", ""},
        {"a=b", "a=3Db"},
        {"\t", "=09"},
        {"\xE9", "=E9"},
        {"Hello, World!", "Hello, World!"},
        {"a\r\nb", "a=0D=0Ab"},
        {"\"'&<>[\\]^`", "=22=27=26=3C=3E=5B=5C=5D=5E=60"},
        {"x_y{|}~", "x_y{|}~"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(c.encoded), str(QuotedPrintable::encode(c.text)));
    }
    // The table's C strings cannot hold a NUL, so this case passes length 3 to get the zero byte
    // and the "b" after it encoded.
    EXPECT_EQ("a=00b", str(QuotedPrintable::encode(StringDsc("a\0b", 3))));
}

// Exactly the 84 characters of the default set pass unencoded.
TEST(QuotedPrintableTest, DefaultSetHas84Characters) {
    std::string const asIs = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%()*+,-./:;?@_{|}~";
    ASSERT_EQ(84u, asIs.size());
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        char c = static_cast<char>(b);
        // find() searches just the 84 stored characters, so NUL is not found and takes the escape
        // branch; strchr would match the terminator instead.
        if (asIs.find(c) != std::string::npos) {
            expected += c;
        } else {
            static char const hex[] = "0123456789ABCDEF";
            expected += '=';
            // The digits come from the int b, not from c, which may be negative where char is
            // signed. For b = 233 the high half is 14, "E", and the low half is 9, giving "=E9".
            expected += hex[b >> 4];
            expected += hex[b & 15];
        }
    }
    std::string bytes = allBytes();
    EXPECT_EQ(expected, str(QuotedPrintable::encode(view(bytes))));
}

// The caller's set replaces the default one instead of adding to it: ".", space and letters pass
// by default but are escaped here.
TEST(QuotedPrintableTest, EncodeWithOwnSet) {
    CharSet digits("0123456789");
    EXPECT_EQ("12=2E5=20=6B=67", str(QuotedPrintable::encode("12.5 kg", digits)));
    EXPECT_EQ("=61=62", str(QuotedPrintable::encode("ab", CharSet(""))));
}

// A long input stays one line: no soft line breaks.
TEST(QuotedPrintableTest, EncodeHasNoLineLimit) {
    std::string text(5000, '=');
    String encoded = QuotedPrintable::encode(view(text));
    // Fatal on mismatch, since the loop below reads three bytes at a time and relies on the length
    // being 5000 * 3.
    ASSERT_EQ(15000, encoded.length);
    for (int i = 0; i < encoded.length; i += 3)
        ASSERT_EQ("=3D", std::string(encoded.pointer + i, 3)) << i;
}

// Every byte survives encoding and decoding with both decoders.
TEST(QuotedPrintableTest, RoundTripOfAllBytes) {
    std::string bytes = allBytes();
    String encoded = QuotedPrintable::encode(view(bytes));
    EXPECT_EQ(bytes, str(QuotedPrintable::decode(encoded, 0)));
    // The Q form turns a literal "_" into a space, so encode it too.
    CharSet noUnderscore("abcdefghijklmnopqrstuvwxyz0123456789");
    // "_" travels as "=5F" and comes back intact. Space and upper-case letters are also outside
    // this set and return through their escapes.
    EXPECT_EQ(bytes, str(QuotedPrintable::qDecode(QuotedPrintable::encode(view(bytes), noUnderscore))));
}

TEST(QuotedPrintableTest, Decoders) {
    struct {
        char const* text;
        char const* qDecoded;
        // The columns differ only where the text has a literal "_". Hex digits count in either
        // case, and decoded output is not scanned again: "=3D41" gives "=41", not "A".
        char const* decoded;
    } const cases[] = {
        {"", "", ""},       {"a_b=3F", "a b?", "a_b?"},  {"=e9=E9=eA", "\xE9\xE9\xEA", "\xE9\xE9\xEA"},
        {"__", "  ", "__"}, {"plain", "plain", "plain"}, {"=3D41", "=41", "=41"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(std::string(c.qDecoded), str(QuotedPrintable::qDecode(c.text)));
        EXPECT_EQ(std::string(c.decoded), str(QuotedPrintable::decode(c.text, 0)));
        // On well-formed input the lenient flag changes nothing.
        EXPECT_EQ(std::string(c.decoded), str(QuotedPrintable::decode(c.text, QuotedPrintable::DecodeLenient)));
    }
    EXPECT_EQ(std::string("a\0b", 3), str(QuotedPrintable::qDecode("a=00b")));
}

// Malformed escapes: the strict decoders throw, the lenient one keeps the "="
// and goes on with the byte after it.
TEST(QuotedPrintableTest, MalformedEscapes) {
    struct {
        char const* text;
        // Fewer than two bytes after "=" is reported as too short; otherwise the message names the
        // first bad digit, so "=4g" reports "g".
        char const* message;
        // In "==41" the first "=" is kept and decoding resumes at the second, where "=41" is a
        // valid escape, giving "=A". A soft line break is kept as it stands, not joined.
        char const* lenient;
    } const cases[] = {
        {"=4", "Input too short for hex byte", "=4"},
        {"5=", "Input too short for hex byte", "5="},
        {"=", "Input too short for hex byte", "="},
        {"=G1", "Illegal character 'G' in hex byte", "=G1"},
        {"=4g", "Illegal character 'g' in hex byte", "=4g"},
        {"100=%25x", "Illegal character '%' in hex byte", "100=%25x"},
        {"soft=\r\nbreak", "Illegal character '\r' in hex byte", "soft=\r\nbreak"},
        {"==41", "Illegal character '=' in hex byte", "=A"},
        {"=x=41=", "Illegal character 'x' in hex byte", "=xA="},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(QuotedPrintable::qDecode(c.text), ParseException, c.message);
        EXPECT_THROW_MSG(QuotedPrintable::decode(c.text, 0), ParseException, c.message);
        EXPECT_EQ(std::string(c.lenient), str(QuotedPrintable::decode(c.text, QuotedPrintable::DecodeLenient)));
    }
    // Other flag bits do not make decoding lenient.
    EXPECT_THROW_MSG(QuotedPrintable::decode("=4", 2), ParseException, "Input too short for hex byte");
}
