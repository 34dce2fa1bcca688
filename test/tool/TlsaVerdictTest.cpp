// Tests of checktlsa's rules: the lookup's verdicts, the records against the certificate, the probe's outcome.
#include "tool/TlsaVerdict.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TlsaTestSupport.h"

namespace {

class TlsaVerdictTest : public TlsaCertificatesTest {};

TEST_F(TlsaVerdictTest, JudgeRecords) {
    TlsaRecord const good = TlsaRecord::forCertificate(mine());
    TlsaRecord const old = TlsaRecord::forCertificate(other());
    TlsaRecord const pkix(1, 1, 1, good.getData());
    std::string const o = kOwner;
    std::string const g = str(good.toText()), b = str(old.toText()), p = str(pkix.toText());
    auto lookup = [](DnssecResolver::Security verdict, std::vector<TlsaRecord> const& records) {
        TlsaLookupResult result;
        result.verdict = verdict;
        for (TlsaRecord const& r : records)
            result.rdata.push_back(rdataOf(r));
        return result;
    };
    TlsaLookupResult failed;
    failed.failed = true;
    failed.reason = "DNS lookup of _25._tcp.mail.example.com. through 127.0.0.1 port 53 failed: no answer";
    TlsaLookupResult bogus = lookup(DnssecResolver::Bogus, {good});
    bogus.reason = "signature expired";
    TlsaLookupResult missing = lookup(DnssecResolver::Secure, {});
    missing.exists = false;
    TlsaLookupResult malformed = lookup(DnssecResolver::Secure, {good});
    malformed.rdata.push_back(String("\x03\x01"));
    auto const S = DnssecResolver::Secure;
    struct Case {
        char const* name;
        TlsaLookupResult lookup;
        std::vector<std::string> findings;
        std::vector<std::string> problems;
        ExitStatus status;
        bool showRecord;
        size_t usable;
    };
    Case const cases[] = {
        {"the matching record",
         lookup(S, {good}),
         {"TLSA record at " + o + " matches the certificate in c.pem: " + g},
         {},
         ExitSuccess,
         false,
         1},
        {"a rollover, the new key first",
         lookup(S, {old, good}),
         {"TLSA record at " + o + " matches the certificate in c.pem: " + g},
         {},
         ExitSuccess,
         false,
         2},
        {"another key",
         lookup(S, {old}),
         {},
         {"The TLSA record at " + o + " does not match the certificate in c.pem: " + b},
         ExitFailure,
         true,
         1},
        {"two other keys",
         lookup(S, {old, old}),
         {},
         {"None of the 2 TLSA records at " + o + " matches the certificate in c.pem"},
         ExitFailure,
         true,
         2},
        {"not signed",
         lookup(DnssecResolver::Insecure, {good}),
         {"TLSA record at " + o + " matches the certificate in c.pem: " + g},
         {"TLSA records at " + o + " are not signed: DANE needs a DNSSEC-signed zone"},
         ExitFailure,
         false,
         1},
        {"bogus",
         bogus,
         {},
         {"TLSA records at " + o + " fail DNSSEC validation: signature expired"},
         ExitLookupFailed,
         false,
         0},
        {"not checked",
         lookup(DnssecResolver::NotChecked, {good}),
         {"TLSA record at " + o + " matches the certificate in c.pem: " + g},
         {"The resolver gives no DNSSEC data: the TLSA records at " + o + " cannot be validated"},
         ExitLookupFailed,
         false,
         1},
        {"lookup failed",
         failed,
         {},
         {"DNS lookup of " + o + " through 127.0.0.1 port 53 failed: no answer"},
         ExitLookupFailed,
         false,
         0},
        {"no such name", missing, {}, {"No TLSA record at " + o + ": no such name"}, ExitFailure, true, 0},
        {"no TLSA record",
         lookup(S, {}),
         {},
         {"No TLSA record at " + o + ": the name has no TLSA record"},
         ExitFailure,
         true,
         0},
        {"only a PKIX record",
         lookup(S, {pkix}),
         {},
         {"TLSA record at " + o + " is unusable: " + p + ": usage 1 (PKIX-EE) is not used for SMTP"},
         ExitFailure,
         true,
         0},
        {"a PKIX record beside the match",
         lookup(S, {pkix, good}),
         {"Unusable TLSA record at " + o + " ignored: " + p + ": usage 1 (PKIX-EE) is not used for SMTP",
          "TLSA record at " + o + " matches the certificate in c.pem: " + g},
         {},
         ExitSuccess,
         false,
         1},
        {"a malformed record beside the match",
         malformed,
         {"Unusable TLSA record at " + o +
              " ignored: (malformed): TLSA record of 2 bytes: shorter than its three fields",
          "TLSA record at " + o + " matches the certificate in c.pem: " + g},
         {},
         ExitSuccess,
         false,
         1},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TlsaReport report;
        std::vector<TlsaRecord> const usable = judgeTlsaRecords(report, kOwner, c.lookup, mine(), "c.pem");
        EXPECT_EQ(c.findings, strings(report.findings()));
        EXPECT_EQ(c.problems, strings(report.problems()));
        EXPECT_EQ(c.status, report.status());
        EXPECT_EQ(c.showRecord, report.showRecordToPublish);
        EXPECT_EQ(c.usable, usable.size());
    }
}

TEST_F(TlsaVerdictTest, JudgeServedCertificate) {
    TlsaRecord const good = TlsaRecord::forCertificate(mine());
    TlsaRecord const old = TlsaRecord::forCertificate(other());
    std::vector<TlsaRecord> const records = {old, good};
    std::string const server = "192.0.2.1 port 25";
    auto result = [](X509Certificate const& served, bool verified, int matched, int depth, char const* failure) {
        SmtpTlsProbe::Result r;
        r.certificate = X509Certificate::readDer(served.getDer());
        r.protocol = "TLSv1.3";
        r.verified = verified;
        r.matched = matched;
        r.matchDepth = depth;
        r.failure = failure;
        return r;
    };
    struct Case {
        char const* name;
        SmtpTlsProbe::Result result;
        std::vector<std::string> findings;
        std::vector<std::string> problems;
        ExitStatus status;
    };
    Case const cases[] = {
        {"the file's certificate, verified",
         result(mine(), true, 1, 0, ""),
         {server + " passes DANE verification with TLSA record " + str(good.toText()) + " (TLSv1.3)",
          server + " serves the certificate in c.pem"},
         {},
         ExitSuccess},
        {"the old certificate still served and still published",
         result(other(), true, 0, 0, ""),
         {server + " passes DANE verification with TLSA record " + str(old.toText()) + " (TLSv1.3)"},
         {server + " serves another certificate than the one in c.pem: CN=old.example.com"},
         ExitFailure},
        {"an issuer's record",
         result(mine(), true, 1, 1, ""),
         {server + " passes DANE verification with TLSA record " + str(good.toText()) +
              " for an issuer at depth 1 (TLSv1.3)",
          server + " serves the certificate in c.pem"},
         {},
         ExitSuccess},
        {"no record matches",
         result(other(), false, -1, -1, "No matching DANE TLSA records"),
         {},
         {server + " fails DANE verification against the TLSA records at " + kOwner + ": No matching DANE TLSA records",
          server + " serves another certificate than the one in c.pem: CN=old.example.com"},
         ExitFailure},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        TlsaReport report;
        judgeServedCertificate(report, server.c_str(), kOwner, c.result, records, mine(), "c.pem");
        EXPECT_EQ(c.findings, strings(report.findings()));
        EXPECT_EQ(c.problems, strings(report.problems()));
        EXPECT_EQ(c.status, report.status());
    }
}

TEST_F(TlsaVerdictTest, JudgeProbeFailureAndWorstStatus) {
    TlsaReport report;
    judgeProbeFailure(report, SmtpTlsProbeException("TLS probe of a failed: the server does not offer STARTTLS",
                                                    StatusNoStatusCode, false));
    EXPECT_EQ(ExitFailure, report.status());
    judgeProbeFailure(report,
                      SmtpTlsProbeException("TLS probe of b failed: connection refused", StatusNoStatusCode, true));
    EXPECT_EQ(ExitLookupFailed, report.status());
    report.problem("later, milder", ExitFailure);
    EXPECT_EQ(ExitLookupFailed, report.status());
    EXPECT_EQ((std::vector<std::string>{"TLS probe of a failed: the server does not offer STARTTLS",
                                        "TLS probe of b failed: connection refused", "later, milder"}),
              strings(report.problems()));
}

} // namespace
