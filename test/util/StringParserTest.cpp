// Tests of StringParser: values, messages and the cursor after each scan.
#include "util/StringParser.h"

// Included first: the header alone must declare what its interface needs.
static_assert(sizeof(LinkedList) > 0 && sizeof(StringObject) > 0 && sizeof(ParseException) > 0 &&
                  sizeof(IllegalStateException) > 0,
              "StringParser.h declares the list scanList returns and what the scanner throws");

#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "TestSupport.h"
#include "lang/StringObject.h"
#include "util/LinkedList.h"

// The parser keeps a pointer into its text: a dying String is refused.
static_assert(!std::is_constructible<StringParser, String&&>::value, "temporary String refused");
// The form with a starting position is a separate call and must refuse a temporary too.
static_assert(!std::is_constructible<StringParser, String&&, int>::value, "temporary String refused");
// A named String can outlive the parser, so it stays accepted.
static_assert(std::is_constructible<StringParser, String&>::value, "a String variable is fine");
static_assert(std::is_constructible<StringParser, char const*, int>::value, "a literal is fine");

namespace {

// One scan of `text` from position 0: the value, or the ParseException
// message, and the cursor afterwards.
template <class T> struct ScanCase {
    // The value is ignored when a message is given, but the cursor position is checked in both
    // cases, as callers can use it to locate an error.
    char const* text;
    T value;
    char const* message; // nullptr: the scan succeeds
    int pos;
};

// T must be named at the call, since it cannot be deduced from a lambda passed as std::function.
template <class T> void checkScans(std::vector<ScanCase<T>> const& cases, std::function<T(StringParser&)> const& scan) {
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        // A new parser for each row keeps the cursor of one scan from affecting the next.
        StringParser p(c.text);
        if (c.message) {
            EXPECT_THROW_MSG(scan(p), ParseException, c.message);
        } else {
            EXPECT_EQ(c.value, scan(p));
        }
        EXPECT_EQ(c.pos, p.getPos());
    }
}

// scanToken ends a bare token at any of these. White space is among them, although it is skipped
// in front of a token.
CharSet const listStops(",# \t\r\n");

// The elements of a list as "[a][b]"; the empty list gives "".
std::string join(Ptr<LinkedList> const& list) {
    // The brackets make empty elements visible: "a, ,b" becomes "[a][][b]".
    std::string out;
    for (auto it = list->iterator(); it->hasNext();) {
        Ptr<StringObject> s(it->next());
        out += "[" + str(*s) + "]";
    }
    return out;
}

} // namespace

TEST(StringParserTest, ConstructorChecksStartingPosition) {
    // Positions from 0 to the length are valid, so for "abc" 3 is accepted as the end, while 4 and
    // -1 are refused.
    EXPECT_THROW_MSG(StringParser("abc", 4), StringIndexOutOfBoundsException, "String index out of bounds");
    EXPECT_THROW_MSG(StringParser("abc", -1), StringIndexOutOfBoundsException, "String index out of bounds");
    StringParser atEnd("abc", 3);
    EXPECT_FALSE(atEnd.hasMore(1));
    EXPECT_EQ("", str(atEnd.rest()));
}

TEST(StringParserTest, CursorOperations) {
    StringParser p("abcd", 1);
    EXPECT_EQ("bcd", str(p.rest()));
    // From position 1 of four characters three are left, so asking for three succeeds and for four
    // fails.
    EXPECT_TRUE(p.hasMore(3));
    EXPECT_FALSE(p.hasMore(4));
    EXPECT_EQ('b', p.lookAhead());
    EXPECT_EQ(1, p.getPos());
    // skipChar moves only on a match, and lookAhead does not move at all.
    EXPECT_FALSE(p.skipChar('c'));
    EXPECT_EQ(1, p.getPos());
    EXPECT_TRUE(p.skipChar('b'));
    EXPECT_EQ(2, p.getPos());
    // Skipping past the end stops at the end: 2 + 10 becomes 4, the length of the text.
    p.skip(10);
    EXPECT_EQ(4, p.getPos());
    // The end of the text matches no character, not even NUL. Otherwise this call would move the
    // cursor past the end.
    EXPECT_FALSE(p.skipChar('\0'));
    // At the end the cursor is still valid, so the exception is another one than for a cursor
    // outside the text.
    EXPECT_THROW_MSG(p.lookAhead(), IllegalStateException, "string too short");
}

// A cursor moved outside the text makes the next read throw, not read astray.
TEST(StringParserTest, CursorOutsideTextThrows) {
    struct {
        char const* name;
        std::function<void(StringParser&)> read;
    } const reads[] = {
        {"rest", [](StringParser& p) { p.rest(); }},
        {"lookAhead", [](StringParser& p) { p.lookAhead(); }},
        {"skipChar", [](StringParser& p) { p.skipChar('a'); }},
        {"getLineNumber", [](StringParser& p) { p.getLineNumber(); }},
        {"skipCommentAndWhiteSpace", [](StringParser& p) { p.skipCommentAndWhiteSpace('#'); }},
        {"scanBoolean", [](StringParser& p) { p.scanBoolean(); }},
        {"scanUnsigned", [](StringParser& p) { p.scanUnsigned(); }},
        {"scanInt64", [](StringParser& p) { p.scanInt64(); }},
        {"scanToken", [](StringParser& p) { p.scanToken(listStops); }},
        {"scanList", [](StringParser& p) { p.scanList(); }},
        {"scanSize", [](StringParser& p) { p.scanSize(); }},
        {"scanNeverOrTimeInterval", [](StringParser& p) { p.scanNeverOrTimeInterval(); }},
        {"scanUntilBare", [](StringParser& p) { p.scanUntilBare(','); }},
    };
    // The text has four characters, so position 4 is still the valid end, and -1 and 5 are the
    // nearest positions outside. setPos accepts them; it is the following read that throws.
    for (int pos : {-1, 5}) {
        for (auto const& r : reads) {
            SCOPED_TRACE(std::string(r.name) + " at " + std::to_string(pos));
            StringParser p("1a\n2");
            p.setPos(pos);
            EXPECT_THROW_MSG(r.read(p), StringIndexOutOfBoundsException, "String index out of bounds");
        }
    }
}

TEST(StringParserTest, GetLineNumber) {
    StringParser p("a\nb\nc");
    int const expected[] = {1, 1, 2, 2, 3, 3};
    for (int pos = 0; pos <= 5; ++pos) {
        SCOPED_TRACE(pos);
        p.setPos(pos);
        EXPECT_EQ(expected[pos], p.getLineNumber());
    }
    // Jumping straight to the end counts every line feed passed.
    StringParser jump("a\nb\nc");
    jump.setPos(4);
    EXPECT_EQ(3, jump.getLineNumber());
    // A line feed at the starting position is not counted.
    StringParser fromFeed("x\n\ny\nz", 1);
    fromFeed.setPos(6);
    EXPECT_EQ(3, fromFeed.getLineNumber());
}

TEST(StringParserTest, SkipCommentAndWhiteSpace) {
    // White space and comments may alternate. In "# c\n  x" the comment runs to the line feed,
    // then two spaces follow, and the cursor stops at 6. The comment character is the caller's:
    // with ';' a '#' stops the scan at once.
    struct {
        char const* text;
        char comment;
        int pos;
    } const cases[] = {
        {"", '#', 0},      {"x", '#', 0},        {"  x", '#', 2},
        {"#only", '#', 5}, {"# c\n  x", '#', 6}, {"  # a\r\n# b\n\tz", '#', 12},
        {";c\nx", ';', 3}, {"#c\nx", ';', 0},    {" \t\r\n", '#', 4},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        StringParser p(c.text);
        p.skipCommentAndWhiteSpace(c.comment);
        EXPECT_EQ(c.pos, p.getPos());
    }
}

TEST(StringParserTest, ScanBoolean) {
    // The words match in either case and as prefixes, so "yesterday" gives true and leaves the
    // cursor at 3; what follows is for the caller to check. Leading white space is not skipped,
    // and a failed scan does not move the cursor.
    checkScans<bool>(
        {
            {"true", true, nullptr, 4},
            {"TRUE", true, nullptr, 4},
            {"Yes", true, nullptr, 3},
            {"yesterday", true, nullptr, 3},
            {"False", false, nullptr, 5},
            {"No", false, nullptr, 2},
            {"nope", false, nullptr, 2},
            {"1", false, "boolean value missing", 0},
            {"n", false, "boolean value missing", 0},
            {" yes", false, "boolean value missing", 0},
            {"", false, "boolean value missing", 0},
        },
        [](StringParser& p) { return p.scanBoolean(); });
}

TEST(StringParserTest, ScanUnsigned) {
    checkScans<uint32_t>(
        {
            {"0", 0, nullptr, 1},
            {"42x", 42, nullptr, 2},
            {"007", 7, nullptr, 3},
            {"00000000000000000000001", 1, nullptr, 23},
            {"4294967295", 4294967295u, nullptr, 10},
            {"4294967296", 0, "number too large", 10},
            {"18446744073709551616", 0, "number too large", 20},
            {"", 0, "number missing", 0},
            {"x", 0, "number missing", 0},
            {" 1", 0, "number missing", 0},
            {"+1", 0, "number missing", 0},
            {"-1", 0, "unsigned number expected", 1},
            // Eight characters or more left: the digits are taken in words,
            // ended by the bytes next to the digits and by look-alikes that
            // share a digit's low or high half.
            {"12345678 and more", 12345678, nullptr, 8},
            {"1234567/abcdefgh", 1234567, nullptr, 7},
            {"123456789:abcdefg", 123456789, nullptr, 9},
            {"9\xB5"
             "0000000000",
             9, nullptr, 1},
            {"12\x3F"
             "45678901",
             12, nullptr, 2},
            {"4294967295 0000000", 4294967295u, nullptr, 10},
            {"4294967296 0000000", 0, "number too large", 10},
            {"0000000004294967295x", 4294967295u, nullptr, 19},
            {"99999999999999999999999 ", 0, "number too large", 23},
            {"x1234567890", 0, "number missing", 0},
            // Sixteen characters or more left: the ninth and tenth digit
            // come from the second word, more go one at a time.
            {"0000000042 and more", 42, nullptr, 10},
            {"3000000000/abcdefgh", 3000000000u, nullptr, 10},
            {"9999999999 and more", 0, "number too large", 10},
            {"12345678\x3A"
             "1234567",
             12345678, nullptr, 8},
            {"123456789\xB0"
             "123456",
             123456789, nullptr, 9},
            {"12345678901 and more", 0, "number too large", 11},
            {"00000000012 and more", 12, nullptr, 11},
            {"1234567890123456", 0, "number too large", 16},
            // Eight to fifteen characters left: the second word ends at the
            // end of the text.
            {"12345678", 12345678, nullptr, 8},
            {"123456789", 123456789, nullptr, 9},
            {"4294967295", 4294967295u, nullptr, 10},
            {"42949672950", 0, "number too large", 11},
            {"123456789 12345", 123456789, nullptr, 9},
            {"1234567890 1234", 1234567890, nullptr, 10},
            {"12345678901234", 0, "number too large", 14},
            {"00000000004294967295 and more", 4294967295u, nullptr, 20},
        },
        [](StringParser& p) { return p.scanUnsigned(); });
}

TEST(StringParserTest, ScanInt64) {
    // The range is symmetric: -9223372036854775808 is refused although the type could hold it.
    // 25000000000000000000 guards against unnoticed wrapping: modulo 2^64 it would be
    // 6553255926290448384, which looks like a valid value. A sign alone is consumed before the
    // missing number is reported, so the cursor is at 1.
    checkScans<int64_t>(
        {
            {"0", 0, nullptr, 1},
            {"-0", 0, nullptr, 2},
            {"12-3", 12, nullptr, 2},
            {"-17 ", -17, nullptr, 3},
            {"9223372036854775807", INT64_MAX, nullptr, 19},
            {"-9223372036854775807", -INT64_MAX, nullptr, 20},
            {"9223372036854775808", 0, "number too large", 19},
            {"-9223372036854775808", 0, "number too large", 20},
            {"25000000000000000000", 0, "number too large", 20},
            {"", 0, "number missing", 0},
            {"x", 0, "number missing", 0},
            {"-", 0, "number missing", 1},
            {"-x", 0, "number missing", 1},
        },
        [](StringParser& p) { return p.scanInt64(); });
}

TEST(StringParserTest, ScanInt) {
    // Unlike scanInt64, this scan accepts the lowest value of its type. One step beyond either end
    // throws, with the cursor already behind the digits.
    checkScans<int32_t>(
        {
            {"2147483647", INT32_MAX, nullptr, 10},
            {"-2147483648", INT32_MIN, nullptr, 11},
            {"2147483648", 0, "number too large", 10},
            {"-2147483649", 0, "number too large", 11},
            {"-", 0, "number missing", 1},
        },
        [](StringParser& p) { return p.scanInt(); });
}

TEST(StringParserTest, ScanToken) {
    // White space in front is skipped, then a bare token runs up to a stop character, which is not
    // consumed; it may be empty, as in "  ,x". Inside quotes stop characters and line feeds are
    // ordinary text and a doubled quote stands for one quote, so the quoted form of a\"b takes six
    // characters and ends at 8 after two spaces. Text right behind a closing quote is left unread.
    checkScans<std::string>(
        {
            {"abc", "abc", nullptr, 3},
            {"  abc,d", "abc", nullptr, 5},
            {"a#b", "a", nullptr, 1},
            {"  ,x", "", nullptr, 2},
            {" \t\r\n", "", nullptr, 4},
            {"", "", nullptr, 0},
            {"  \"a\"\"b\",c", "a\"b", nullptr, 8},
            {"\"c d\" x", "c d", nullptr, 5},
            {"\"\"", "", nullptr, 2},
            {"\"a\"b", "a", nullptr, 3},
            {"\"\"\"\"", "\"", nullptr, 4},
            {"\"ab\"\"", "ab\"", nullptr, 5},
            {"\"a,#\n\"", "a,#\n", nullptr, 6},
            {"\"abc", "", "unbalanced quotes", 4},
            {"\"ab\"\"c", "", "unbalanced quotes", 6},
        },
        [](StringParser& p) { return str(p.scanToken(listStops)); });
    // Stop characters are the caller's: here the space belongs to the token.
    StringParser p("key value=1");
    EXPECT_EQ("key value", str(p.scanToken(CharSet("="))));
    // The cursor stays on the '=', so the caller has to skip it before scanning the value.
    EXPECT_EQ(9, p.getPos());
}

TEST(StringParserTest, ScanList) {
    // After each element white space and comments are skipped, and only a comma continues the
    // list. So "a b" gives one element with the cursor on the 'b' at 2, and the caller decides
    // what to do with the rest. A comma promises another element: the end of the text behind it is
    // an error, also after a comment, but a second comma yields an empty element. A ';' is no stop
    // character and stays in "z;rest".
    checkScans<std::string>(
        {
            {"", "", nullptr, 0},
            {"  # only a comment", "", nullptr, 18},
            {"a, b , \"c d\" # note", "[a][b][c d]", nullptr, 19},
            {"a", "[a]", nullptr, 1},
            {"a,\n  # next\n b", "[a][b]", nullptr, 14},
            {"a, ,b", "[a][][b]", nullptr, 5},
            {"a b", "[a]", nullptr, 2},
            {"\"x,y\",z;rest", "[x,y][z;rest]", nullptr, 12},
            {"a,", "", "Dangling ','", 2},
            {"a, # c", "", "Dangling ','", 6},
            {"a,\"b", "", "unbalanced quotes", 4},
        },
        [](StringParser& p) { return join(p.scanList()); });
}

TEST(StringParserTest, ScanSize) {
    // The unit is mandatory, follows the digits directly and counts in powers of 1024, so "10k" is
    // 10 * 1024 = 10240. 8388608T is 2^23 * 2^40 = 2^63 and accepted, while 8388609T is refused.
    // In that failure the cursor is at 7, still before the unit.
    checkScans<uint64_t>(
        {
            {"5b", 5, nullptr, 2},
            {"10k", 10240, nullptr, 3},
            {"10K ", 10240, nullptr, 3},
            {"2M", 2097152, nullptr, 2},
            {"3g", 3ull << 30, nullptr, 2},
            {"4294967295G", 4294967295ull << 30, nullptr, 11},
            {"1T", 1099511627776ull, nullptr, 2},
            {"0t", 0, nullptr, 2},
            {"8388608T", 1ull << 63, nullptr, 8},
            {"8388609T", 0, "number beyond range", 7},
            {"10", 0, "invalid size multiplier", 2},
            {"10x", 0, "invalid size multiplier", 2},
            {"10 k", 0, "invalid size multiplier", 2},
            {"k", 0, "number missing", 0},
            {"-1k", 0, "unsigned number expected", 1},
        },
        [](StringParser& p) { return p.scanSize(); });
}

TEST(StringParserTest, ScanTimeInterval) {
    // The parts add up and a unit may repeat; a number without a unit means seconds, so "1h30" is
    // 3600 + 30. White space ends the interval without an error, other characters do not. The sum
    // is checked as well as each part: 3550w is 2147040000, which leaves room for 443647 seconds
    // up to INT32_MAX, so 3550w443647s just fits and 3550w500000 does not.
    checkScans<int32_t>(
        {
            {"1h30m", 5400, nullptr, 5},
            {"90", 90, nullptr, 2},
            {"1w", 604800, nullptr, 2},
            {"2d12h", 216000, nullptr, 5},
            {"1m1m", 120, nullptr, 4},
            {"1M1S", 61, nullptr, 4},
            {"1h30", 3630, nullptr, 4},
            {"h", 0, nullptr, 1},
            {"1h 30m", 3600, nullptr, 2},
            {"1d\n", 86400, nullptr, 2},
            {"2147483647", INT32_MAX, nullptr, 10},
            {"3550w500000", 0, "number too large", 11},
            {"3550w443647s", INT32_MAX, nullptr, 12},
            {"10000w", 0, "number too large", 6},
            {"2147483648", 0, "number too large", 10},
            {"99999999999s", 0, "number too large", 11},
            {"1x", 0, "unexpected character in time interval", 1},
            {"1h-", 0, "unexpected character in time interval", 2},
            {"", 0, "time interval missing", 0},
            {" 5", 0, "time interval missing", 0},
        },
        [](StringParser& p) { return p.scanTimeInterval(); });
}

TEST(StringParserTest, ScanNeverOrTimeInterval) {
    // -1 stands for never and cannot be confused with an interval, as those are zero or more. The
    // word matches as a prefix in either case. Anything else goes to the interval scan from the
    // same position, so "nev" fails there with the cursor still at 0.
    checkScans<int32_t>(
        {
            {"NEVER", -1, nullptr, 5},
            {"never5", -1, nullptr, 5},
            {"5m", 300, nullptr, 2},
            {"nev", 0, "unexpected character in time interval", 0},
        },
        [](StringParser& p) { return p.scanNeverOrTimeInterval(); });
}

TEST(StringParserTest, ScanUntilBare) {
    // The result is the raw text: quotes and backslashes stay in it. A separator counts only
    // outside quotes and without a backslash before it, so "a\\,b" passes its first comma and
    // stops at 4. An escaped quote does not close a quoted part: in the third row the comma at 6
    // is still inside, and the scan stops at 9. For a text that ends in a backslash within quotes,
    // the open quote is what gets reported.
    checkScans<std::string>(
        {
            {"a\\,b,\"c,d\"", "a\\,b", nullptr, 4},
            {"\"a,b\",c", "\"a,b\"", nullptr, 5},
            {"x\"y\\\"z,\"w,v", "x\"y\\\"z,\"w", nullptr, 9},
            {"abc", "abc", nullptr, 3},
            {",a", "", nullptr, 0},
            {"", "", nullptr, 0},
            {"\"a,b", "", "unbalanced quotes", 4},
            {"\"a\\", "", "unbalanced quotes", 3},
            {"ab\\", "", "dangling backslash", 3},
        },
        [](StringParser& p) { return str(p.scanUntilBare(',')); });
}

// Here the number must be the whole text, unlike in scanUnsigned, which leaves the rest to its
// caller. "0x10" reads as 0 with characters left over, and a trailing space is refused too. The
// other messages are those of scanUnsigned.
TEST(StringParserTest, String2Unsigned) {
    struct {
        char const* text;
        uint32_t value;
        char const* message;
    } const cases[] = {
        {"1024", 1024, nullptr},
        {"0", 0, nullptr},
        {"4294967295", 4294967295u, nullptr},
        {"1024 ", 0, "trailing characters after value"},
        {"0x10", 0, "trailing characters after value"},
        {"", 0, "number missing"},
        {" 1", 0, "number missing"},
        {"-5", 0, "unsigned number expected"},
        {"99999999999", 0, "number too large"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.message) {
            EXPECT_THROW_MSG(StringParser::string2Unsigned(c.text), ParseException, c.message);
        } else {
            EXPECT_EQ(c.value, StringParser::string2Unsigned(c.text));
        }
    }
}
