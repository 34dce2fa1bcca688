// Tests of the zone-file entry, the web-form value and the record to publish.
#include "tool/DkimPublishing.h"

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
