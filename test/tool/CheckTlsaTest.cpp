// Tests of checktlsa's rules: the lookup's verdicts, the records against the certificate, the probe's outcome.
#include "tool/CheckTlsa.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "crypto/CryptoTestSupport.h"
#include "crypto/OpenSSL.h"
#include "crypto/X509CertificateGenerator.h"
#include "io/OutputStream.h"
#include "net/TlsTestServers.h"

namespace {

Ptr<X509Certificate> newCertificate(char const* subject) {
    X509CertificateGenerator generator;
    generator.setSubject(subject);
    return X509Certificate::readPem(generator.generateCertificate());
}

// The wire form of `record`.
String rdataOf(TlsaRecord const& record) {
    String bytes;
    bytes.append(static_cast<char>(record.getUsage()));
    bytes.append(static_cast<char>(record.getSelector()));
    bytes.append(static_cast<char>(record.getMatchingType()));
    bytes.append(record.getData());
    return bytes;
}

std::vector<std::string> strings(std::vector<String> const& lines) {
    std::vector<std::string> out;
    for (String const& line : lines)
        out.push_back(str(line));
    return out;
}

class CheckTlsaTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        OpenSSL::initialize();
        gMine = new Ptr<X509Certificate>(newCertificate("/CN=mail.example.com"));
        gOther = new Ptr<X509Certificate>(newCertificate("/CN=old.example.com"));
    }
    static void TearDownTestSuite() {
        delete gMine;
        delete gOther;
    }
    static X509Certificate const& mine() { return **gMine; }
    static X509Certificate const& other() { return **gOther; }

    static Ptr<X509Certificate>* gMine;
    static Ptr<X509Certificate>* gOther;
};

Ptr<X509Certificate>* CheckTlsaTest::gMine = nullptr;
Ptr<X509Certificate>* CheckTlsaTest::gOther = nullptr;

char const kOwner[] = "_25._tcp.mail.example.com.";

TEST_F(CheckTlsaTest, JudgeRecords) {
    TlsaRecord const good = TlsaRecord::forCertificate(mine());
    TlsaRecord const old = TlsaRecord::forCertificate(other());
    TlsaRecord const pkix(1, 1, 1, good.getData());
    std::string const o = kOwner;
    std::string const g = str(good.toText()), b = str(old.toText()), p = str(pkix.toText());
    auto lookup = [](DnssecVerdict verdict, std::vector<TlsaRecord> const& records) {
        TlsaLookupResult result;
        result.verdict = verdict;
        for (TlsaRecord const& r : records)
            result.rdata.push_back(rdataOf(r));
        return result;
    };
    TlsaLookupResult failed;
    failed.failed = true;
    failed.reason = "DNS lookup of _25._tcp.mail.example.com. through 127.0.0.1 port 53 failed: no answer";
    TlsaLookupResult bogus = lookup(DnssecVerdict::Bogus, {good});
    bogus.reason = "signature expired";
    TlsaLookupResult missing = lookup(DnssecVerdict::Secure, {});
    missing.exists = false;
    TlsaLookupResult malformed = lookup(DnssecVerdict::Secure, {good});
    malformed.rdata.push_back(String("\x03\x01"));
    auto const S = DnssecVerdict::Secure;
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
         lookup(DnssecVerdict::Insecure, {good}),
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
         lookup(DnssecVerdict::NotChecked, {good}),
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

TEST_F(CheckTlsaTest, JudgeServedCertificate) {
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

TEST_F(CheckTlsaTest, JudgeProbeFailureAndWorstStatus) {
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

// A resolver whose answers the test sets.
class FakeResolver : public TlsaResolver {
public:
    TlsaLookupResult lookupTlsa(CString const& owner) override {
        asked.push_back(str(owner));
        return answer;
    }
    std::vector<IpAddress> lookupAddresses(CString const& host, String& failure) override {
        asked.push_back(str(host));
        failure = addressFailure;
        return addresses;
    }

    TlsaLookupResult answer;
    std::vector<IpAddress> addresses;
    String addressFailure;
    std::vector<std::string> asked;
};

class StringOutputStream : public OutputStream {
public:
    void write(StringDsc const& text) override { written += str(text); }
    void flush() override {}
    std::string written;
};

// The records go to the probe of each address the resolver gives: a
// rollover's new record matches, the old one is kept. A host without
// addresses is a failed lookup.
TEST_F(CheckTlsaTest, RunConnectsToTheHostsAddresses) {
    SKIP_WITHOUT_OPENSSL_COMMAND();
    ScratchDir dir;
    X509CertificateGenerator generator;
    generator.setSubject("/CN=mail.example.com");
    // The TLS library refuses a 1024-bit key as too weak.
    generator.setKeyBits(2048);
    String const text = generator.generateCertificate();
    std::string const pem = dir.write("served.pem", str(text));
    int const port = freeTcpPort();
    ServerProcess server;
    ASSERT_TRUE(startTlsServer(server, port, pem));

    TlsaCheckRequest request;
    request.host = "mail.example.com";
    request.owner = "_465._tcp.mail.example.com.";
    request.port = 465;
    request.certificate = X509Certificate::readPem(text);
    request.source = "c.pem";
    request.connect = true;
    request.connectPort = port;
    FakeResolver resolver;
    resolver.answer.verdict = DnssecVerdict::Secure;
    TlsaRecord const good = TlsaRecord::forCertificate(*request.certificate);
    resolver.answer.rdata = {rdataOf(TlsaRecord::forCertificate(other())), rdataOf(good)};
    resolver.addresses = {IpAddress::localhost()};
    TlsaReport const report = runTlsaCheck(request, resolver);
    std::string const at = "127.0.0.1 port " + std::to_string(port);
    EXPECT_EQ((std::vector<std::string>{"_465._tcp.mail.example.com.", "mail.example.com"}), resolver.asked);
    EXPECT_EQ((std::vector<std::string>{
                  "TLSA record at _465._tcp.mail.example.com. matches the certificate in c.pem: " + str(good.toText()),
                  at + " passes DANE verification with TLSA record " + str(good.toText()) + " (TLSv1.3)",
                  at + " serves the certificate in c.pem"}),
              strings(report.findings()));
    EXPECT_EQ(std::vector<std::string>{}, strings(report.problems()));

    resolver.addresses.clear();
    resolver.addressFailure = "no such name";
    TlsaReport const noAddress = runTlsaCheck(request, resolver);
    EXPECT_EQ(std::vector<std::string>{"Lookup of the addresses of mail.example.com failed: no such name"},
              strings(noAddress.problems()));
    EXPECT_EQ(ExitLookupFailed, noAddress.status());
}

// Findings and the record to publish on standard output, every problem but
// the last on standard error, the last one thrown with the worst status.
TEST_F(CheckTlsaTest, PrintReport) {
    TlsaCheckRequest request;
    request.owner = "_25._tcp.mail.example.com.";
    request.certificate = X509Certificate::readDer(mine().getDer());
    TlsaReport report;
    report.finding("a finding");
    report.problem("first \x1b problem", ExitLookupFailed);
    report.problem("last problem", ExitFailure);
    report.showRecordToPublish = true;
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    StringOutputStream out;
    EXPECT_THROW_MSG(printTlsaReport(out, fds[1], report, request), ExitStatusException, "last problem");
    close(fds[1]);
    char buffer[256];
    ssize_t const n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    EXPECT_EQ("first \\x1B problem\n", std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
    EXPECT_EQ("a finding\nRecord to publish: _25._tcp.mail.example.com. IN TLSA " +
                  str(TlsaRecord::forCertificate(mine()).toText()) + "\n",
              out.written);
    try {
        printTlsaReport(out, fds[1], report, request);
    } catch (ExitStatusException const& e) {
        EXPECT_EQ(ExitLookupFailed, e.exitStatus());
    }

    TlsaReport good;
    good.finding("all fine");
    StringOutputStream quiet;
    printTlsaReport(quiet, -1, good, request);
    EXPECT_EQ("all fine\n", quiet.written);
}

TEST(CheckTlsaConnectTest, ParseConnectTarget) {
    struct Case {
        char const* text;
        bool given;
        char const* address;
        int port;
    };
    Case const cases[] = {
        {"", false, "", 25},
        {"192.0.2.1", true, "192.0.2.1", 25},
        {"192.0.2.1:2525", true, "192.0.2.1", 2525},
        {"2001:db8::1", true, "2001:db8::1", 25},
        {"[2001:db8::1]", true, "2001:db8::1", 25},
        {"[2001:db8::1]:465", true, "2001:db8::1", 465},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        IpAddress address;
        int port = 25;
        EXPECT_EQ(c.given, parseConnectTarget(c.text, address, port));
        if (c.given) {
            EXPECT_EQ(c.address, str(address.toString()));
        }
        EXPECT_EQ(c.port, port);
    }
    IpAddress address;
    int port = 25;
    EXPECT_THROW_MSG(parseConnectTarget("192.0.2.1:0", address, port), ParseException,
                     "Error in port \"0\": not between 1 and 65535");
    EXPECT_THROW_MSG(parseConnectTarget("mail.example.com", address, port), ParseException,
                     "Error parsing IP address \"mail.example.com\": number missing");
    EXPECT_THROW(parseConnectTarget("[2001:db8::1]x", address, port), ParseException);
}

} // namespace
