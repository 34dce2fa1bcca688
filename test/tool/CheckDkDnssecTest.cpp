// Black-box tests of checkdk against the DNS rig: named on port 53 as the
// zones' servers, unbound as the validating resolver, zones signed and not.
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "net/DnsRig.h"

namespace {

// The rig and a directory of keys, made once: the binary runs in the rig's
// network namespace.
class CheckDkDnssecTest : public ScratchDirTest {
protected:
    void SetUp() override {
        std::string const skip = DnsRig::enterNamespace();
        if (!skip.empty()) GTEST_SKIP() << skip;
        ScratchDirTest::SetUp();
        ASSERT_EQ(0, runTool({"newdk", "s1", "example.com", "2048"}).exitStatus);
        for (char const* domain : {"example.net", "example.org", "example.edu"})
            ASSERT_EQ(0, shell(std::string("cp s1.example.com.pem s1.") + domain + ".pem").exitStatus);
        // The value in strings of at most 255 bytes, as zone files take them.
        std::string const value = "v=DKIM1; k=rsa; p=" + recordKey(readFile(path("s1.example.com.dns")));
        _record = "s1._domainkey IN TXT (" + quotedStrings(value) + " )\n";
    }

    // checkdk through `resolver` with the rig's trust anchors; the lines of
    // standard error sorted, since servers answer in any order.
    ProgramResult check(DnsRig const& rig, char const* resolver, char const* domain) const {
        ProgramResult r = runTool({"checkdk", std::string("--resolver=") + resolver,
                                   "--trust-anchor=" + rig.trustAnchorFile(), "s1", domain});
        std::vector<std::string> lines = splitLines(r.err);
        std::sort(lines.begin(), lines.end());
        r.err.clear();
        for (std::string const& line : lines)
            r.err += line + "\n";
        return r;
    }

    std::string _record;
};

} // namespace

// A signed zone is secure on the success line, an unsigned one not signed; a
// signed answer tampered with is bogus, a failure of status 2 with the
// validator's reason, though every server holds the key; a lame server of a
// zone, at ::1, is a failure that names it.
TEST_F(CheckDkDnssecTest, SecureNotSignedAndBogus) {
    DnsRig rig;
    DnsRig::Zone com("example.com", _record);
    com.servers = {0, 1};
    com.sign = true;
    // Another TXT record of the same name, covered by the same signature.
    DnsRig::Zone net("example.net", _record + "s1._domainkey IN TXT \"genuine\"\n");
    net.sign = true;
    net.tamper = {{"\"genuine\"", "\"forged\""}};
    DnsRig::Zone org("example.org", _record);
    DnsRig::Zone edu("example.edu", _record);
    edu.lame = {2};
    ASSERT_TRUE(rig.start({com, net, org, edu})) << rig.log();

    ProgramResult secure = check(rig, DnsRig::ResolverAddress, "example.com");
    EXPECT_EQ("DKIM record s1._domainkey.example.com matches the key in s1.example.com.pem; 2 of 2 servers agree; "
              "DNSSEC: secure\n",
              secure.out);
    EXPECT_EQ("", secure.err);
    EXPECT_EQ(0, secure.exitStatus);

    ProgramResult bogus = check(rig, DnsRig::ResolverAddress, "example.net");
    std::string const bogusLine = "DNSSEC validation of s1._domainkey.example.net failed: validation failure "
                                  "<s1._domainkey.example.net. TXT IN>: ";
    EXPECT_EQ(0u, bogus.err.find(bogusLine)) << bogus.err;
    EXPECT_EQ(1u, splitLines(bogus.err).size()) << bogus.err;
    EXPECT_EQ("", bogus.out);
    EXPECT_EQ(2, bogus.exitStatus);

    ProgramResult plain = check(rig, DnsRig::ResolverAddress, "example.org");
    EXPECT_EQ("DKIM record s1._domainkey.example.org matches the key in s1.example.org.pem; 1 of 1 server agrees; "
              "DNSSEC: not signed\n",
              plain.out);
    EXPECT_EQ(0, plain.exitStatus);

    ProgramResult lame = check(rig, DnsRig::ResolverAddress, "example.edu");
    EXPECT_EQ("ns3.example.edu (::1): query refused\n", lame.err);
    EXPECT_EQ("Record name:  s1._domainkey.example.edu\nRecord value: k=rsa; p=" +
                  recordKey(readFile(path("s1.example.com.dns"))) + "\n",
              lame.out);
    EXPECT_EQ(2, lame.exitStatus);
}

// A resolver that strips the signatures gives no DNSSEC data to check: not
// checked, with the reason, and no bogus verdict.
TEST_F(CheckDkDnssecTest, StrippingResolver) {
    DnsRig rig;
    DnsRig::Zone com("example.com", _record);
    com.sign = true;
    DnsRig::Options options;
    options.strippingResolver = true;
    ASSERT_TRUE(rig.start({com}, options)) << rig.log();
    ProgramResult r = check(rig, DnsRig::StrippingResolverAddress, "example.com");
    EXPECT_EQ("DKIM record s1._domainkey.example.com matches the key in s1.example.com.pem; 1 of 1 server agrees; "
              "DNSSEC: not checked (the resolver (127.0.0.4 port 53) strips DNSSEC signatures: the DNSKEY records of "
              "example.com came without any)\n",
              r.out);
    EXPECT_EQ(0, r.exitStatus) << r.err;
}
