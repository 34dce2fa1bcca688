// Tests of the DNSSEC status a validated answer gives checkdk's record.
#include "tool/DnssecCheck.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

// Each verdict of the validator, and a failed lookup that is no verdict.
TEST(DnssecCheckTest, StatusOfAnAnswer) {
    struct Case {
        DnssecResolver::Security security;
        int rcode;
        char const* reason;
        char const* words;
    };
    Case const cases[] = {
        {DnssecResolver::Secure, 0, "", "DNSSEC: secure"},
        {DnssecResolver::Secure, 3, "", "DNSSEC: secure"},
        {DnssecResolver::Insecure, 0, "", "DNSSEC: not signed"},
        {DnssecResolver::Bogus, 2, "signature expired", "DNSSEC: bogus (signature expired)"},
        {DnssecResolver::NotChecked, 0, "stripped", "DNSSEC: not checked (stripped)"},
        {DnssecResolver::Insecure, 2, "", "DNSSEC: not checked (the resolver's answer: server failure)"},
        {DnssecResolver::Secure, 5, "", "DNSSEC: not checked (the resolver's answer: query refused)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.words);
        DnssecResolver::Answer answer;
        answer.security = c.security;
        answer.rcode = c.rcode;
        answer.reason = c.reason;
        EXPECT_EQ(c.words, str(dnssecStatusOf(answer).words()));
    }
}
