// Tests of SmtpTlsProbe: the reply parser, and probes of real TLS and SMTP servers on loopback.
#include "net/SmtpTlsProbe.h"

#include <string>

#include "TestSupport.h"
#include "TlsTestServers.h"
#include "crypto/CryptoTestSupport.h"
#include "crypto/OpenSSL.h"

namespace {

// Two certificates with their keys, made once for the suite, each in a file.
class SmtpTlsProbeTest : public ::testing::Test {
protected:
    // GoogleTest calls this once before the first test of the suite, so the tests share both
    // certificates and must not change them. Index 0 is issued for mail.example.com, the name that
    // probeAt() sets, and index 1 for another name with a key of its own.
    static void SetUpTestSuite() {
        OpenSSL::initialize();
        gDir = new ScratchDir();
        for (int i = 0; i < 2; ++i) {
            // aiosmtpd's TLS takes the host's default security level.
            std::string const text = makeCertificate(i == 0 ? "/CN=mail.example.com" : "/CN=other.example.com", 2048);
            // The same text goes to the file, which a server process reads by path, and to the
            // parsed certificate, which the tests compare with what the probe received. The two
            // arrays must therefore stay in step index by index.
            gPem[i] = new std::string(gDir->write(i == 0 ? "served.pem" : "other.pem", text));
            gCertificate[i] = new Ptr<X509Certificate>(X509Certificate::readPem(String(text.c_str())));
        }
    }
    // Frees what SetUpTestSuite made. The pointers keep their old values, so nothing may use the
    // accessors below until the set-up has run again, as it does in a repeated run.
    static void TearDownTestSuite() {
        for (int i = 0; i < 2; ++i) {
            delete gPem[i];
            delete gCertificate[i];
        }
        delete gDir;
    }

    // The first dereference reaches the heap-allocated Ptr, the second the certificate it holds.
    // Valid only between SetUpTestSuite and TearDownTestSuite.
    static X509Certificate const& served() { return **gCertificate[0]; }
    static X509Certificate const& other() { return **gCertificate[1]; }
    static std::string const& servedPem() { return *gPem[0]; }

    static ScratchDir* gDir;
    static std::string* gPem[2];
    static Ptr<X509Certificate>* gCertificate[2];
};

ScratchDir* SmtpTlsProbeTest::gDir = nullptr;
// Static storage makes both elements null before the set-up runs.
std::string* SmtpTlsProbeTest::gPem[2];
Ptr<X509Certificate>* SmtpTlsProbeTest::gCertificate[2];

// The probe comes back without TLSA records and with its default deadlines; a test that needs
// either sets them before run().
SmtpTlsProbe probeAt(int port, SmtpTlsProbe::Start start) {
    SmtpTlsProbe probe(IpAddress::localhost(), port);
    probe.setStart(start);
    probe.setServerName("mail.example.com");
    return probe;
}

// Has the form of describe() for an IPv4 address, without brackets, so the IPv6 check in
// RefusedAndSilentPorts spells out its own text.
std::string failurePrefix(int port) { return "TLS probe of 127.0.0.1 port " + std::to_string(port) + " failed: "; }

// The message of the SmtpTlsProbeException that `probe` fails with, "" when
// it does not fail, and whether the server counts as unreachable.
std::string failureOf(SmtpTlsProbe const& probe, bool* unreachable = nullptr) {
    // Only SmtpTlsProbeException is turned into text; an exception of another type leaves this
    // function and fails the test. `unreachable` is written only on a failure, so callers preset
    // it to the value they do not expect.
    try {
        probe.run();
    } catch (SmtpTlsProbeException const& e) {
        if (unreachable) *unreachable = e.isUnreachable();
        return e.what();
    }
    return "";
}

TEST(SmtpReplyTest, ParseReply) {
    struct Case {
        char const* input;
        // The bytes that the reply occupies, line ends included, or 0 while its last line is still
        // incomplete. In the second case 10 + 14 + 15 = 39, and "rest" is left for the next reply.
        int taken;
        int code;
        std::vector<std::string> lines;
    };
    // A hyphen after the code announces another line and a space ends the reply, so "250 a\n251
    // b\n" gives 6 bytes and leaves the 251 line alone. A bare line feed also ends a line, and a
    // code without text gives one empty line.
    Case const cases[] = {
        {"220 mail.example.com ESMTP\r\n", 28, 220, {"mail.example.com ESMTP"}},
        {"250-mail\r\n250-STARTTLS\r\n250 SIZE 1000\r\nrest", 39, 250, {"mail", "STARTTLS", "SIZE 1000"}},
        {"250 a\n251 b\n", 6, 250, {"a"}},
        {"220\r\n", 5, 220, {""}},
        {"220-", 0, 0, {}},
        {"220-first\r\n220 sec", 0, 0, {}},
        {"", 0, 0, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.input);
        SmtpReply reply;
        EXPECT_EQ(c.taken, SmtpTlsProbe::parseReply(c.input, reply));
        // An incomplete reply promises nothing about the contents of `reply`, so they are not
        // compared.
        if (c.taken == 0) continue;
        EXPECT_EQ(c.code, reply.code);
        // An assertion that ends the test, because the loop below indexes reply.lines by the
        // expected count.
        ASSERT_EQ(c.lines.size(), reply.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_EQ(c.lines[i], str(reply.lines[i]));
    }
}

TEST(SmtpReplyTest, MalformedReplyLines) {
    struct Case {
        char const* input;
        // The line that the exception quotes, without its line end. It is the offending one and
        // not always the first: in "250-a\r\n251 b\r\n" the second line is at fault, since its
        // code differs from that of the line it continues.
        char const* line;
    };
    Case const cases[] = {
        {"hello\r\n", "hello"},          {"25\r\n", "25"}, {"250x\r\n", "250x"}, {"650 a\r\n", "650 a"},
        {"250-a\r\n251 b\r\n", "251 b"}, {"\r\n", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.input);
        SmtpReply reply;
        EXPECT_THROW_MSG(SmtpTlsProbe::parseReply(c.input, reply), ParseException,
                         std::string("malformed reply line \"") + c.line + "\"");
    }
}

TEST(SmtpReplyTest, OffersStartTls) {
    struct Case {
        char const* reply;
        bool offers;
    };
    // The keyword counts in either case but only as a whole word, hence the false for STARTTLSX.
    // The first line of an EHLO reply carries the server's greeting and not a feature, so a lone
    // "250 STARTTLS" offers nothing.
    Case const cases[] = {
        {"250-mail\r\n250-PIPELINING\r\n250 STARTTLS\r\n", true},
        {"250-mail\r\n250-starttls\r\n250 8BITMIME\r\n", true},
        {"250-mail\r\n250 STARTTLSX\r\n", false},
        {"250 STARTTLS\r\n", false},
        {"250-mail\r\n250 SIZE 10\r\n", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reply);
        SmtpReply reply;
        ASSERT_GT(SmtpTlsProbe::parseReply(c.reply, reply), 0);
        EXPECT_EQ(c.offers, SmtpTlsProbe::offersStartTls(reply));
    }
}

// The IPv6 address is put in brackets, which keeps its colons apart from the port. The same text
// appears in the failure messages checked below.
TEST(SmtpTlsProbeDescribeTest, Describe) {
    EXPECT_EQ("192.0.2.1 port 25", str(SmtpTlsProbe(IpAddress("192.0.2.1"), 25).describe()));
    EXPECT_EQ("[2001:db8::1] port 465", str(SmtpTlsProbe(IpAddress("2001:db8::1"), 465).describe()));
}

// What the library's DANE verification finds for the records handed to it,
// against a server that speaks TLS at once with the first certificate.
TEST_F(SmtpTlsProbeTest, DaneVerificationOfTheServedCertificate) {
    SKIP_WITHOUT_OPENSSL_COMMAND();
    int const port = freeTcpPort();
    ServerProcess server;
    // One server process takes the connections of all the cases in turn; only the probe is made
    // anew, so that no records carry over.
    ASSERT_TRUE(startTlsServer(server, port, servedPem()));
    TlsaRecord const matching = TlsaRecord::forCertificate(served());
    TlsaRecord const another = TlsaRecord::forCertificate(other());
    struct Case {
        char const* name;
        std::vector<TlsaRecord> records;
        bool verified;
        // An index into the records in the order they were added, unusable ones included, or -1
        // for no match. With the short digest first and the matching record second, `matched` is 1
        // and `unusable` is {0}.
        int matched;
        std::vector<int> unusable;
    };
    // The PKIX-EE case reuses the data of the matching record, so only its usage can be the reason
    // for rejecting it. The short digest is the 32-byte SHA-256 value cut to 31 bytes.
    Case const cases[] = {
        {"the matching 3 1 1 record", {matching}, true, 0, {}},
        {"a record of another key", {another}, false, -1, {}},
        {"a rollover: the new key's record first", {another, matching}, true, 1, {}},
        {"the whole certificate, 3 0 0", {TlsaRecord(3, 0, 0, served().getDer())}, true, 0, {}},
        {"PKIX-EE, unusable for SMTP", {TlsaRecord(1, 1, 1, matching.getData())}, false, -1, {0}},
        {"a digest one byte short", {TlsaRecord(3, 1, 1, matching.getData().substring(0, 31)), matching}, true, 1, {0}},
        {"no record", {}, false, -1, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        SmtpTlsProbe probe = probeAt(port, SmtpTlsProbe::Start::Immediate);
        for (TlsaRecord const& record : c.records)
            probe.addRecord(record);
        // A failed verification is a result and not an exception: the certificate is still
        // returned, and `failure` says why it was not accepted.
        SmtpTlsProbe::Result const result = probe.run();
        ASSERT_NE(nullptr, result.certificate.get());
        EXPECT_TRUE(result.certificate->sameAs(served()));
        EXPECT_EQ(c.verified, result.verified) << str(result.failure);
        EXPECT_EQ(c.matched, result.matched);
        // Depth 0 is the server's own certificate, the one that the usage 3 records here describe.
        EXPECT_EQ(c.verified ? 0 : -1, result.matchDepth);
        EXPECT_EQ(c.unusable, result.unusable);
        EXPECT_EQ(c.verified, result.failure.length == 0) << str(result.failure);
        EXPECT_NE(0, result.protocol.length);
    }
}

// SMTP up to STARTTLS with aiosmtpd: the certificate comes from after the
// server's 220, and one of another key fails the record.
TEST_F(SmtpTlsProbeTest, StartTlsWithAnSmtpServer) {
    struct Case {
        char const* name;
        // Selects both the file to serve and the certificate expected back. The record is always
        // made for certificate 0, so serving index 1 must fail verification.
        int servedIndex;
        bool verified;
    };
    Case const cases[] = {
        {"the certificate of the record", 0, true},
        {"another certificate", 1, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case serves a different certificate, so each needs a server, and a port, of its
        // own.
        int const port = freeTcpPort();
        ServerProcess server;
        ASSERT_TRUE(startAiosmtpd(server, port, *gPem[c.servedIndex]));
        SmtpTlsProbe probe = probeAt(port, SmtpTlsProbe::Start::StartTls);
        probe.setHeloName("client.example.com");
        probe.addRecord(TlsaRecord::forCertificate(served()));
        SmtpTlsProbe::Result const result = probe.run();
        ASSERT_NE(nullptr, result.certificate.get());
        EXPECT_TRUE(result.certificate->sameAs(**gCertificate[c.servedIndex]));
        EXPECT_EQ(c.verified, result.verified) << str(result.failure);
        EXPECT_EQ(c.verified ? 0 : -1, result.matched);
    }
}

// Each way the dialogue can stop before a certificate, in its own words.
TEST_F(SmtpTlsProbeTest, ScriptedServerFailures) {
    std::string const features = "250-mail.example.com\r\n250-PIPELINING\r\n250 STARTTLS\r\n";
    struct Case {
        char const* name;
        // In the order of the dialogue: the greeting, the answer to EHLO, the answer to STARTTLS.
        // A shorter list stops at an earlier step.
        std::vector<std::string> replies;
        std::string reason;
        // True only for the two cases where the connection closes; a server that answers with a
        // refusal or with nonsense has been reached.
        bool unreachable;
    };
    // Bytes that follow the 220 in the clear must not pass for part of the TLS session, so the
    // probe fails instead of dropping them. The escape byte 0x1B is expected as the text \x1B, so
    // a reply cannot send control sequences to the terminal that shows the message.
    Case const cases[] = {
        {"greeting refused", {"554 no service here\r\n"}, "the greeting is not 220: \"554 no service here\"", false},
        {"EHLO refused", {"220 hi\r\n", "502 no EHLO\r\n"}, "EHLO refused: \"502 no EHLO\"", false},
        {"no STARTTLS", {"220 hi\r\n", "250-mail\r\n250 SIZE 100\r\n"}, "the server does not offer STARTTLS", false},
        {"STARTTLS refused",
         {"220 hi\r\n", features, "454 TLS not available\r\n"},
         "STARTTLS refused: \"454 TLS not available\"",
         false},
        {"bytes after the 220",
         {"220 hi\r\n", features, "220 go ahead\r\n250 injected\r\n"},
         "the server sent more after its reply to STARTTLS",
         false},
        {"closed after a multi-line greeting",
         {"220-hi\r\n220 there\r\n", features, "220 go ahead\r\n"},
         "the server closed the connection in the TLS handshake",
         true},
        {"closed before the greeting ends",
         {"220-hi\r\n"},
         "the server closed the connection while waiting for the greeting",
         true},
        {"a malformed reply", {"220 hi\r\n", "hello\r\n"}, "malformed reply line \"hello\"", false},
        {"control bytes in a reply", {"554 a\x1b[2Jb\r\n"}, "the greeting is not 220: \"554 a\\x1B[2Jb\"", false},
    };
    ScratchDir dir;
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        int const port = freeTcpPort();
        ServerProcess server;
        ASSERT_TRUE(startScriptedSmtp(server, dir.path(), port, c.replies));
        // Starts as the opposite of the expected value, so the check below fails if failureOf()
        // never sets it.
        bool unreachable = !c.unreachable;
        EXPECT_EQ(failurePrefix(port) + c.reason,
                  failureOf(probeAt(port, SmtpTlsProbe::Start::StartTls), &unreachable));
        EXPECT_EQ(c.unreachable, unreachable);
    }
    // Plain SMTP where TLS was expected at once: the library's reason.
    int const port = freeTcpPort();
    ServerProcess server;
    ASSERT_TRUE(startScriptedSmtp(server, dir.path(), port, {"220 hi\r\n", features}));
    std::string const failure = failureOf(probeAt(port, SmtpTlsProbe::Start::Immediate));
    std::string const prefix = failurePrefix(port) + "the TLS handshake failed: ";
    // The rest of the message is the library's own wording, so only the prefix is compared, and
    // the next check asks that some reason follows it. An empty string, for a probe that did not
    // fail, does not pass here.
    EXPECT_EQ(0u, failure.find(prefix)) << failure;
    EXPECT_GT(failure.size(), prefix.size()) << failure;
}

// A port nobody listens on, and one whose listener never says a word,
// within short deadlines.
TEST_F(SmtpTlsProbeTest, RefusedAndSilentPorts) {
    int const closedPort = freeTcpPort();
    bool unreachable = false;
    EXPECT_EQ(failurePrefix(closedPort) + "connection refused",
              failureOf(probeAt(closedPort, SmtpTlsProbe::Start::StartTls), &unreachable));
    EXPECT_TRUE(unreachable);
    // The same over IPv6.
    SmtpTlsProbe overIpv6(IpAddress("::1"), closedPort);
    // No start mode is set, as a refused connection ends the probe before TLS or SMTP begins.
    EXPECT_EQ("TLS probe of [::1] port " + std::to_string(closedPort) + " failed: connection refused",
              failureOf(overIpv6));

    SilentListener silent;
    ASSERT_NE(0, silent.port());
    int const silentPort = silent.port();
    struct Case {
        SmtpTlsProbe::Start start;
        char const* reason;
    };
    Case const cases[] = {
        {SmtpTlsProbe::Start::StartTls, "timed out waiting for the greeting"},
        {SmtpTlsProbe::Start::Immediate, "timed out in the TLS handshake"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.reason);
        SmtpTlsProbe probe = probeAt(silentPort, c.start);
        // Keeps the wait short, since the listener never answers and each case runs until a
        // deadline passes.
        probe.setDeadlines(200, 1000);
        // The refused connection above left this true, so without the reset the check below could
        // pass on the old value.
        unreachable = false;
        EXPECT_EQ(failurePrefix(silentPort) + c.reason, failureOf(probe, &unreachable));
        EXPECT_TRUE(unreachable);
    }
}

} // namespace
