// Tests of checktlsa's wiring: the lookups and probes run, the report printed, the --connect target read.
#include "tool/CheckTlsa.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "TlsaTestSupport.h"
#include "crypto/CryptoTestSupport.h"
#include "crypto/X509CertificateGenerator.h"
#include "io/OutputStream.h"
#include "net/TlsTestServers.h"

namespace {

// Adds nothing to its base; it gives these tests a suite name of their own.
class CheckTlsaTest : public TlsaCertificatesTest {};

// A resolver whose answers the test sets.
class FakeResolver : public TlsaResolver {
public:
    TlsaLookupResult lookupTlsa(CString const& owner) override {
        // The answer does not depend on the owner, so a lookup of the wrong name shows up in
        // `asked` alone.
        asked.push_back(str(owner));
        return answer;
    }
    std::vector<IpAddress> lookupAddresses(CString const& host, String& failure) override {
        asked.push_back(str(host));
        // Set on each call, also when there are addresses, so text from an earlier call does not
        // linger in the caller's string.
        failure = addressFailure;
        return addresses;
    }

    TlsaLookupResult answer;
    std::vector<IpAddress> addresses;
    String addressFailure;
    // Both kinds of lookup go into one list, so a test can check their order as well as their
    // names.
    std::vector<std::string> asked;
};

class StringOutputStream : public OutputStream {
public:
    // Keeps the text exactly as it was passed, so the tests see the line ends and any escaping
    // done by the caller.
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
    // The server listens here while the records belong to port 465, so the test also shows that
    // the probe goes to connectPort and not to port.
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
    // Set explicitly, as the expected report has no problem about missing or failed DNSSEC
    // validation.
    resolver.answer.verdict = DnssecResolver::Secure;
    TlsaRecord const good = TlsaRecord::forCertificate(*request.certificate);
    // The record of the other key comes first, so the check must look past a mismatch to find the
    // one that matches.
    resolver.answer.rdata = {rdataOf(TlsaRecord::forCertificate(other())), rdataOf(good)};
    resolver.addresses = {IpAddress::localhost()};
    TlsaReport const report = runTlsaCheck(request, resolver);
    std::string const at = "127.0.0.1 port " + std::to_string(port);
    // The records are asked for by owner, with its final dot, and then the addresses by host.
    // Comparing the whole list also rules out a repeated or extra lookup.
    EXPECT_EQ((std::vector<std::string>{"_465._tcp.mail.example.com.", "mail.example.com"}), resolver.asked);
    EXPECT_EQ((std::vector<std::string>{
                  "TLSA record at _465._tcp.mail.example.com. matches the certificate in c.pem: " + str(good.toText()),
                  at + " passes DANE verification with TLSA record " + str(good.toText()) + " (TLSv1.3)",
                  at + " serves the certificate in c.pem"}),
              strings(report.findings()));
    // The record that does not match is no problem as long as another one does.
    EXPECT_EQ(std::vector<std::string>{}, strings(report.problems()));

    // The TLSA answer stays as it was and still matches, so the missing address is the one problem
    // left.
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
    // Read again from its DER form, which gives the request a certificate object of its own with
    // the same key as mine().
    request.certificate = X509Certificate::readDer(mine().getDer());
    TlsaReport report;
    report.finding("a finding");
    // The worse status is on the first problem on purpose: the exception carries the message of
    // the last problem but the worst status of all. The escape character must come out as the four
    // characters \x1B, so that it cannot act on a terminal.
    report.problem("first \x1b problem", ExitLookupFailed);
    report.problem("last problem", ExitFailure);
    report.showRecordToPublish = true;
    // The problems go to a file descriptor and not to an OutputStream, so a pipe collects them.
    // The one short line fits in its buffer, and the write does not have to wait for a reader.
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    StringOutputStream out;
    EXPECT_THROW_MSG(printTlsaReport(out, fds[1], report, request), ExitStatusException, "last problem");
    close(fds[1]);
    char buffer[256];
    ssize_t const n = read(fds[0], buffer, sizeof buffer);
    close(fds[0]);
    // read returns -1 on failure, which would turn into a huge length if it were converted
    // unchecked.
    EXPECT_EQ("first \\x1B problem\n", std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0));
    EXPECT_EQ("a finding\nRecord to publish: _25._tcp.mail.example.com. IN TLSA " +
                  str(TlsaRecord::forCertificate(mine()).toText()) + "\n",
              out.written);
    try {
        printTlsaReport(out, fds[1], report, request);
    } catch (ExitStatusException const& e) {
        // The macro above compares the message, so the status is taken from a caught exception.
        EXPECT_EQ(ExitLookupFailed, e.exitStatus());
    }

    TlsaReport good;
    good.finding("all fine");
    StringOutputStream quiet;
    // Without problems the function returns normally and has nothing for standard error, so -1 can
    // stand in for the descriptor. The request has a certificate, but no record is printed because
    // showRecordToPublish was not set.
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
    // An empty text means no address was given. A target without a port leaves the caller's 25 in
    // place. An IPv6 address has colons of its own, so a port needs brackets: [2001:db8::1]:465
    // gives port 465, while the bare 2001:db8::1 is read as an address alone.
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
        // Set anew for each case, or the 2525 of one target would still be there for the next one
        // without a port.
        int port = 25;
        EXPECT_EQ(c.given, parseConnectTarget(c.text, address, port));
        if (c.given) {
            EXPECT_EQ(c.address, str(address.toString()));
        }
        EXPECT_EQ(c.port, port);
    }
    IpAddress address;
    int port = 25;
    // Three kinds of target are refused: a port out of range, a host name, which is not looked up
    // here, and text after the closing bracket that is not a colon and port.
    EXPECT_THROW_MSG(parseConnectTarget("192.0.2.1:0", address, port), ParseException,
                     "Error in port \"0\": not between 1 and 65535");
    EXPECT_THROW_MSG(parseConnectTarget("mail.example.com", address, port), ParseException,
                     "Error parsing IP address \"mail.example.com\": number missing");
    EXPECT_THROW(parseConnectTarget("[2001:db8::1]x", address, port), ParseException);
}

} // namespace
