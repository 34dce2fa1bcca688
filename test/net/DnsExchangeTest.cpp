// Tests of DnsExchange against a scripted server: deadlines, TCP, retries.
#include "net/DnsExchange.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "net/DnsBytes.h"
#include "net/DnsTxtAnswer.h"
#include "net/HostileDnsServer.h"
#include "net/NamedServer.h"

using namespace dnsbytes;

namespace {

using Reply = HostileDnsServer::Reply;
using Replies = std::vector<std::string>;

// The owner and type match what every exchange in these tests asks for, "s.a.b" with type 16, so
// outcome() can read p=KEY back from it. The data is a length byte of 5 and then the five
// characters.
std::string const kTxt = record("s.a.b", 16, txt("p=KEY"));

// An empty list sends nothing at all, so the exchange can end only by its own times or by the
// deadline given to runAll().
Reply silent() {
    return [](std::string const&) { return Replies(); };
}
// The flags are captured by value because the returned lambda runs long after this call has ended.
Reply good(unsigned flags = QR | AA) {
    return [flags](std::string const& q) { return Replies{HostileDnsServer::answer(q, flags, 1, kTxt)}; };
}
// Over TCP a DNS message follows a two-byte length, which framed() adds; the same answer without
// it would be read with its id taken for the length.
Reply goodOverTcp() {
    return [](std::string const& q) {
        return Replies{HostileDnsServer::framed(HostileDnsServer::answer(q, QR | AA, 1, kTxt))};
    };
}
// The low four bits of the flags are the response code, so QR | 2 is an answer with rcode 2 and no
// records.
Reply bare(unsigned flags) {
    return [flags](std::string const& q) { return Replies{HostileDnsServer::answer(q, flags, 0, "")}; };
}
// TC is what tells the asking side to repeat the query over TCP; the answer carries no records, so
// p=KEY can come only from the TCP side.
Reply truncated() {
    return [](std::string const& q) { return Replies{HostileDnsServer::answer(q, QR | AA | TC, 0, "")}; };
}
// The records of a finished exchange, or its failure.
std::string outcome(DnsExchange const& exchange) {
    // Failure and success share one string, so a table row needs a single expected value. A failed
    // exchange has its message left unread.
    if (!exchange.succeeded()) return str(exchange.failure());
    DnsTxtAnswer const answer = readTxtAnswer(exchange.message(), exchange.name());
    std::string text = "rcode " + std::to_string(answer.rcode);
    // Each record adds a space and its text: one gives "rcode 0 p=KEY", none gives just "rcode 2".
    for (String const& record : answer.records)
        text += " " + str(record);
    return text;
}

// The query's additional count: 1 with EDNS0.
unsigned additional(std::string const& query) { return static_cast<unsigned char>(query[11]); }

} // namespace

// What each kind of server makes of one exchange, UDP and TCP, with short
// times so that the silent ones end soon.
TEST(DnsExchangeTest, OutcomePerServerBehaviour) {
    struct Case {
        char const* what;
        Reply udp;
        Reply tcp;
        // With false the TCP connection is refused, which is a different outcome from a server
        // that accepts and stays silent.
        bool listenTcp;
        int dripMillis;
        bool closeTcp;
        // Exactly what outcome() returns, either a failure text or the response code with the
        // records.
        std::string outcome;
        bool tcpUsed;
    };
    Reply const none = silent();
    // On UDP a datagram with a foreign id or question is passed over and the wait goes on, while
    // one with the right id that cannot be read ends the exchange: "garbage with the id" announces
    // three records and carries one. An oversized TCP prefix makes the exchange wait for bytes
    // that never come, but a prefix of 5 is refused, being less than the 12 bytes of a header.
    Case const cases[] = {
        {"answer", good(), none, true, 0, false, "rcode 0 p=KEY", false},
        {"silence", none, none, true, 0, false, "no answer (timed out)", false},
        {"wrong id, then the answer",
         [](std::string const& q) {
             // The last argument makes the id differ from the query's. The second datagram must
             // still be accepted after the first.
             return Replies{HostileDnsServer::answer(q, QR | AA, 1, kTxt, 1),
                            HostileDnsServer::answer(q, QR | AA, 1, kTxt)};
         },
         none, true, 0, false, "rcode 0 p=KEY", false},
        {"wrong question, then the answer",
         [](std::string const& q) {
             // The name starts after the 12 header bytes: byte 12 is the length 1 and byte 13 the
             // "s", so this turns the question into x.a.b while the id stays right.
             std::string other = q;
             other[13] = 'x';
             return Replies{HostileDnsServer::answer(other, QR | AA, 1, kTxt),
                            HostileDnsServer::answer(q, QR | AA, 1, kTxt)};
         },
         none, true, 0, false, "rcode 0 p=KEY", false},
        {"empty datagram", [](std::string const&) { return Replies{""}; }, none, true, 0, false, "malformed answer",
         false},
        {"garbage with the id", [](std::string const& q) { return Replies{HostileDnsServer::answer(q, QR, 3, kTxt)}; },
         none, true, 0, false, "malformed answer", false},
        {"server failure", bare(QR | 2), none, true, 0, false, "rcode 2", false},
        {"FORMERR always", bare(QR | 1), none, true, 0, false, "rcode 1", false},
        {"truncated, then TCP", truncated(), goodOverTcp(), true, 0, false, "rcode 0 p=KEY", true},
        {"truncated, TCP silent", truncated(), none, true, 0, false, "no answer (timed out)", true},
        {"truncated, TCP drips", truncated(), goodOverTcp(), true, 40, false, "no answer (timed out)", true},
        {"truncated, TCP huge prefix", truncated(), [](std::string const&) { return Replies{u16(0xFFFF) + "abc"}; },
         true, 0, false, "no answer (timed out)", true},
        {"truncated, TCP prefix under a header", truncated(),
         [](std::string const&) { return Replies{u16(5) + "12345"}; }, true, 0, false, "malformed answer", true},
        {"truncated, TCP wrong id", truncated(),
         [](std::string const& q) {
             // A foreign id on the TCP connection ends the exchange at once, unlike on UDP.
             return Replies{HostileDnsServer::framed(HostileDnsServer::answer(q, QR, 1, kTxt, 7))};
         },
         true, 0, false, "answer to another query", true},
        {"truncated, TCP closes", truncated(), none, true, 0, true, "connection closed without an answer", true},
        {"truncated, TCP cut short", truncated(),
         [](std::string const& q) {
             // Two length bytes and 18 bytes of the message arrive before the connection closes. A
             // partial message counts as malformed; a close before any byte has its own text.
             return Replies{HostileDnsServer::framed(HostileDnsServer::answer(q, QR, 1, kTxt)).substr(0, 20)};
         },
         true, 0, true, "malformed answer", true},
        {"truncated, no TCP", truncated(), none, false, 0, false, "connection refused", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        HostileDnsServer::Options options;
        options.listenTcp = c.listenTcp;
        options.dripMillis = c.dripMillis;
        options.closeTcp = c.closeTcp;
        HostileDnsServer server(c.udp, c.tcp, options);
        ASSERT_NE(0, server.port());
        DnsExchange exchange(IpAddress::localhost(), server.port(), "s.a.b", 16, false);
        exchange.setTimes(250, 300);
        // The deadline lies far beyond the short times set above, so those end the silent cases.
        // Both would give the same failure text.
        DnsExchange::runAll({&exchange}, DnsExchange::nowMillis() + 5000);
        EXPECT_EQ(c.outcome, outcome(exchange));
        // This is true even when the connection was refused: what counts is that TCP was tried.
        EXPECT_EQ(c.tcpUsed, exchange.usedTcp());
    }
}

// A silent server is asked twice within the try; FORMERR to the EDNS0 query
// brings one more query without it.
TEST(DnsExchangeTest, ResendsAndRetriesWithoutEdns) {
    {
        HostileDnsServer server(silent(), silent());
        DnsExchange exchange(IpAddress::localhost(), server.port(), "s.a.b", 16, false);
        exchange.setTimes(300, 300);
        DnsExchange::runAll({&exchange}, DnsExchange::nowMillis() + 5000);
        EXPECT_EQ("no answer (timed out)", str(exchange.failure()));
        EXPECT_EQ(2u, server.udpQueries().size());
    }
    HostileDnsServer server(
        [](std::string const& q) {
            // Byte 11 of the query tells the two apart: with EDNS0 it is 1 and the server answers
            // rcode 1 announcing no records, without it the answer announces the one in kTxt.
            return Replies{HostileDnsServer::answer(q, additional(q) ? QR | 1 : QR | AA, additional(q) ? 0 : 1, kTxt)};
        },
        silent());
    DnsExchange exchange(IpAddress::localhost(), server.port(), "s.a.b", 16, false);
    DnsExchange::runAll({&exchange}, DnsExchange::nowMillis() + 5000);
    EXPECT_EQ("rcode 0 p=KEY", outcome(exchange));
    std::vector<std::string> const queries = server.udpQueries();
    // The lines below index both queries, so a wrong count has to end the test here.
    ASSERT_EQ(2u, queries.size());
    EXPECT_EQ(1u, additional(queries[0]));
    EXPECT_EQ(0u, additional(queries[1]));
}

// A port where nothing listens refuses at once; IPv6 works as IPv4; TCP may
// come first; many exchanges run side by side, the silent one cut by the
// overall deadline.
TEST(DnsExchangeTest, RefusalIpv6AndParallelExchanges) {
    DnsExchange refused(IpAddress::localhost(), NamedServer::freePort(), "s.a.b", 16, false);
    HostileDnsServer::Options onV6;
    onV6.address = "::1";
    HostileDnsServer v6(good(), silent(), onV6);
    DnsExchange overV6(IpAddress::parse("::1"), v6.port(), "s.a.b", 16, false);
    HostileDnsServer quiet(silent(), silent());
    DnsExchange stalled(IpAddress::localhost(), quiet.port(), "s.a.b", 16, false);
    // The UDP side is silent, so an exchange that began with UDP would get no answer from it.
    HostileDnsServer tcpServer(silent(), goodOverTcp());
    DnsExchange tcpOnly(IpAddress::localhost(), tcpServer.port(), "s.a.b", 16, false);
    tcpOnly.setTcpOnly(true);
    // One call drives all four, so the silent server must not hold up the others: they have to
    // finish within the same 500 milliseconds.
    DnsExchange::runAll({&refused, &overV6, &stalled, &tcpOnly}, DnsExchange::nowMillis() + 500);
    EXPECT_EQ("rcode 0 p=KEY", outcome(tcpOnly));
    EXPECT_TRUE(tcpOnly.usedTcp());
    EXPECT_TRUE(tcpServer.udpQueries().empty());
    EXPECT_EQ("connection refused", outcome(refused));
    EXPECT_EQ("rcode 0 p=KEY", outcome(overV6));
    EXPECT_EQ("no answer (timed out)", outcome(stalled));
}
