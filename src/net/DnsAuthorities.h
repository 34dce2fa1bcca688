// DnsAuthorities: the TXT records of a name as every authoritative server of
// its zone serves them, aliases into other zones followed.
#ifndef TVLO_NET_DNSAUTHORITIES_H
#define TVLO_NET_DNSAUTHORITIES_H

#include <cstdint>
#include <memory>
#include <vector>

#include "lang/String.h"
#include "net/DnsServer.h"
#include "net/IpAddress.h"

class DnsExchange;

// What one address of one name server said about one name.
struct DnsAuthorityAnswer {
    enum Outcome {
        Records, // TXT records of the name (or of the last name of an alias chain inside the zone)
        Alias,   // an alias chain that leaves the zone; the target's zone is checked as a link of its own
        NoName,  // NXDOMAIN
        NoData,  // the name exists without TXT records
        Failed   // `reason` says why
    };

    String nsName;
    IpAddress address;
    Outcome outcome = Failed;
    // Records: each record's strings joined, in answer order.
    std::vector<String> records;
    // The CNAME chain the server gave from the name asked: {b, c} for a -> b -> c.
    std::vector<String> chain;
    // Failed: "query refused", "not authoritative", "no answer (timed out)",
    // "no address found for the server name", the other words of
    // DnsExchange::failure and DnsMessage::rcodeText.
    String reason;

    // "ns1.a.example (192.0.2.1)", "ns1.a.example" when it has no address.
    String describe() const;
};

// One name of the chain and the servers of its zone.
struct DnsZoneCheck {
    String name;
    // The zone that holds `name`; empty when it could not be found.
    String zone;
    // The names that led here from the name checked, itself last: {a} for
    // the first link, {a, b, c} for c reached through a -> b -> c.
    std::vector<String> path;
    std::vector<DnsAuthorityAnswer> answers;
    // Set when the zone or its servers could not be found: "finding the zone
    // of a.example through 192.0.2.53 port 53 failed: query refused", "no
    // name servers for zone a.example".
    String failure;
};

// The whole check: links[0] for the name itself, then one link for every
// distinct target outside its zone that some server's alias led to.
struct DnsAuthorityReport {
    std::vector<DnsZoneCheck> links;
    // Set when the aliases loop or run too long: "CNAME loop: a -> b -> a",
    // "CNAME chain of a longer than 8 links".
    String failure;
};

// Finds the zone of a name through a recursive resolver (SOA queries from the
// name up to the zone's apex), its NS names and their A and AAAA addresses,
// then asks every address directly, without recursion, with EDNS0 and over
// TCP when truncated, for the name's TXT records; an answer counts only when
// authoritative. All servers of a zone are asked at once in one poll loop
// (DnsExchange::runAll), and the whole check ends within CheckMillis. A
// plain value; any number of threads may use one.
class DnsAuthorities {
public:
    static constexpr int CheckMillis = 10000;

    // Asks `resolver` to find the servers and talks to them at
    // `authorityPort` (53 but in tests).
    explicit DnsAuthorities(DnsServer const& resolver, int authorityPort = DnsServer::DefaultPort);
    // The first name server of a resolver file as the resolver (127.0.0.1
    // when it lists none); throws DnsTxtLookup::readResolverFile's
    // IOException.
    static DnsAuthorities forResolverFile(CString const& path = CString("/etc/resolv.conf"));

    DnsServer const& resolver() const { return _resolver; }

    // Shorter times for tests: one UDP try, one TCP exchange, the whole check.
    void setTimes(int udpTryMillis, int tcpMillis, int checkMillis);

    // Never throws for what the servers do; throws DnsMessage::query's
    // ParseException ("name too long", "empty label in name \"a..b\"") for
    // a name that cannot be asked.
    DnsAuthorityReport check(StringDsc const& name) const;

private:
    DnsZoneCheck checkLink(StringDsc const& name, int64_t deadline) const;
    bool findZone(DnsZoneCheck& link, int64_t deadline) const;
    bool findServers(DnsZoneCheck& link, int64_t deadline) const;
    void askServers(DnsZoneCheck& link, int64_t deadline) const;
    bool resolverFailed(DnsZoneCheck& link, char const* what, StringDsc const& name, String const& reason) const;
    // A new exchange with this object's times.
    std::unique_ptr<DnsExchange> newExchange(IpAddress const& server, int port, StringDsc const& name, int type,
                                             bool recursion) const;

    DnsServer _resolver;
    int _authorityPort;
    int _udpTryMillis;
    int _tcpMillis;
    int _checkMillis = CheckMillis;
};

#endif
