// Black-box tests of checktlsa against real components in a network namespace of the test's own:
// signed, unsigned and tampered zones served by named, unbound validating from their DS records,
// and aiosmtpd serving certificates over STARTTLS.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "crypto/CryptoTestSupport.h"
#include "crypto/OpenSSL.h"
#include "crypto/X509Certificate.h"
#include "net/DnsRig.h"
#include "net/TlsTestServers.h"

namespace {

// The record data of a certificate's key, as tlsa prints it.
std::string digestOf(std::string const& pem) {
    // A 3 1 1 record holds the SHA-256 digest of the public key alone, so another certificate for
    // the same key would give the same text. The parsed result is used at once, so `pem` must hold
    // a certificate.
    return str(X509Certificate::readPem(String(pem.c_str()))->getPublicKeySha256Hex());
}

// One run of checktlsa through the rig and what it must print and return.
struct RigCase {
    // Put in the failure message by SCOPED_TRACE, since the cases of an array share the same check
    // lines.
    char const* name;
    // The arguments after the tool's name. expectCases puts the resolver and trust anchor flags in
    // front of them unless told not to.
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
};

// One rig for the suite. example.com is signed: mail.example.com has the
// address 127.0.0.6, and the records of ports 25 (the certificate of
// good.pem), 26 (another key), 27 (both: a rollover) and 28 (a PKIX record).
// example.org has the port-25 record unsigned, example.info signed and then
// tampered with. Mail servers: 127.0.0.6:25 serves good.pem, 127.0.0.7:25
// another certificate, 127.0.0.8:25 offers no STARTTLS, 127.0.0.5:25 is
// silent.
class CheckTlsaRigTest : public ScratchDirTest {
protected:
    // Runs once, before the first test. Failures are stored instead of asserted, and SetUp turns
    // them into a skip or a failure of the test at hand. The order matters: the namespace comes
    // first because the servers bind port 25 on loopback addresses, the certificates come next
    // because the zones hold their digests, and the servers follow because they read the files.
    static void SetUpTestSuite() {
        gSkip = new std::string(DnsRig::enterNamespace());
        // The text is the reason for skipping. Returning here leaves the pointers other than gSkip
        // null, which SetUp and TearDownTestSuite must allow for.
        if (!gSkip->empty()) return;
        OpenSSL::initialize();
        // A directory for the whole suite, apart from the scratch directory of a test, because the
        // servers are started once and use its files across tests.
        gFiles = new std::string(makeTempDir());
        gGood = new std::string(writeCertificate("/CN=mail.example.com", *gFiles + "/good.pem"));
        gOld = new std::string(writeCertificate("/CN=old.example.com", *gFiles + "/old.pem"));
        // The accessors compute their digests on the first call, so this must come after gGood and
        // gOld are set. The qualified name is needed because the local variable hides the method.
        std::string const& good = CheckTlsaRigTest::good();
        std::string const& old = CheckTlsaRigTest::old();
        // Names without a final dot are completed with the zone's name, so _25._tcp.mail stands
        // for _25._tcp.mail.example.com. Port 27 has two records at one name, which makes them one
        // answer with both digests.
        DnsRig::Zone com("example.com", "mail IN A 127.0.0.6\n"
                                        "_25._tcp.mail IN TLSA 3 1 1 " +
                                            good +
                                            "\n"
                                            "_26._tcp.mail IN TLSA 3 1 1 " +
                                            old +
                                            "\n"
                                            "_27._tcp.mail IN TLSA 3 1 1 " +
                                            old +
                                            "\n"
                                            "_27._tcp.mail IN TLSA 3 1 1 " +
                                            good +
                                            "\n"
                                            "_28._tcp.mail IN TLSA 1 1 1 " +
                                            good + "\n");
        com.sign = true;
        DnsRig::Zone org("example.org", "_25._tcp.mail IN TLSA 3 1 1 " + good + "\n");
        org.servers = {1};
        DnsRig::Zone info("example.info", "_25._tcp.mail IN TLSA 3 1 1 " + good + "\n");
        info.servers = {1};
        info.sign = true;
        // The matching type changes, so the signature no longer holds.
        info.tamper = {{"TLSA\t3 1 1 ", "TLSA\t3 1 2 "}};
        DnsRig::Options options;
        // BogusAndStrippedAnswers needs this second resolver, at StrippingResolverAddress; the
        // other tests use the validating one.
        options.strippingResolver = true;
        gRig = new DnsRig();
        gStarted = gRig->start({com, org, info}, options);
        gServers = new ServerProcess[3];
        // The && stops at the first server that fails to start, and SetUp then fails the tests.
        // The addresses tell the servers apart, as all of them use port 25.
        gServersUp = startAiosmtpd(gServers[0], 25, *gFiles + "/good.pem", "127.0.0.6") &&
                     startAiosmtpd(gServers[1], 25, *gFiles + "/old.pem", "127.0.0.7") &&
                     startAiosmtpd(gServers[2], 25, "", "127.0.0.8");
        gSilent = new SilentListener("127.0.0.5", 25);
    }
    // Also runs after a skipped set-up, when gSkip alone is set: deleting a null pointer does
    // nothing, and gFiles is tested because it is dereferenced. The server objects go before the
    // directory that holds their certificates.
    static void TearDownTestSuite() {
        delete gSilent;
        delete[] gServers;
        delete gRig;
        if (gFiles) runProgram("/bin/rm", {"-rf", *gFiles});
        delete gFiles;
        delete gGood;
        delete gOld;
        delete gSkip;
    }
    void SetUp() override {
        // Must stay first: after a skipped set-up gRig and gSilent are null, and the lines below
        // dereference them. The macro returns from SetUp, and googletest then leaves out the
        // test's body.
        if (!gSkip->empty()) GTEST_SKIP() << *gSkip;
        // The rig's log goes into the message, since the start itself happened earlier, in
        // SetUpTestSuite.
        ASSERT_TRUE(gStarted) << gRig->log();
        ASSERT_TRUE(gServersUp);
        ASSERT_NE(0, gSilent->port());
        ScratchDirTest::SetUp();
        // Written after the base class has set up the scratch directory. The cases name the file
        // without a directory, and the expected messages repeat that name as it was given.
        writeFile(path("good.pem"), *gGood);
    }

    static std::string makeTempDir() {
        // An array and not a pointer to a literal, because mkdtemp overwrites the six X's in
        // place. It returns a pointer into this same array, which is copied into the returned
        // string before the array goes away.
        char pattern[] = "/tmp/tvlo-tlsa-rig-XXXXXX";
        char* made = mkdtemp(pattern);
        // A failure gives a path that should not exist. The rm -rf at the end accepts a missing
        // path without an error.
        return made ? made : "/nonexistent";
    }
    // A new certificate with a 2048-bit key, as newcert prints it, written
    // to `file`; its text.
    static std::string writeCertificate(char const* subject, std::string const& file) {
        // The servers present these certificates in real handshakes, where the TLS library refuses
        // a 1024-bit key as too weak. The caller keeps the text to compute the digest from it.
        std::string const text = makeCertificate(subject, 2048);
        writeFile(file, text);
        return text;
    }

    // checktlsa with `args`, through the rig's resolver and anchors.
    ProgramResult checktlsa(std::vector<std::string> args, char const* resolver = DnsRig::ResolverAddress) {
        // `args` is a copy, so the caller's list stays as it was. {"--cert=good.pem",
        // "mail.example.com"} becomes checktlsa, --resolver, --trust-anchor, --cert=good.pem,
        // mail.example.com: the test's own arguments come last.
        args.insert(args.begin(),
                    {"checktlsa", std::string("--resolver=") + resolver, "--trust-anchor=" + gRig->trustAnchorFile()});
        return runTool(args);
    }

    // Each case run, its standard output, standard error and status checked;
    // through the rig's resolver and anchors unless `rigResolver` is false
    // (the case's own flags alone).
    template <size_t N> void expectCases(RigCase const (&cases)[N], bool rigResolver = true) {
        // The checks below are EXPECT and not ASSERT, so a failing case does not keep the later
        // ones from running.
        for (RigCase const& c : cases) {
            SCOPED_TRACE(c.name);
            std::vector<std::string> own = c.args;
            // runTool takes the tool's name as the first argument; checktlsa() adds it by itself,
            // so this list serves the other branch.
            own.insert(own.begin(), "checktlsa");
            ProgramResult const r = rigResolver ? checktlsa(c.args) : runTool(own);
            // Both streams are compared whole, so an empty string in a case demands that nothing
            // was printed there.
            EXPECT_EQ(c.out, r.out);
            EXPECT_EQ(c.err, r.err);
            EXPECT_EQ(c.status, r.exitStatus);
        }
    }

    // The record data of good.pem's and old.pem's keys.
    static std::string const& good() {
        // Computed on the first call and kept, so that call must come after SetUpTestSuite has set
        // gGood. The reference stays valid after gGood is deleted.
        static std::string const digest = digestOf(*gGood);
        return digest;
    }
    static std::string const& old() {
        static std::string const digest = digestOf(*gOld);
        return digest;
    }

    // Empty when the rig could be set up, otherwise the message the tests are skipped with.
    static std::string* gSkip;
    static std::string* gFiles;
    // The whole PEM text and not the digest: SetUp writes it to a file for the tool, and good()
    // derives the digest from it.
    static std::string* gGood;
    static std::string* gOld;
    static DnsRig* gRig;
    static bool gStarted;
    static ServerProcess* gServers;
    static bool gServersUp;
    static SilentListener* gSilent;
};

// The null values matter when SetUpTestSuite returns early, as TearDownTestSuite then deletes
// these pointers unset.
std::string* CheckTlsaRigTest::gSkip = nullptr;
std::string* CheckTlsaRigTest::gFiles = nullptr;
std::string* CheckTlsaRigTest::gGood = nullptr;
std::string* CheckTlsaRigTest::gOld = nullptr;
DnsRig* CheckTlsaRigTest::gRig = nullptr;
bool CheckTlsaRigTest::gStarted = false;
ServerProcess* CheckTlsaRigTest::gServers = nullptr;
bool CheckTlsaRigTest::gServersUp = false;
SilentListener* CheckTlsaRigTest::gSilent = nullptr;

// The records against the certificate of the file, with each DNSSEC verdict.
TEST_F(CheckTlsaRigTest, RecordsAgainstTheFile) {
    std::string const com = "_25._tcp.mail.example.com.";
    // The end of the line that proposes a record. It holds the digest of good.pem whatever DNS
    // has, because the record to publish follows from the file.
    std::string const publish = " IN TLSA 3 1 1 " + good() + "\n";
    // One usable matching record is enough for status 0, as the rollover shows. A wrong, unusable
    // or missing record gives 1 and the record to publish. The unsigned zone gives 1 although its
    // record matches: the match is still printed, and no new record is proposed because the data
    // is right. Without --cert the certificate is read from standard input, which holds none here,
    // hence status 3.
    RigCase const cases[] = {
        {"a matching 3 1 1 record",
         {"--cert=good.pem", "mail.example.com"},
         "TLSA record at " + com + " matches the certificate in good.pem: 3 1 1 " + good() + "\n",
         "",
         0},
        {"the certificate on standard input, the host with a final dot",
         {"mail.example.com."},
         "",
         "Error reading certificate: no \"-----BEGIN CERTIFICATE-----\" line\n",
         3},
        {"a record of another key",
         {"--port=26", "--cert=good.pem", "mail.example.com"},
         "Record to publish: _26._tcp.mail.example.com." + publish,
         "The TLSA record at _26._tcp.mail.example.com. does not match the certificate in good.pem: 3 1 1 " + old() +
             "\n",
         1},
        {"a rollover: two records, one matching",
         {"--port=27", "--cert=good.pem", "mail.example.com"},
         "TLSA record at _27._tcp.mail.example.com. matches the certificate in good.pem: 3 1 1 " + good() + "\n",
         "",
         0},
        {"a PKIX record only",
         {"--port=28", "--cert=good.pem", "mail.example.com"},
         "Record to publish: _28._tcp.mail.example.com." + publish,
         "TLSA record at _28._tcp.mail.example.com. is unusable: 1 1 1 " + good() +
             ": usage 1 (PKIX-EE) is not used for SMTP\n",
         1},
        {"no such name",
         {"--cert=good.pem", "nomail.example.com"},
         "Record to publish: _25._tcp.nomail.example.com." + publish,
         "No TLSA record at _25._tcp.nomail.example.com.: no such name\n",
         1},
        {"a zone not signed",
         {"--cert=good.pem", "mail.example.org"},
         "TLSA record at _25._tcp.mail.example.org. matches the certificate in good.pem: 3 1 1 " + good() + "\n",
         "TLSA records at _25._tcp.mail.example.org. are not signed: DANE needs a DNSSEC-signed zone\n",
         1},
    };
    expectCases(cases);
}

// A bogus signature and a resolver that strips signatures fail the lookup.
TEST_F(CheckTlsaRigTest, BogusAndStrippedAnswers) {
    ProgramResult const bogus = checktlsa({"--cert=good.pem", "mail.example.info"});
    std::string const prefix = "TLSA records at _25._tcp.mail.example.info. fail DNSSEC validation: ";
    // Position 0 means that the message starts with the prefix. The reason after it is not
    // compared, as its wording is not the tool's own.
    EXPECT_EQ(0u, bogus.err.find(prefix)) << bogus.err;
    // The prefix and the final newline make prefix.size() + 1 characters, so anything longer
    // contains a reason.
    EXPECT_GT(bogus.err.size(), prefix.size() + 1);
    EXPECT_EQ(1u, splitLines(bogus.err).size()) << bogus.err;
    EXPECT_EQ("", bogus.out);
    // Status 2 sets a lookup that failed apart from status 1, a lookup that worked but found
    // something wrong.
    EXPECT_EQ(2, bogus.exitStatus);

    // The same arguments pass with status 0 through the validating resolver in
    // RecordsAgainstTheFile, so the failure here comes from the resolver alone.
    ProgramResult const stripped = checktlsa({"--cert=good.pem", "mail.example.com"}, DnsRig::StrippingResolverAddress);
    EXPECT_EQ("The resolver gives no DNSSEC data: the TLSA records at _25._tcp.mail.example.com. cannot be "
              "validated\n",
              stripped.err);
    EXPECT_EQ(2, stripped.exitStatus);
}

// With --connect: the certificate each mail server serves, judged by the
// TLS library's DANE verification.
TEST_F(CheckTlsaRigTest, WhatTheServerServes) {
    // The line about the record comes before those about the server and stays the same however the
    // probe ends, since it compares DNS with the file.
    std::string const m =
        "TLSA record at _25._tcp.mail.example.com. matches the certificate in good.pem: 3 1 1 " + good() + "\n";
    // `digest` is that of the record matching the served key, which need not be the key of the
    // file.
    auto passes = [](char const* at, std::string const& digest) {
        return std::string(at) + " passes DANE verification with TLSA record 3 1 1 " + digest + " (TLSv1.3)\n";
    };
    RigCase const cases[] = {
        {"the host's address, serving the file's certificate",
         {"--cert=good.pem", "--connect", "mail.example.com"},
         m + passes("127.0.0.6 port 25", good()) + "127.0.0.6 port 25 serves the certificate in good.pem\n",
         "",
         0},
        {"a rollover, served the new certificate",
         {"--port=27", "--cert=good.pem", "--connect=127.0.0.6:25", "mail.example.com"},
         "TLSA record at _27._tcp.mail.example.com. matches the certificate in good.pem: 3 1 1 " + good() + "\n" +
             passes("127.0.0.6 port 25", good()) + "127.0.0.6 port 25 serves the certificate in good.pem\n",
         "",
         0},
        {"a server serving another certificate",
         {"--cert=good.pem", "--connect=127.0.0.7", "mail.example.com"},
         m,
         "127.0.0.7 port 25 fails DANE verification against the TLSA records at _25._tcp.mail.example.com.: "
         "no matching DANE TLSA records\n"
         "127.0.0.7 port 25 serves another certificate than the one in good.pem: CN=old.example.com\n",
         1},
        {"the old certificate still served while its record stays",
         {"--port=27", "--cert=good.pem", "--connect=127.0.0.7:25", "mail.example.com"},
         "TLSA record at _27._tcp.mail.example.com. matches the certificate in good.pem: 3 1 1 " + good() + "\n" +
             passes("127.0.0.7 port 25", old()),
         "127.0.0.7 port 25 serves another certificate than the one in good.pem: CN=old.example.com\n",
         1},
        {"a server without STARTTLS",
         {"--cert=good.pem", "--connect=127.0.0.8", "mail.example.com"},
         m,
         "TLS probe of 127.0.0.8 port 25 failed: the server does not offer STARTTLS\n",
         1},
        {"a silent server, within its deadline",
         {"--cert=good.pem", "--connect=127.0.0.5", "mail.example.com"},
         m,
         "TLS probe of 127.0.0.5 port 25 failed: timed out waiting for the greeting\n",
         2},
        {"nobody listening",
         {"--cert=good.pem", "--connect=127.0.0.9", "mail.example.com"},
         m,
         "TLS probe of 127.0.0.9 port 25 failed: connection refused\n",
         2},
    };
    expectCases(cases);
}

// A bad command line is status 3, whatever it gets wrong.
TEST_F(CheckTlsaRigTest, BadCommandLines) {
    // The messages name the value at fault. Port 0 lies just below the allowed range, --connect
    // takes an address and not a host name, and a host of a single label is refused.
    RigCase const cases[] = {
        {"port",
         {"--port=0", "--cert=good.pem", "mail.example.com"},
         "",
         "Error in port \"0\": not between 1 and 65535\n",
         3},
        {"connect address",
         {"--connect=mail", "--cert=good.pem", "mail.example.com"},
         "",
         "Invalid address for --connect: Error parsing IP address \"mail\": number missing\n",
         3},
        {"unknown flag", {"--server=127.0.0.1", "mail.example.com"}, "", "Unknown flag \"--server\"\n", 3},
        {"host",
         {"--cert=good.pem", "localhost"},
         "",
         "Invalid host: Error in \"localhost\": domain not fully qualified\n",
         3},
    };
    expectCases(cases);
    // The resolver's own flags, given once.
    RigCase const resolverCases[] = {
        {"no resolver address",
         {"--resolver=", "--cert=good.pem", "mail.example.com"},
         "",
         "Invalid resolver: no address\n",
         3},
        {"trust anchor file missing",
         {"--resolver=127.0.0.1", "--trust-anchor=missing", "--cert=good.pem", "mail.example.com"},
         "",
         "Error opening trust anchor file missing: file not found, status = ENOENT\n",
         3},
    };
    // These cases bring their own --resolver, so the rig's flags must stay out or the flag would
    // be given twice.
    expectCases(resolverCases, false);
}

} // namespace
