// Tests of the DNS rig itself: what each server serves, and how a start fails.
#include "DnsRig.h"

#include <string>

#include "SilentDnsServer.h"
#include "TestSupport.h"
#include "lang/StringObject.h"
#include "net/DnssecResolver.h"

namespace {

class DnsRigTest : public testing::Test {
protected:
    void SetUp() override {
        std::string skip = DnsRig::enterNamespace();
        if (!skip.empty()) GTEST_SKIP() << skip;
    }
};

// The TXT strings at `name` asked of `forwarder`, "|"-joined, or "rcode N".
std::string txtAt(char const* forwarder, std::string const& anchor, char const* name) {
    DnssecResolver resolver(forwarder, anchor.c_str());
    DnssecResolver::Answer answer = resolver.query(name, DnssecResolver::TypeTxt);
    if (answer.rcode != 0) return "rcode " + std::to_string(answer.rcode);
    std::string out = DnssecResolver::securityText(answer.security);
    for (std::string const& record : strings(answer.records))
        out += " " + record;
    return out;
}

} // namespace

// Each server serves its own version of the zone, signed with the same keys;
// a lame server refuses it; the resolver takes the zone from its servers.
TEST_F(DnsRigTest, ServersAndTheirRecords) {
    DnsRig rig;
    DnsRig::Zone zone("example.com", "t IN TXT \"new\"\n");
    zone.servers = {0, 1};
    zone.lame = {2};
    zone.sign = true;
    zone.recordsOnServer[1] = "t IN TXT \"old\"\n";
    ASSERT_TRUE(rig.start({zone})) << rig.log();
    struct {
        char const* forwarder;
        char const* txt;
    } const cases[] = {
        {"127.0.0.2", "secure new"},
        {"127.0.0.3", "secure old"},
        // named answers REFUSED for a zone it does not load: a failed lookup.
        {"[::1]", "rcode 2"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.forwarder);
        EXPECT_EQ(c.txt, txtAt(c.forwarder, rig.trustAnchorFile(), "t.example.com"));
    }
    std::string const viaResolver = txtAt(DnsRig::ResolverAddress, rig.keysetFile("example.com"), "t.example.com");
    EXPECT_TRUE(viaResolver == "secure new" || viaResolver == "secure old") << viaResolver;
}

// A start that cannot succeed says why, and leaves nothing running.
TEST_F(DnsRigTest, FailedStartSaysWhy) {
    DnsRig::Zone broken("example.com", "t IN TXT\n");
    DnsRig::Zone brokenSigned = broken;
    brokenSigned.sign = true;
    DnsRig::Zone badTamper("example.com", "t IN TXT \"x\"\n");
    badTamper.sign = true;
    badTamper.tamper = {{"\"y\"", "\"z\""}};
    struct {
        char const* name;
        DnsRig::Zone zone;
        char const* why;
    } const cases[] = {
        {"zone not loaded", broken, "named 127.0.0.2 did not load example.com"},
        {"zone not signed", brokenSigned, "/usr/bin/dnssec-signzone failed"},
        {"nothing to tamper with", badTamper, "no \"y\" in "},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DnsRig rig;
        EXPECT_FALSE(rig.start({c.zone}));
        EXPECT_NE(std::string::npos, rig.log().find(c.why)) << rig.log();
        EXPECT_TRUE(rig.dir().empty());
        // Port 53 is free again: named is gone.
        EXPECT_TRUE(SilentDnsServer(DnsRig::serverAddress(0), 53).ok());
    }
}
