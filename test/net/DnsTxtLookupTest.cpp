// Tests of DnsTxtLookup against BIND's named on a loopback port.
#include "net/DnsTxtLookup.h"

#include <algorithm>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/StringObject.h"
#include "net/DnsBytes.h"
#include "net/HostileDnsServer.h"
#include "net/NamedServer.h"

namespace {

// The records of a lookup, sorted: the server may rotate them.
std::vector<std::string> texts(Ptr<LinkedList> const& records) {
    std::vector<std::string> result = strings(records);
    std::sort(result.begin(), result.end());
    return result;
}

std::string const kMedium(800, 'm'); // more than 512 bytes, within EDNS0's UDP size
std::string const kLarge(3000, 'L'); // more than any UDP answer the resolver takes

class DnsTxtLookupTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gServer = new NamedServer();
        bool started = gServer->start("a.b", "split IN TXT \"ab\" \"\" \"c d\"\n"
                                             "two IN TXT \"first\"\n"
                                             "two IN TXT \"second\"\n"
                                             "medium IN TXT" +
                                                 quotedStrings(kMedium) +
                                                 "\n"
                                                 "large IN TXT" +
                                                 quotedStrings(kLarge) +
                                                 "\n"
                                                 "host IN A 192.0.2.1\n");
        ASSERT_TRUE(started) << gServer->log();
    }
    static void TearDownTestSuite() {
        delete gServer;
        gServer = nullptr;
    }

    static DnsTxtLookup atServer() { return DnsTxtLookup(IpAddress::localhost(), gServer->port()); }

    static NamedServer* gServer;
};

NamedServer* DnsTxtLookupTest::gServer = nullptr;

} // namespace

// The strings of one record are joined; several records come back apart.
TEST_F(DnsTxtLookupTest, JoinsStringsOfEachRecord) {
    Ptr<LinkedList> records;
    ASSERT_TRUE(atServer().lookup("split.a.b", records));
    EXPECT_EQ(std::vector<std::string>{"abc d"}, texts(records));
    ASSERT_TRUE(atServer().lookup("TWO.a.b", records));
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), texts(records));
}

// A name that does not exist, and one without TXT records.
TEST_F(DnsTxtLookupTest, MissingNameAndMissingRecord) {
    Ptr<LinkedList> records;
    EXPECT_FALSE(atServer().lookup("nothing.a.b", records));
    EXPECT_EQ(0, records->size());
    EXPECT_TRUE(atServer().lookup("host.a.b", records));
    EXPECT_EQ(0, records->size());
}

// An answer over 512 bytes comes by UDP with EDNS0, a larger one by TCP
// after the truncated UDP answer; named's query log shows which (E, T).
TEST_F(DnsTxtLookupTest, LargeAnswersUseEdnsAndTcp) {
    Ptr<LinkedList> records;
    ASSERT_TRUE(atServer().lookup("medium.a.b", records));
    EXPECT_EQ(std::vector<std::string>{kMedium}, texts(records));
    EXPECT_TRUE(gServer->waitForLog("query: medium.a.b IN TXT +E(0) (127.0.0.1)", 10)) << gServer->log();

    ASSERT_TRUE(atServer().lookup("large.a.b", records));
    EXPECT_EQ(std::vector<std::string>{kLarge}, texts(records));
    EXPECT_TRUE(gServer->waitForLog("query: large.a.b IN TXT +E(0)T (127.0.0.1)", 10)) << gServer->log();
}

// The server may be an IPv6 address.
TEST_F(DnsTxtLookupTest, AsksAnIpv6Server) {
    Ptr<LinkedList> records;
    DnsTxtLookup lookup = DnsTxtLookup::forServer(("[::1]:" + std::to_string(gServer->port())).c_str());
    ASSERT_TRUE(lookup.lookup("split.a.b", records));
    EXPECT_EQ(std::vector<std::string>{"abc d"}, texts(records));
    EXPECT_TRUE(gServer->waitForLog("query: split.a.b IN TXT +E(0) (::1)", 10)) << gServer->log();
}

// Failures name the server and the reason: a refused query (a zone the
// server does not have), a port where nothing listens, a name too long.
TEST_F(DnsTxtLookupTest, FailuresNameTheReason) {
    Ptr<LinkedList> records;
    std::string const at = " at 127.0.0.1 port " + std::to_string(gServer->port()) + " failed: ";
    EXPECT_THROW_MSG(atServer().lookup("x.c.d", records), IOException, "DNS lookup of x.c.d" + at + "query refused");
    int const closed = NamedServer::freePort();
    EXPECT_THROW_MSG(DnsTxtLookup(IpAddress::localhost(), closed).lookup("x.a.b", records), IOException,
                     "DNS lookup of x.a.b at 127.0.0.1 port " + std::to_string(closed) + " failed: connection refused");
    std::string const longName = std::string(250, 'a') + ".a.b";
    EXPECT_THROW_MSG(atServer().lookup(longName.c_str(), records), IOException,
                     "DNS lookup of " + longName + at + "name too long");
}

// Server texts: the address, an optional port, IPv6 in brackets when a port
// follows.
TEST(DnsTxtLookupServerTest, ParsesServerTexts) {
    struct Case {
        char const* text;
        char const* described; // empty: fails with `error`
        char const* error;
    };
    Case const cases[] = {
        {"192.0.2.1", "192.0.2.1 port 53", ""},
        {"192.0.2.1:5353", "192.0.2.1 port 5353", ""},
        {"192.0.2.1:65535", "192.0.2.1 port 65535", ""},
        {"2001:db8::1", "[2001:db8::1] port 53", ""},
        {"[2001:db8::1]", "[2001:db8::1] port 53", ""},
        {"[::1]:5353", "[::1] port 5353", ""},
        {"192.0.2.1:", "", "Error in port \"\": number missing"},
        {"192.0.2.1:0", "", "Error in port \"0\": not between 1 and 65535"},
        {"192.0.2.1:65536", "", "Error in port \"65536\": not between 1 and 65535"},
        {"192.0.2.1:53x", "", "Error in port \"53x\": trailing characters after value"},
        {"[::1]:", "", "Error in port \"\": number missing"},
        {"ns.a.b", "", "Error parsing IP address \"ns.a.b\": number missing"},
        {"[::1", "", "Error parsing IP address \"[::1\": Illegal character '[' in hex byte"},
        {"[::1]53", "", "Error parsing IP address \"[::1]53\": Illegal character '[' in hex byte"},
        {"", "", "Error parsing IP address \"\": number missing"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        if (*c.described) {
            EXPECT_EQ(c.described, str(DnsTxtLookup::forServer(c.text).describe()));
        } else {
            EXPECT_THROW_MSG(DnsTxtLookup::forServer(c.text), ParseException, c.error);
        }
    }
    EXPECT_EQ("the system's name servers", str(DnsTxtLookup().describe()));
}

namespace {

using Replies = std::vector<std::string>;

// A recursive server of the test's own: each name maps to the answer
// records it gets, `flags` and rcode included.
struct Script {
    std::string name;
    unsigned flags;
    unsigned count;
    std::string records;
};

HostileDnsServer::Reply scripted(std::vector<Script> const& script) {
    return [script](std::string const& q) {
        for (Script const& s : script)
            if (q.compare(12, dnsbytes::name(s.name).size(), dnsbytes::name(s.name)) == 0)
                return Replies{HostileDnsServer::answer(q, s.flags, s.count, s.records)};
        return Replies{HostileDnsServer::answer(q, dnsbytes::QR | 3, 0, "")};
    };
}

std::string joined(std::vector<String> const& chain) {
    std::string text;
    for (String const& name : chain)
        text += (text.empty() ? "" : " ") + str(name);
    return text;
}

} // namespace

// Aliases are followed, also when the server stops at the first link, and
// the chain is reported; records of other names never count; a loop and a
// failing response code name themselves.
TEST(DnsTxtLookupAliasTest, FollowsChainsAndChecksOwners) {
    using namespace dnsbytes;
    unsigned const ok = QR | RD | 0x80;
    std::vector<Script> const script = {
        {"s.a.b", ok, 1, record("s.a.b", 5, name("k.c.d"))},
        {"k.c.d", ok, 2, record("k.c.d", 5, name("z.e.f")) + record("z.e.f", 16, txt("p=", "Z"))},
        {"evil.a.b", ok, 1, record("other.a.b", 16, txt("p=EVIL"))},
        {"loop.a.b", ok, 1, record("loop.a.b", 5, name("back.a.b"))},
        {"back.a.b", ok, 1, record("back.a.b", 5, name("loop.a.b"))},
        {"gone.a.b", ok | 3, 1, record("gone.a.b", 5, name("nx.c.d"))},
        {"notimp.a.b", QR | 4, 0, ""},
        {"yx.a.b", QR | 6, 0, ""},
    };
    struct Case {
        char const* name;
        bool exists;
        std::string records;
        std::string chain;
        std::string error; // else the outcome above
    };
    Case const cases[] = {
        {"s.a.b", true, "p=Z", "k.c.d z.e.f", ""},
        {"evil.a.b", true, "", "", ""},
        {"gone.a.b", false, "", "nx.c.d", ""},
        {"loop.a.b", true, "", "", "CNAME loop: loop.a.b -> back.a.b -> loop.a.b"},
        {"notimp.a.b", true, "", "", "the server does not implement this query (NOTIMP)"},
        {"yx.a.b", true, "", "", "a name that should not exist exists (YXDOMAIN)"},
    };
    HostileDnsServer server(scripted(script), HostileDnsServer::Reply([](std::string const&) { return Replies(); }));
    DnsTxtLookup const lookup(IpAddress::localhost(), server.port());
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<LinkedList> records;
        std::vector<String> chain;
        if (!c.error.empty()) {
            std::string const message = std::string("DNS lookup of ") + c.name + " at 127.0.0.1 port " +
                                        std::to_string(server.port()) + " failed: " + c.error;
            // Only the chain's faults have a type of their own.
            if (c.error.rfind("CNAME ", 0) == 0)
                EXPECT_THROW_MSG(lookup.lookup(c.name, records, chain), AliasChainException, message);
            else
                EXPECT_THROW_MSG(lookup.lookup(c.name, records, chain), IOException, message);
            continue;
        }
        EXPECT_EQ(c.exists, lookup.lookup(c.name, records, chain));
        std::vector<std::string> const found = texts(records);
        EXPECT_EQ(c.records, found.empty() ? "" : found[0]);
        EXPECT_EQ(c.chain, joined(chain));
    }
}

// The resolver file: nameserver lines in order, at most three, bad
// addresses skipped, 127.0.0.1 without any, and use-vc among the options;
// only a regular file is read, so a FIFO neither blocks nor is taken.
TEST(DnsTxtLookupResolverFileTest, ReadsServersOfRegularFilesOnly) {
    char directory[] = "/tmp/tvlo-resolv-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    std::string const dir = directory;
    struct Case {
        char const* text;
        char const* servers;
        bool useTcp;
    };
    Case const cases[] = {
        {"nameserver 192.0.2.1\nNAMESERVER\t::1\r\n", "192.0.2.1 port 53, [::1] port 53", false},
        {"nameserver fe80::1%eth0\nnameserver nonsense\nnameserver 192.0.2.9", "192.0.2.9 port 53", false},
        {"search a.b\n# nameserver 192.0.2.1\n", "127.0.0.1 port 53", false},
        {"nameserver 192.0.2.1\nnameserver 192.0.2.2\nnameserver 192.0.2.3\nnameserver 192.0.2.4\n"
         "options ndots:2 use-vc\n",
         "192.0.2.1 port 53, 192.0.2.2 port 53, 192.0.2.3 port 53", true},
        {"options use-vcx\n", "127.0.0.1 port 53", false},
    };
    std::string const path = dir + "/resolv.conf";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        std::ofstream(path) << c.text;
        DnsTxtLookup::ResolverConfig const config = DnsTxtLookup::readResolverFile(path.c_str());
        std::string listed;
        for (DnsServer const& server : config.servers)
            listed += (listed.empty() ? "" : ", ") + str(server.describe());
        EXPECT_EQ(c.servers, listed);
        EXPECT_EQ(c.useTcp, config.useTcp);
    }
    std::string const fifo = dir + "/fifo";
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    EXPECT_THROW_MSG(DnsTxtLookup::readResolverFile(fifo.c_str()), IOException,
                     "Error opening " + fifo + ": not a regular file");
    Ptr<LinkedList> records;
    EXPECT_THROW_MSG(DnsTxtLookup::forResolverFile(fifo.c_str()).lookup("x.a.b", records), IOException,
                     "DNS lookup of x.a.b failed: the resolver cannot be set up");
    unlink(fifo.c_str());
    unlink(path.c_str());
    rmdir(directory);
}
