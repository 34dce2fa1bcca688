// Tests of DnssecResolver: its set-up and files alone, its answers and verdicts against the DNS rig.
#include "net/DnssecResolver.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "DnsRig.h"
#include "SilentDnsServer.h"
#include "TestSupport.h"
#include "crypto/CryptoTestSupport.h"
#include "lang/StringObject.h"
#include "lang/Thread.h"
#include "lib/IOException.h"
#include "net/IpAddress.h"

namespace {

// The records sorted (servers and resolvers may rotate them), "|"-joined.
std::string texts(Ptr<LinkedList> const& list) {
    std::vector<std::string> records = strings(list);
    std::sort(records.begin(), records.end());
    std::string out;
    for (size_t i = 0; i < records.size(); ++i)
        out += (i ? "|" : "") + records[i];
    return out;
}

std::string addresses(Ptr<LinkedList> const& list) {
    std::string out;
    for (int i = 0; i < list->size(); ++i) {
        Ptr<IpAddressObject> address(list->get(i));
        out += (i ? " " : "") + str(address->toString());
    }
    return out;
}

// The message of what `make` throws, or "" when it does not throw.
template <class Make> std::string thrown(Make make) {
    try {
        make();
    } catch (std::exception const& e) {
        return e.what();
    }
    return "";
}

} // namespace

// Every form of address[:port], and the resolver sends nothing before a query.
TEST(DnssecResolverTest, ForwarderForms) {
    struct {
        char const* text;
        char const* described;
    } const cases[] = {
        {"192.0.2.1", "192.0.2.1 port 53"},
        {"192.0.2.1:5353", "192.0.2.1 port 5353"},
        {"2001:db8::1", "[2001:db8::1] port 53"},
        {"[2001:db8::1]:5353", "[2001:db8::1] port 5353"},
        {"[::1]", "[::1] port 53"},
        {"::ffff:192.0.2.7", "192.0.2.7 port 53"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        DnssecResolver resolver(c.text, "");
        EXPECT_EQ(c.described, str(resolver.describe()));
    }
}

TEST(DnssecResolverTest, ForwarderErrors) {
    struct {
        char const* text;
        char const* message;
    } const cases[] = {
        {"192.0.2.1:0", "Error in port \"0\": not between 1 and 65535"},
        {"192.0.2.1:65536", "Error in port \"65536\": not between 1 and 65535"},
        {"[::1]:99999", "Error in port \"99999\": not between 1 and 65535"},
        {"[::1", "Error parsing IP address \"[::1\": Illegal character '[' in hex byte"},
        {"[::1]53", "Error parsing IP address \"[::1]53\": Illegal character '[' in hex byte"},
        {"resolver.example", "Error parsing IP address \"resolver.example\": number missing"},
        {"192.0.2", "Error parsing IP address \"192.0.2\": syntax error"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(DnssecResolver(c.text, ""), ParseException, c.message);
    }
    EXPECT_NE("", thrown([] { DnssecResolver("192.0.2.1:x", ""); }));
}

// A name the library cannot put into a question fails before anything is sent.
TEST(DnssecResolverTest, BadNameFailsAtOnce) {
    DnssecResolver resolver("192.0.2.1", "");
    std::string const name = std::string(64, 'a') + ".example.com";
    EXPECT_THROW_MSG(resolver.query(name.c_str(), DnssecResolver::TypeTxt), IOException,
                     "DNS lookup of " + name + " through 192.0.2.1 port 53 failed: syntax error");
}

// The trust anchor file is read only when it is a regular file with records
// the library accepts; each fault has its own text, in a TrustAnchorException.
TEST(DnssecResolverTest, TrustAnchorFileErrors) {
    ScratchDir dir;
    std::string const fifo = dir.path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    std::string const large = dir.write("large", std::string(1024 * 1024 + 1, ';'));
    struct {
        std::string path;
        std::string message;
    } const cases[] = {
        {dir.path("missing"), "Error opening trust anchor file " + dir.path("missing") + ": file not found"},
        {fifo, "Error reading trust anchor file " + fifo + ": not a regular file"},
        {"/dev/zero", "Error reading trust anchor file /dev/zero: not a regular file"},
        {dir.path(""), "Error reading trust anchor file " + dir.path("") + ": not a regular file"},
        {dir.write("empty", ""), "Error reading trust anchor file " + dir.path("empty") + ": no DS or DNSKEY record"},
        {dir.write("comments", "; example.com. IN DS 1 13 2 00\n$TTL 60\n"),
         "Error reading trust anchor file " + dir.path("comments") + ": no DS or DNSKEY record"},
        {large, "Error reading trust anchor file " + large + ": larger than 1 MiB"},
        {dir.write("badhex", "example.com. IN DS 1 13 2 ZZ\n"),
         "Error in trust anchor file " + dir.path("badhex") + ": parse error in " + dir.path("badhex")},
        {dir.write("badtype", "example.com. IN DS\n"),
         "Error in trust anchor file " + dir.path("badtype") + ": parse error in " + dir.path("badtype")},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.path);
        std::string message;
        try {
            DnssecResolver("192.0.2.1", c.path.c_str());
        } catch (TrustAnchorException const& e) {
            message = e.what();
        }
        // The library's part names the line and column and its own words.
        EXPECT_EQ(c.message, message.substr(0, c.message.size())) << message;
        if (c.message.find("Error in") == 0) {
            EXPECT_GT(message.size(), c.message.size() + 3) << message;
        }
    }
}

TEST(DnssecResolverTest, TrustAnchorFileForms) {
    ScratchDir dir;
    std::string const forms[] = {
        // As dnssec-signzone's dsset- file.
        dir.write("dsset", "example.com.\t\tIN DS 57286 13 2 AD134A2B72D6F5843694E7DAF8EB9C6145015BC2E20C60B9C1DBA908 "
                           "577317A2\n"),
        // As a .key file and keyset, comments and all.
        dir.write("keyset",
                  "; This is a key-signing key, keyid 57286, for example.com.\n"
                  "example.com. 3600 IN DNSKEY 257 3 13 "
                  "kY4HxV/tdRDJeN9dbDEnsqsWdDmEwR0ZzvbsSFT/fslPpd5zDvBbhFes Vg2sPd8MKM9hpnq7BWNbwuFVpUXXGQ==\n"),
        DnssecResolver::RootTrustAnchor,
    };
    for (std::string const& path : forms) {
        SCOPED_TRACE(path);
        EXPECT_EQ("", thrown([&] { DnssecResolver("192.0.2.1", path.c_str()); }));
    }
}

// Only the addresses of nameserver lines, at most three, in file order.
TEST(DnssecResolverTest, ReadForwarders) {
    struct {
        char const* name;
        std::string file;
        char const* servers;
    } const cases[] = {
        {"two in order", "nameserver 192.0.2.2\noptions ndots:2\nnameserver 2001:db8::53\n", "192.0.2.2 2001:db8::53"},
        {"keyword in any case, tabs", "\tNAMESERVER\t192.0.2.1 # note\n", "192.0.2.1"},
        {"at most three", "nameserver 10.0.0.1\nnameserver 10.0.0.2\nnameserver 10.0.0.3\nnameserver 10.0.0.4\n",
         "10.0.0.1 10.0.0.2 10.0.0.3"},
        {"names and comments skipped", "nameserver ns.example\n# nameserver 10.0.0.9\nnameserver\nnameserver 10.0.0.1",
         "10.0.0.1"},
        {"scope left out", "nameserver fe80::1%eth0\r\n", "fe80::1"},
        {"none", "search example.com\n", ""},
        {"only the first 64 KiB", std::string(64 * 1024, '#') + "\nnameserver 10.0.0.1\n", ""},
    };
    ScratchDir dir;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir.write("resolv.conf", c.file);
        EXPECT_EQ(c.servers, addresses(DnssecResolver::readForwarders(path.c_str())));
    }
    EXPECT_EQ("", addresses(DnssecResolver::readForwarders(dir.path("missing").c_str())));
}

TEST(DnssecResolverTest, ReadForwardersRefusesOtherFiles) {
    ScratchDir dir;
    std::string const fifo = dir.path("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (std::string const& path : {fifo, std::string("/dev/zero"), dir.path("")}) {
        SCOPED_TRACE(path);
        EXPECT_THROW_MSG(DnssecResolver::readForwarders(path.c_str()), IOException,
                         "Error reading " + path + ": not a regular file");
    }
}

// Without a forwarder the system's resolvers are asked.
TEST(DnssecResolverTest, DefaultForwarderIsTheSystems) {
    Ptr<LinkedList> servers = DnssecResolver::readForwarders("/etc/resolv.conf");
    std::string expected;
    for (int i = 0; i < servers->size(); ++i) {
        Ptr<IpAddressObject> address(servers->get(i));
        std::string text = str(address->toString());
        expected += (i ? ", " : "") + (address->isIpv4() ? text : "[" + text + "]") + " port 53";
    }
    if (expected.empty()) expected = "127.0.0.1 port 53";
    EXPECT_EQ(expected, str(DnssecResolver("", "").describe()));
}

// The host's ephemeral ports as the kernel's file gives them, and what is no
// such range.
TEST(DnssecResolverTest, ParsePortRange) {
    struct {
        char const* text;
        int first;
        int last;
    } const cases[] = {
        {"32768\t60999\n", 32768, 60999},
        {"1024 65535", 1024, 65535},
        {" 40000  40000 \r\n", 40000, 40000},
        {"", 0, 0},
        {"32768\n", 0, 0},
        {"60999 32768\n", 0, 0},
        {"0 100\n", 0, 0},
        {"1 65536\n", 0, 0},
        {"32768 60999 1\n", 0, 0},
        {"32768 60999\n1 2\n", 0, 0},
        {"0x8000 60999\n", 0, 0},
        {"-1 60999\n", 0, 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        DnssecResolver::PortRange range;
        EXPECT_EQ(c.first != 0, DnssecResolver::parsePortRange(c.text, range));
        EXPECT_EQ(c.first, range.first);
        EXPECT_EQ(c.last, range.last);
    }
}

// The queries go out from the host's ephemeral ports, as any other socket's
// would: a forwarder that never answers sees each of the library's tries
// come from that range.
TEST(DnssecResolverTest, SendsFromTheEphemeralPorts) {
    std::ifstream file(DnssecResolver::EphemeralPortsFile);
    int first = 0, last = 0;
    ASSERT_TRUE(file >> first >> last);
    UnreadUdpSocket const silent;
    ASSERT_NE("", silent.port());
    DnssecResolver resolver(("[::1]:" + silent.port()).c_str(), "");
    for (char const* name : {"t1.example.com", "t2.example.com", "t3.example.com"})
        EXPECT_THROW(resolver.query(name, DnssecResolver::TypeTxt, DeltaTime::fromMilliseconds(800)), IOException);
    std::vector<int> const ports = silent.senderPorts();
    // Half of the library's own range lies outside the host's: eight ports
    // all inside by chance would be one run in three hundred.
    EXPECT_LE(8u, ports.size()) << "the library tries each query again within its time";
    for (int port : ports) {
        EXPECT_LE(first, port);
        EXPECT_GE(last, port);
    }
}

TEST(DnssecResolverTest, NameFromRdata) {
    struct {
        std::string data;
        char const* name;
    } const cases[] = {
        {std::string("\x02ns\x07"
                     "example\x03"
                     "com\x00",
                     16),
         "ns.example.com"},
        {std::string("\x00", 1), "."},
        {std::string("\x03"
                     "a.b\x01\\\x02\x00\x7f\x00",
                     10),
         "a\\046b.\\092.\\000\\127"},
        {std::string("\x01*\x01 \x00", 5), "*.\\032"},
        // What follows the name (the rest of SOA data) is left alone.
        {std::string("\x02ns\x00\x05"
                     "admin\x00",
                     11),
         "ns"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.name,
                  str(DnssecResolver::nameFromRdata(StringDsc(c.data.data(), static_cast<int>(c.data.size())))));
    }
    std::string const malformed[] = {
        "",
        std::string("\x02ns", 3),
        std::string("\x03"
                    "com",
                    4),
        std::string("\xc0\x0c", 2),
        std::string("\x40") + std::string(64, 'a') + std::string("\x00", 1),
    };
    for (std::string const& data : malformed) {
        SCOPED_TRACE(data.size());
        EXPECT_THROW_MSG(DnssecResolver::nameFromRdata(StringDsc(data.data(), static_cast<int>(data.size()))),
                         ParseException, "Malformed domain name in DNS record data");
    }
}

TEST(DnssecResolverTest, SecurityText) {
    EXPECT_STREQ("secure", DnssecResolver::securityText(DnssecResolver::Secure));
    EXPECT_STREQ("not signed", DnssecResolver::securityText(DnssecResolver::Insecure));
    EXPECT_STREQ("bogus", DnssecResolver::securityText(DnssecResolver::Bogus));
    EXPECT_STREQ("not checked", DnssecResolver::securityText(DnssecResolver::NotChecked));
}

namespace {

// TLSA 3 1 1 and its 32 bytes of association data.
std::string const tlsaHex = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

std::string tlsaBytes() {
    std::string bytes = "\x03\x01\x01";
    for (size_t i = 0; i < tlsaHex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(tlsaHex.substr(i, 2), nullptr, 16));
    return bytes;
}

// Six strings of 250 bytes: with its signature the answer needs TCP.
std::string bigTxt() {
    std::string text;
    for (char c = 'a'; c < 'g'; ++c)
        text += " \"" + std::string(250, c) + "\"";
    return text;
}

std::string bigTxtJoined() {
    std::string text;
    for (char c = 'a'; c < 'g'; ++c)
        text += std::string(250, c);
    return text;
}

// One rig for the whole suite: example.com and example.net signed (a CNAME
// from one into the other), example.org not signed, example.info signed and
// then tampered with; servers at 127.0.0.2, 127.0.0.3 and ::1; the stripping
// resolver too.
class DnssecResolverRigTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        _skip = DnsRig::enterNamespace();
        if (!_skip.empty()) return;
        _rig = new DnsRig();
        DnsRig::Zone com("example.com", "t IN TXT \"hello\" \"world\"\n"
                                        "two IN TXT \"b\"\ntwo IN TXT \"a\"\n"
                                        "big IN TXT " +
                                            bigTxt() +
                                            "\n"
                                            "alias IN CNAME t.example.net.\n"
                                            "a IN A 192.0.2.1\n"
                                            "_25._tcp.mail IN TLSA 3 1 1 " +
                                            tlsaHex + "\n");
        com.servers = {0, 1};
        com.sign = true;
        DnsRig::Zone net("example.net", "t IN TXT \"in example.net\"\n");
        net.servers = {1};
        net.sign = true;
        DnsRig::Zone org("example.org", "t IN TXT \"plain\"\nalias IN CNAME t.example.com.\n");
        org.servers = {2};
        DnsRig::Zone info("example.info", "t IN TXT \"genuine\"\n");
        info.sign = true;
        info.tamper = {{"\"genuine\"", "\"forged\""}};
        DnsRig::Options options;
        options.strippingResolver = true;
        _started = _rig->start({com, net, org, info}, options);
    }
    static void TearDownTestSuite() {
        delete _rig;
        _rig = nullptr;
    }
    void SetUp() override {
        if (!_skip.empty()) GTEST_SKIP() << _skip;
        ASSERT_TRUE(_started) << _rig->log();
    }

    static std::string _skip;
    static DnsRig* _rig;
    static bool _started;
};

std::string DnssecResolverRigTest::_skip;
DnsRig* DnssecResolverRigTest::_rig = nullptr;
bool DnssecResolverRigTest::_started = false;

struct Expected {
    char const* name;
    int type;
    int rcode;
    bool exists;
    bool hasData;
    char const* canonicalName;
    std::string records;
    DnssecResolver::Security security;
    // What the reason must contain; "" for none at all.
    char const* reason;
};

void expectAnswers(DnssecResolver& resolver, std::vector<Expected> const& cases) {
    for (Expected const& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " type " + std::to_string(c.type));
        DnssecResolver::Answer answer = resolver.query(c.name, c.type);
        EXPECT_EQ(c.rcode, answer.rcode);
        EXPECT_EQ(c.exists, answer.exists);
        EXPECT_EQ(c.hasData, answer.hasData);
        EXPECT_EQ(c.canonicalName, str(answer.canonicalName));
        EXPECT_EQ(c.records, texts(answer.records));
        EXPECT_STREQ(DnssecResolver::securityText(c.security), DnssecResolver::securityText(answer.security));
        if (*c.reason == '\0') {
            EXPECT_EQ("", str(answer.reason));
        } else {
            EXPECT_NE(std::string::npos, str(answer.reason).find(c.reason)) << str(answer.reason);
        }
    }
}

} // namespace

// Through a resolver that passes signatures on, with the DS records as anchor.
TEST_F(DnssecResolverRigTest, VerdictsAndRecords) {
    DnssecResolver resolver(DnsRig::ResolverAddress, _rig->trustAnchorFile().c_str());
    auto const Txt = DnssecResolver::TypeTxt;
    auto const Secure = DnssecResolver::Secure, Insecure = DnssecResolver::Insecure;
    expectAnswers(resolver,
                  {
                      {"t.example.com", Txt, 0, true, true, "t.example.com", "helloworld", Secure, ""},
                      {"T.Example.COM.", Txt, 0, true, true, "T.Example.COM", "helloworld", Secure, ""},
                      {"two.example.com", Txt, 0, true, true, "two.example.com", "a|b", Secure, ""},
                      {"big.example.com", Txt, 0, true, true, "big.example.com", bigTxtJoined(), Secure, ""},
                      {"alias.example.com", Txt, 0, true, true, "t.example.net", "in example.net", Secure, ""},
                      {"nx.example.com", Txt, 3, false, false, "nx.example.com", "", Secure, ""},
                      {"a.example.com", Txt, 0, true, false, "a.example.com", "", Secure, ""},
                      {"_25._tcp.mail.example.com", DnssecResolver::TypeTlsa, 0, true, true,
                       "_25._tcp.mail.example.com", tlsaBytes(), Secure, ""},
                      {"t.example.org", Txt, 0, true, true, "t.example.org", "plain", Insecure, ""},
                      {"alias.example.org", Txt, 0, true, true, "t.example.com", "helloworld", Insecure, ""},
                      {"nx.example.org", Txt, 3, false, false, "nx.example.org", "", Insecure, ""},
                      {"t.example.info", Txt, 0, true, true, "t.example.info", "forged", DnssecResolver::Bogus,
                       "<t.example.info. TXT IN>"},
                      // After a bogus answer the resolver still tells secure from bogus.
                      {"t.example.net", Txt, 0, true, true, "t.example.net", "in example.net", Secure, ""},
                  });
}

// The anchor's forms and the forwarder's families give the same verdicts;
// a key that is no anchor of a zone leaves it unchecked.
TEST_F(DnssecResolverRigTest, AnchorFormsAndForwarders) {
    struct {
        char const* forwarder;
        std::string anchor;
        DnssecResolver::Security com;
        DnssecResolver::Security net;
    } const cases[] = {
        {DnsRig::ResolverAddress, _rig->trustAnchorFile(), DnssecResolver::Secure, DnssecResolver::Secure},
        {DnsRig::ResolverAddress6, _rig->trustAnchorFile(), DnssecResolver::Secure, DnssecResolver::Secure},
        {DnsRig::ResolverAddress, _rig->keysetFile("example.com"), DnssecResolver::Secure, DnssecResolver::Insecure},
        {DnsRig::ResolverAddress, DnssecResolver::RootTrustAnchor, DnssecResolver::Bogus, DnssecResolver::Bogus},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.forwarder) + " " + c.anchor);
        DnssecResolver resolver(c.forwarder, c.anchor.c_str());
        EXPECT_STREQ(DnssecResolver::securityText(c.com),
                     DnssecResolver::securityText(resolver.query("t.example.com", DnssecResolver::TypeTxt).security));
        EXPECT_STREQ(DnssecResolver::securityText(c.net),
                     DnssecResolver::securityText(resolver.query("t.example.net", DnssecResolver::TypeTxt).security));
    }
}

// A DS that matches no key of the zone makes every answer bogus: signatures
// come, so this is not taken for a resolver that strips them.
TEST_F(DnssecResolverRigTest, WrongAnchorIsBogus) {
    ScratchDir dir;
    std::string anchor = dir.write("ds", "example.com. IN DS 11111 13 2 " + std::string(64, '0') + "\n");
    DnssecResolver resolver(DnsRig::ResolverAddress, anchor.c_str());
    for (int i = 0; i < 2; ++i) {
        DnssecResolver::Answer answer = resolver.query("t.example.com", DnssecResolver::TypeTxt);
        EXPECT_STREQ("bogus", DnssecResolver::securityText(answer.security));
        EXPECT_NE(std::string::npos, str(answer.reason).find("example.com")) << str(answer.reason);
    }
}

// A resolver that strips signatures: signed zones are not checked, with the
// reason, rather than bogus; zones outside the anchors stay not signed.
TEST_F(DnssecResolverRigTest, StrippingResolverIsNotChecked) {
    DnssecResolver resolver(DnsRig::StrippingResolverAddress, _rig->trustAnchorFile().c_str());
    auto const Txt = DnssecResolver::TypeTxt;
    auto const NotChecked = DnssecResolver::NotChecked;
    char const* reason = "the resolver (127.0.0.4 port 53) strips DNSSEC signatures: the DNSKEY records of "
                         "example.com came without any";
    expectAnswers(resolver,
                  {
                      {"t.example.com", Txt, 0, true, true, "t.example.com", "helloworld", NotChecked, reason},
                      {"alias.example.com", Txt, 0, true, true, "t.example.net", "in example.net", NotChecked, reason},
                      {"t.example.info", Txt, 0, true, true, "t.example.info", "forged", NotChecked, reason},
                      {"t.example.org", Txt, 0, true, true, "t.example.org", "plain", DnssecResolver::Insecure, ""},
                  });
}

// NS and CNAME data read as names, and so is the start of SOA data.
TEST_F(DnssecResolverRigTest, NameRecords) {
    DnssecResolver resolver(DnsRig::ResolverAddress, _rig->trustAnchorFile().c_str());
    struct {
        char const* name;
        int type;
        char const* names;
    } const cases[] = {
        {"example.com", DnssecResolver::TypeNs, "ns1.example.com|ns2.example.com"},
        {"alias.example.com", DnssecResolver::TypeCname, "t.example.net"},
        {"example.org", DnssecResolver::TypeSoa, "ns1.example.org"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        DnssecResolver::Answer answer = resolver.query(c.name, c.type);
        Ptr<LinkedList> names(new LinkedList());
        for (int i = 0; i < answer.records->size(); ++i) {
            Ptr<StringObject> data(answer.records->get(i));
            names->addLast(StringObject::New(DnssecResolver::nameFromRdata(*data)));
        }
        EXPECT_EQ(c.names, texts(names));
    }
}

// A name no server answers for: the resolver's SERVFAIL is the answer.
TEST_F(DnssecResolverRigTest, ServerFailure) {
    DnssecResolver resolver(DnsRig::ResolverAddress, _rig->trustAnchorFile().c_str());
    DnssecResolver::Answer answer = resolver.query("t.example.edu", DnssecResolver::TypeTxt);
    EXPECT_EQ(DnssecResolver::RcodeServFail, answer.rcode);
    EXPECT_FALSE(answer.hasData);
    EXPECT_EQ("", texts(answer.records));
}

// A forwarder that never answers: each query ends at its deadline with the
// same text, and the object stays usable.
TEST_F(DnssecResolverRigTest, SilentResolverTimesOut) {
    SilentDnsServer silent(DnsRig::SpareAddress, 53);
    ASSERT_TRUE(silent.ok());
    DnssecResolver resolver(std::string(DnsRig::SpareAddress).c_str(), _rig->trustAnchorFile().c_str());
    for (int timeoutMs : {300, 1000}) {
        SCOPED_TRACE(timeoutMs);
        auto start = std::chrono::steady_clock::now();
        EXPECT_THROW_MSG(
            resolver.query("t.example.com", DnssecResolver::TypeTxt, DeltaTime::fromMilliseconds(timeoutMs)),
            IOException,
            "DNS lookup of t.example.com through 127.0.0.5 port 53 failed: no answer within " +
                std::to_string(timeoutMs) + " ms");
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // Bounded by the deadline, not by the library's own retries. (The
        // deadline runs on the wall clock, the test measures the monotonic
        // one: a few milliseconds either way are the clocks, not the wait.)
        EXPECT_GE(waited.count(), timeoutMs - 20);
        EXPECT_LT(waited.count(), timeoutMs + 2000);
    }
}

namespace {

// Runs a function on a thread of the library's own, with a stack as large
// as the resolver's set-up needs.
class ResolverThread : public Thread {
public:
    explicit ResolverThread(std::function<void()> body) : Thread("resolver test"), _body(std::move(body)) {}
    void run() override { _body(); }
    Attributes const* getAttributes() const override {
        static Attributes const attributes = {PTHREAD_SCOPE_SYSTEM, SCHED_OTHER, sched_param(), 0, 8u << 20};
        return &attributes;
    }

private:
    std::function<void()> _body;
};

} // namespace

// On a library thread, interrupt() ends a query at once: one that came
// before the query, and one that comes during its wait. Each takes the flag
// with it, and the object stays usable.
TEST_F(DnssecResolverRigTest, InterruptionEndsTheWait) {
    SilentDnsServer silent(DnsRig::SpareAddress, 53);
    ASSERT_TRUE(silent.ok());
    std::string const anchor = _rig->trustAnchorFile();
    std::vector<std::string> failures;
    std::atomic<bool> waiting(false);
    bool flagLeft = true;
    Ptr<ResolverThread> thread(new ResolverThread([&] {
        DnssecResolver resolver(DnsRig::SpareAddress, anchor.c_str());
        Thread::getCurrentThread()->interrupt();
        for (int i = 0; i < 2; ++i) {
            // Far beyond the test's patience: only the interruption ends it.
            waiting = i == 1;
            try {
                resolver.query("t.example.com", DnssecResolver::TypeTxt, DeltaTime::fromSeconds(30));
                failures.push_back("answered");
            } catch (InterruptedIOException const& e) {
                failures.push_back(str(e.getMessage()));
            } catch (IOException const& e) {
                failures.push_back("not interrupted: " + str(e.getMessage()));
            }
        }
        flagLeft = Thread::interrupted();
    }));
    thread->start();
    auto const start = std::chrono::steady_clock::now();
    while (!waiting && std::chrono::steady_clock::now() - start < std::chrono::seconds(20))
        usleep(1000);
    // The second query is asked, or about to be: either way it ends now.
    usleep(50000);
    thread->interrupt();
    thread->join();
    std::string const interrupted = "DNS lookup of t.example.com through 127.0.0.5 port 53 failed: interrupted";
    EXPECT_EQ((std::vector<std::string>{interrupted, interrupted}), failures);
    EXPECT_FALSE(flagLeft);
}

// A name in the reverse zone of a private, shared or link-local address
// range is asked of the forwarder like any other (the library answers none of them
// itself): through a forwarder that never answers, each query waits for
// its deadline.
TEST_F(DnssecResolverRigTest, PrivateZonesAreTheForwarders) {
    SilentDnsServer silent(DnsRig::SpareAddress, 53);
    ASSERT_TRUE(silent.ok());
    DnssecResolver resolver(DnsRig::SpareAddress, _rig->trustAnchorFile().c_str());
    for (char const* name :
         {"s._domainkey.1.0.0.10.in-addr.arpa", "s._domainkey.1.168.192.in-addr.arpa",
          "s._domainkey.1.64.100.in-addr.arpa", "s._domainkey.d.f.ip6.arpa", "s._domainkey.8.e.f.ip6.arpa"}) {
        SCOPED_TRACE(name);
        EXPECT_THROW_MSG(resolver.query(name, DnssecResolver::TypeTxt, DeltaTime::fromMilliseconds(300)), IOException,
                         std::string("DNS lookup of ") + name +
                             " through 127.0.0.5 port 53 failed: no answer within 300 ms");
    }
}
