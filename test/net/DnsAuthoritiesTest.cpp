// Tests of DnsAuthorities against named instances on loopback addresses that
// share one port, and scripted servers beside them, in a network namespace
// of the test's own (named listens only on addresses an interface holds).
#include "net/DnsAuthorities.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "net/DnsBytes.h"
#include "net/HostileDnsServer.h"
#include "net/NamedServer.h"
#include "net/NetworkNamespace.h"
#include "net/SilentDnsServer.h"

using namespace dnsbytes;

namespace {

using Replies = std::vector<std::string>;
using Zones = std::vector<std::pair<std::string, std::string>>;

// The aliases each lead somewhere different: inzone stays inside a.test, so its answer still ends
// in records; alias leaves for c.test; chain goes on from there to e.test; loop comes back here
// through l.c.test. host has an address but no TXT, which separates "nodata" from "noname". The
// key text is split into two strings that must be joined to "v=DKIM1; p=GOOD".
std::string const kA = zoneOf("@ NS ns1\n@ NS ns2\nns1 A 127.0.0.2\nns2 A 127.0.0.3\n"
                              "s1._domainkey TXT \"v=DKIM1; p=\" \"GOOD\"\n"
                              "inzone CNAME s1._domainkey\n"
                              "alias CNAME k.c.test.\n"
                              "chain CNAME k2.c.test.\n"
                              "loop CNAME l.c.test.\n"
                              "host A 192.0.2.1\n");
std::string const kC = zoneOf("@ NS ns\nns A 127.0.0.4\nk TXT \"p=K\"\nk2 CNAME m.e.test.\nl CNAME loop.a.test.\n");
// Shares its server with c.test yet is a zone of its own, so the alias from k2.c.test has to open
// a new link in the report.
std::string const kE = zoneOf("@ NS ns\nns A 127.0.0.4\nm TXT \"p=M\"\n");
// Two servers given different keys stand for a secondary with outdated data: same names and
// addresses, only the p= text differs.
std::string oldZone(char const* key) {
    return zoneOf(std::string("@ NS ns1\n@ NS ns2\nns1 A 127.0.0.2\nns2 A 127.0.0.3\ns TXT \"p=") + key + "\"\n");
}
// Five name servers, one for each way of answering: ns1 has the zone, ns2 is a named without
// lame.test and refuses, ns3 to ns5 are the scripted servers.
std::string const kLame = zoneOf("@ NS ns1\n@ NS ns2\n@ NS ns3\n@ NS ns4\n@ NS ns5\n"
                                 "ns1 A 127.0.0.2\nns2 A 127.0.0.4\nns3 A 127.0.0.7\nns4 A 127.0.0.8\n"
                                 "ns5 A 127.0.0.9\ns TXT \"p=L\"\n");

// One line per link: the name, its zone, its servers' outcomes sorted (the
// resolver may rotate them); then the report's failure.
std::string render(DnsAuthorityReport const& report) {
    std::string text;
    for (DnsZoneCheck const& link : report.links) {
        std::vector<std::string> answers;
        for (DnsAuthorityAnswer const& a : link.answers) {
            std::string line = str(a.describe());
            // Indexed by the outcome, so the texts must stay in the order of its enumerators. Only
            // " failed " ends in a space, because the reason is appended directly after it.
            static char const* const kinds[] = {" records", " alias", " noname", " nodata", " failed "};
            line += kinds[a.outcome];
            for (String const& r : a.records)
                line += " " + str(r);
            // With the outcome Alias the name is where the answer leads ("alias k.c.test");
            // otherwise it is a name passed on the way to the result ("records p=L via x").
            for (String const& name : a.chain)
                line += (a.outcome == DnsAuthorityAnswer::Alias ? " " : " via ") + str(name);
            line += str(a.reason);
            answers.push_back(line);
        }
        // Each line begins with the server's description, so sorting puts ns1 before ns2 whatever
        // order they were asked in.
        std::sort(answers.begin(), answers.end());
        // A link's failure follows the colon without a space; when no zone was found the line
        // reads "x in :finding the zone...".
        text += str(link.name) + " in " + str(link.zone) + ":" + str(link.failure);
        for (std::string const& a : answers)
            text += "\n  " + a;
        text += "\n";
    }
    if (report.failure.length > 0) text += "! " + str(report.failure) + "\n";
    return text;
}

// The servers of the tests, in the namespace: named on 127.0.0.2 (every
// zone, and the resolver), 127.0.0.3 (a.test, and old.test with an old key)
// and 127.0.0.4 (c.test, e.test); scripted ones on 127.0.0.7 (silent), .8
// (TC, then a TCP connection that never answers) and .9 (not authoritative).
class Servers {
public:
    // Must run inside the namespace, where the loopback addresses exist. On failure it returns
    // false with the cause in log; servers already started stay owned by this object.
    bool start(int port, std::string& log) {
        std::vector<std::pair<std::string, Zones>> const named = {
            {"127.0.0.2",
             {{"a.test", kA}, {"c.test", kC}, {"e.test", kE}, {"old.test", oldZone("NEW")}, {"lame.test", kLame}}},
            {"127.0.0.3", {{"a.test", kA}, {"old.test", oldZone("OLD")}}},
            {"127.0.0.4", {{"c.test", kC}, {"e.test", kE}}},
        };
        for (auto const& server : named) {
            // Stored before it is started, so that the log of a failed start can still be read
            // from back().
            _named.emplace_back(new NamedServer());
            if (!_named.back()->startZones(server.first, port, server.second)) {
                log = _named.back()->log();
                return false;
            }
        }
        _silent.reset(new SilentDnsServer("127.0.0.7", port));
        if (!_silent->ok()) {
            log = "no silent server at 127.0.0.7";
            return false;
        }
        // An empty list of replies means no answer. Both scripted servers use it as their second
        // handler, the one for TCP.
        HostileDnsServer::Reply const silent = [](std::string const&) { return Replies(); };
        HostileDnsServer::Options at;
        at.port = port;
        at.address = "127.0.0.8";
        // The TC bit sends the client to TCP, where nothing is answered, so the expected outcome
        // is a time-out and not a truncated reply.
        _hostile.emplace_back(new HostileDnsServer(
            [](std::string const& q) { return Replies{HostileDnsServer::answer(q, QR | AA | TC, 0, "")}; }, silent,
            at));
        at.address = "127.0.0.9";
        _hostile.emplace_back(new HostileDnsServer(
            [](std::string const& q) {
                // The record is the same p=L that ns1 gives, but the flags lack AA; the answer
                // must be rejected for that alone.
                return Replies{HostileDnsServer::answer(q, QR, 1, record("s.lame.test", 16, txt("p=L")))};
            },
            silent, at));
        return true;
    }

private:
    // The servers live as long as this object, so it has to outlast every check made against them.
    std::vector<std::unique_ptr<NamedServer>> _named;
    std::vector<std::unique_ptr<HostileDnsServer>> _hostile;
    std::unique_ptr<SilentDnsServer> _silent;
};

} // namespace

// Every server of the zone, and of every zone an alias leads to, is asked;
// each says its own outcome, named by server name and address. A silent
// resolver fails the first link, naming it.
TEST(DnsAuthoritiesTest, AsksEveryServerOfEveryZone) {
    struct Case {
        char const* name;
        char const* resolver;
        std::string report; // PORT stands for the port
    };
    // The name is reported as it was asked for: "S.old.test." keeps its capital and final dot
    // while its zone is old.test. In the loop case the third name repeats the first, so the report
    // ends with the failure line instead of a third link. No server holds nozone.test, hence the
    // refusal.
    Case const cases[] = {
        {"s1._domainkey.a.test", "127.0.0.2",
         "s1._domainkey.a.test in a.test:\n"
         "  ns1.a.test (127.0.0.2) records v=DKIM1; p=GOOD\n"
         "  ns2.a.test (127.0.0.3) records v=DKIM1; p=GOOD\n"},
        {"S.old.test.", "127.0.0.2",
         "S.old.test. in old.test:\n"
         "  ns1.old.test (127.0.0.2) records p=NEW\n"
         "  ns2.old.test (127.0.0.3) records p=OLD\n"},
        {"s.lame.test", "127.0.0.2",
         "s.lame.test in lame.test:\n"
         "  ns1.lame.test (127.0.0.2) records p=L\n"
         "  ns2.lame.test (127.0.0.4) failed query refused\n"
         "  ns3.lame.test (127.0.0.7) failed no answer (timed out)\n"
         "  ns4.lame.test (127.0.0.8) failed no answer (timed out)\n"
         "  ns5.lame.test (127.0.0.9) failed not authoritative\n"},
        {"inzone.a.test", "127.0.0.2",
         "inzone.a.test in a.test:\n"
         "  ns1.a.test (127.0.0.2) records v=DKIM1; p=GOOD via s1._domainkey.a.test\n"
         "  ns2.a.test (127.0.0.3) records v=DKIM1; p=GOOD via s1._domainkey.a.test\n"},
        {"alias.a.test", "127.0.0.2",
         "alias.a.test in a.test:\n"
         "  ns1.a.test (127.0.0.2) alias k.c.test\n"
         "  ns2.a.test (127.0.0.3) alias k.c.test\n"
         "k.c.test in c.test:\n"
         "  ns.c.test (127.0.0.4) records p=K\n"},
        {"chain.a.test", "127.0.0.2",
         "chain.a.test in a.test:\n"
         "  ns1.a.test (127.0.0.2) alias k2.c.test\n"
         "  ns2.a.test (127.0.0.3) alias k2.c.test\n"
         "k2.c.test in c.test:\n"
         "  ns.c.test (127.0.0.4) alias m.e.test\n"
         "m.e.test in e.test:\n"
         "  ns.e.test (127.0.0.4) records p=M\n"},
        {"loop.a.test", "127.0.0.2",
         "loop.a.test in a.test:\n"
         "  ns1.a.test (127.0.0.2) alias l.c.test\n"
         "  ns2.a.test (127.0.0.3) alias l.c.test\n"
         "l.c.test in c.test:\n"
         "  ns.c.test (127.0.0.4) alias loop.a.test\n"
         "! CNAME loop: loop.a.test -> l.c.test -> loop.a.test\n"},
        {"nothing.a.test", "127.0.0.2",
         "nothing.a.test in a.test:\n"
         "  ns1.a.test (127.0.0.2) noname\n"
         "  ns2.a.test (127.0.0.3) noname\n"},
        {"host.a.test", "127.0.0.2",
         "host.a.test in a.test:\n"
         "  ns1.a.test (127.0.0.2) nodata\n"
         "  ns2.a.test (127.0.0.3) nodata\n"},
        {"x.nozone.test", "127.0.0.2",
         "x.nozone.test in :finding the zone of x.nozone.test through 127.0.0.2 port PORT failed: query refused\n"},
        {"s.a.test", "127.0.0.7",
         "s.a.test in :finding the zone of s.a.test through 127.0.0.7 port PORT failed: no answer (timed out)\n"},
    };
    // Chosen outside the namespace because the expected texts need it again after the run.
    int const port = NamedServer::freePort();
    ASSERT_NE(0, port);
    // The lambda hands back only text, so the reports are compared out here and not where the
    // servers run.
    NamespaceRun const run = inOwnNetworkNamespace(kThreeLoopbackAddresses, [&] {
        Servers servers;
        std::string log;
        // This message has no '\x1e' at its end, so the count of reports below fails and prints
        // it.
        if (!servers.start(port, log)) return "servers did not start: " + log;
        std::string reports;
        for (Case const& c : cases) {
            // The port is given twice: once for the resolver and once for the zones' own servers,
            // since none of them listens on 53 here.
            DnsAuthorities authorities(DnsServer(IpAddress(c.resolver), port), port);
            authorities.setTimes(400, 400, 5000);
            // Reports span several lines, so a character that they don't contain marks the end of
            // each.
            reports += render(authorities.check(c.name)) + '\x1e';
        }
        return reports;
    });
    // Comes before the count, which would otherwise fail where the namespace can't be had.
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    std::vector<std::string> const reports = splitEnded(run.output, '\x1e');
    // Fatal on a mismatch, because the loop uses the index of a report to pick its case.
    ASSERT_EQ(std::size(cases), reports.size()) << run.output;
    for (size_t i = 0; i < reports.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        std::string expected = cases[i].report;
        // One replacement is enough: a case names the port at most once.
        size_t at = expected.find("PORT");
        if (at != std::string::npos) expected.replace(at, 4, std::to_string(port));
        EXPECT_EQ(expected, reports[i]);
    }
}

// The resolver of a resolver file is its first name server; a file that is
// not a regular one is refused without blocking.
TEST(DnsAuthoritiesResolverTest, TakesTheFirstServerOfTheResolverFile) {
    // A writable array, since mkdtemp puts the final name in place of the X's; path can be built
    // only afterwards.
    char directory[] = "/tmp/tvlo-authorities-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(directory));
    std::string const path = std::string(directory) + "/resolv.conf";
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the file is read.
    std::ofstream(path) << "search a.test\nnameserver 192.0.2.7\nnameserver 192.0.2.8\n";
    EXPECT_EQ("192.0.2.7 port 53", str(DnsAuthorities::forResolverFile(path.c_str()).resolver().describe()));
    unlink(path.c_str());
    // mkfifo fails on an existing name, so the regular file had to go first. A plain blocking open
    // of a FIFO for reading waits for a writer, and none ever comes here, so such an open would
    // hang the test.
    ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
    EXPECT_THROW_MSG(DnsAuthorities::forResolverFile(path.c_str()), IOException,
                     "Error opening " + path + ": not a regular file");
    unlink(path.c_str());
    // Works only on an empty directory, hence after the FIFO is removed.
    rmdir(directory);
}
