// Tests of the DNSSEC status a validated answer gives checkdk's record, and of the check's set-up faults.
#include "tool/DnssecCheck.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "net/SilentDnsServer.h"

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

// A fault of the trust anchor file named on the command line is the user's
// (anchorProblem), told apart by its type from any other failure of the
// resolver's set-up, which leaves the status not checked with its reason.
// Neither sends a query.
TEST(DnssecCheckTest, TrustAnchorFaultIsTheCommandLines) {
    std::string const empty = ::testing::TempDir() + "dnssec-check-empty.ds";
    std::ofstream(empty).close();
    struct Case {
        char const* forwarder;
        std::string anchorProblem;
        char const* reason;
    };
    Case const cases[] = {
        {"192.0.2.1", "Error reading trust anchor file " + empty + ": no DS or DNSKEY record", ""},
        {"192.0.2.1:x", "", "Error in port \"x\": number missing"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.forwarder);
        Ptr<DnssecCheck> check = new DnssecCheck(c.forwarder, StringDsc(empty.c_str()), "s1._domainkey.a.b");
        check->start();
        check->join();
        EXPECT_EQ(c.anchorProblem, str(check->anchorProblem()));
        EXPECT_EQ(c.reason, str(check->status().reason));
    }
    std::remove(empty.c_str());
}

// A check still waiting for its resolver is stopped at once, its status
// then not checked with the interruption as the reason; a check with its
// verdict is stopped by joining it.
TEST(DnssecCheckTest, StopEndsTheWait) {
    UnreadUdpSocket const silent;
    ASSERT_NE("", silent.port());
    std::string const forwarder = "[::1]:" + silent.port();
    Ptr<DnssecCheck> check = new DnssecCheck(forwarder.c_str(), "", "s1._domainkey.a.b");
    check->start();
    auto const start = std::chrono::steady_clock::now();
    check->stop();
    auto const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0) << "stop() waited for the resolver (5 s)";
    EXPECT_EQ(DnssecResolver::NotChecked, check->status().state);
    EXPECT_EQ("DNS lookup of s1._domainkey.a.b through [::1] port " + silent.port() + " failed: interrupted",
              str(check->status().reason));

    Ptr<DnssecCheck> refused = new DnssecCheck("192.0.2.1:x", "", "s1._domainkey.a.b");
    refused->start();
    refused->awaitVerdict();
    EXPECT_EQ("Error in port \"x\": number missing", str(refused->status().reason));
    refused->stop();
    EXPECT_FALSE(refused->isRunning());
}
