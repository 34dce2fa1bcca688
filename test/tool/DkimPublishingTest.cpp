// Tests of the zone-file entry, the web-form value and the record to publish.
#include "tool/DkimPublishing.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

// A made-up public-key PEM whose body is the two lines QUJD and REVG.
char const kPem[] = "-----BEGIN PUBLIC KEY-----\nQUJD\nREVG\n-----END PUBLIC KEY-----\n";

} // namespace

// The entry keeps the Base64 lines apart, each quoted after three tabs, and
// closes the parenthesis on the last one.
TEST(DkimPublishingTest, DnsRecordQuotesEachLine) {
    EXPECT_EQ(str(dnsRecord("s1", kPem)), "s1._domainkey\tIN TXT (\"k=rsa\\; p=\"\n"
                                          "\t\t\t\"QUJD\"\n"
                                          "\t\t\t\"REVG\")\n");
    EXPECT_EQ(str(dnsRecord("s1", "-----BEGIN PUBLIC KEY-----\nQUJD\n-----END PUBLIC KEY-----\n")),
              "s1._domainkey\tIN TXT (\"k=rsa\\; p=\"\n\t\t\t\"QUJD\")\n");
}

// The web form takes one line: no header, trailer or line break of the PEM,
// and a plain ";" where the zone file escapes it.
TEST(DkimPublishingTest, WebFormValueIsOneLine) {
    EXPECT_EQ(str(webFormValue(kPem)), "k=rsa; p=QUJDREVG");
    EXPECT_EQ(str(webFormValue("-----BEGIN PUBLIC KEY-----\r\nQU JD\r\n-----END PUBLIC KEY-----")), "k=rsa; p=QUJD");
}

TEST(DkimPublishingTest, RecordToPublishNamesAndValue) {
    EXPECT_EQ(str(recordToPublish("s1._domainkey.a.b", kPem)), "Record name:  s1._domainkey.a.b\n"
                                                               "Record value: k=rsa; p=QUJDREVG\n");
}

// A TXT string holds at most 255 bytes: the value is cut there, all pieces
// but the last full, and joined they give the value again.
TEST(DkimPublishingTest, TxtStringsCutAt255Bytes) {
    struct Case {
        int length;
        std::vector<int> lengths;
    };
    Case const cases[] = {
        {0, {0}}, {1, {1}}, {255, {255}}, {256, {255, 1}}, {510, {255, 255}}, {600, {255, 255, 90}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.length);
        std::string value;
        for (int i = 0; i < c.length; ++i)
            value += static_cast<char>('A' + i % 26);
        std::vector<String> const strings = txtStrings(StringDsc(value.data(), c.length));
        std::vector<int> lengths;
        std::string joined;
        for (String const& s : strings) {
            lengths.push_back(s.length);
            joined += str(s);
        }
        EXPECT_EQ(c.lengths, lengths);
        EXPECT_EQ(value, joined);
    }
}

// Each string quoted, one space between them, one line; a quote or a
// backslash in the value is escaped without counting against the 255 bytes.
TEST(DkimPublishingTest, QuotedTxtStrings) {
    std::string const long300 = "k=rsa; p=" + std::string(291, 'Q');
    struct Case {
        std::string value;
        std::string quoted;
    };
    Case const cases[] = {
        {"k=rsa; p=QUJD", "\"k=rsa; p=QUJD\""},
        {"", "\"\""},
        {long300, "\"" + long300.substr(0, 255) + "\" \"" + long300.substr(255) + "\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string(254, 'x') + "\"y", "\"" + std::string(254, 'x') + "\\\"\" \"y\""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.quoted, str(quotedTxtStrings(StringDsc(c.value.data(), static_cast<int>(c.value.size())))));
    }
}

// One update line with the absolute name, the TTL, the class and type and
// the strings, then the send that makes nsupdate deliver it.
TEST(DkimPublishingTest, NsupdateCommandsAddThenSend) {
    EXPECT_EQ("update add s1._domainkey.a.b. 3600 IN TXT \"k=rsa; p=QUJD\"\nsend\n",
              str(nsupdateCommands("s1._domainkey.a.b.", 3600, "TXT", quotedTxtStrings("k=rsa; p=QUJD"))));
    std::string const value = "k=rsa; p=" + std::string(300, 'Q');
    EXPECT_EQ("update add x. 1 IN TXT \"" + value.substr(0, 255) + "\" \"" + value.substr(255) + "\"\nsend\n",
              str(nsupdateCommands("x.", 1, "TXT",
                                   quotedTxtStrings(StringDsc(value.data(), static_cast<int>(value.size()))))));
}
