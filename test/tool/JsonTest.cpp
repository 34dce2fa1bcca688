// Tests of the one-line JSON text of the tool's outputs.
#include "tool/Json.h"

#include <nlohmann/json.hpp>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

// Outside text cannot break the line or the JSON: control characters are
// escaped, other non-ASCII characters become \u escapes, and bytes that are
// no UTF-8 become U+FFFD; the text stays one line ending in a line feed.
TEST(JsonTest, StringsAreEscapedOntoOneLine) {
    struct Case {
        std::string text;
        std::string line;
    };
    Case const cases[] = {
        {"k=rsa; p=QUJD", "\"k=rsa; p=QUJD\"\n"},
        {"", "\"\"\n"},
        {"a\nb\r\tc", "\"a\\nb\\r\\tc\"\n"},
        {"\x1b[0m\x7f", "\"\\u001b[0m\\u007f\"\n"},
        {"quote \" and \\", "\"quote \\\" and \\\\\"\n"},
        {"caf\xc3\xa9 \xe2\x82\xac", "\"caf\\u00e9 \\u20ac\"\n"},
        {"\xff\xc3", "\"\\ufffd\\ufffd\"\n"},
        {std::string("nul\0byte", 8), "\"nul\\u0000byte\"\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.line, str(jsonLine(jsonString(StringDsc(c.text.data(), static_cast<int>(c.text.size()))))));
    }
}

// Members come out in the order they were set, compact, and the line parses
// back to the same value.
TEST(JsonTest, ObjectsKeepTheirOrder) {
    JsonValue value;
    value["name"] = jsonString("s1._domainkey.a.b.");
    value["ttl"] = 3600;
    value["strings"] = JsonValue::array({jsonString("a"), jsonString("b")});
    value["ok"] = true;
    std::string const line = str(jsonLine(value));
    EXPECT_EQ("{\"name\":\"s1._domainkey.a.b.\",\"ttl\":3600,\"strings\":[\"a\",\"b\"],\"ok\":true}\n", line);
    EXPECT_EQ(value, JsonValue::parse(line));
}
