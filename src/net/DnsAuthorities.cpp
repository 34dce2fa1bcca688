// DnsAuthorities: zone, name servers and their addresses through a resolver,
// then every address asked directly.
#include "net/DnsAuthorities.h"

#include <deque>
#include <memory>

#include "lang/Exception.h"
#include "net/DnsExchange.h"
#include "net/DnsMessage.h"
#include "net/DnsTxtAnswer.h"
#include "net/DnsTxtLookup.h"

namespace {

using ExchangeList = std::vector<std::unique_ptr<DnsExchange>>;

// The name one label up: "a.b.c" -> "b.c", "c" -> "" (the root).
StringDsc parentName(StringDsc const& name) {
    // With no dot left the parent is empty, the root, which is the last candidate findZone asks
    // about.
    int const dot = name.indexOf(".");
    return dot < 0 ? StringDsc() : name.substring(dot + 1, name.length);
}

// The list only borrows the pointers: `exchanges` keeps ownership and must outlive the call. Its
// order is unchanged, so callers can match answers to questions by index afterwards.
void runAll(ExchangeList const& exchanges, int64_t deadline) {
    std::vector<DnsExchange*> list;
    for (auto const& exchange : exchanges)
        list.push_back(exchange.get());
    DnsExchange::runAll(list, deadline);
}

// The failure of an exchange, or the words of a failing response code; ""
// when the exchange brought an answer that is no failure.
String failureOf(DnsExchange const& exchange) {
    // The exchange's own failure comes first, because message() is valid only after success. A
    // negative answer has to come out as "" here, or classify would never reach its test for
    // NxDomain.
    if (!exchange.succeeded()) return exchange.failure();
    return DnsMessage::rcodeText(exchange.message().rcode);
}

// The zone `message` shows for `name`, which it is no alias for: an SOA at
// the name itself in the answer, or an SOA of an enclosing zone in the
// authority section (with a negative answer). "" when neither.
String zoneShown(DnsMessage const& message, StringDsc const& name) {
    for (DnsRecord const& record : message.answers) {
        // A name that is an alias cannot be the top of a zone, and an SOA that follows belongs to
        // the alias's target. The empty result sends findZone on to the parent name.
        if (record.type == DnsMessage::TypeCname && sameDnsName(record.owner, name)) return String();
        if (record.type == DnsMessage::TypeSoa && sameDnsName(record.owner, name)) return String(record.owner);
    }
    // The authority section counts only when the answer section is empty. For x.a.example, an SOA
    // there owned by a.example gives the zone a.example at once, without a question about the
    // parent.
    if (!message.answers.empty()) return String();
    for (DnsRecord const& record : message.authority)
        if (record.type == DnsMessage::TypeSoa && isInDnsZone(name, record.owner)) return String(record.owner);
    return String();
}

// The addresses `message` gives for `name`, through its aliases.
void addAddresses(DnsMessage const& message, StringDsc const& name, std::vector<IpAddress>& addresses) {
    std::vector<String> chain;
    try {
        // A chain that cannot be followed leaves `addresses` as it was, so findServers sees a
        // lookup that brought no address.
        chain = message.aliasChain(name);
    } catch (ParseException const&) {
        return;
    }
    // Address records are owned by the end of the chain. With n -> h the A record belongs to h,
    // and a comparison with n would find nothing.
    StringDsc const last = chain.empty() ? name : StringDsc(chain.back());
    for (DnsRecord const& record : message.answers)
        if ((record.type == DnsMessage::TypeA || record.type == DnsMessage::TypeAaaa) &&
            record.dnsClass == DnsMessage::ClassIn && sameDnsName(record.owner, last))
            addresses.push_back(record.address);
}

// The outcome of one authoritative server's answer about `name` in `zone`.
void classify(DnsExchange const& exchange, StringDsc const& name, StringDsc const& zone, DnsAuthorityAnswer& answer) {
    // The failure returns below leave the outcome at its initial Failed, with the reason set. This
    // assignment also clears the reason findServers put there, so an answer that succeeds ends
    // without one.
    answer.reason = failureOf(exchange);
    if (answer.reason.length > 0) return;
    DnsMessage const& message = exchange.message();
    // A server that answers from its cache, or does not hold the zone, leaves this flag off. Its
    // records must not pass for the zone's own.
    if (!message.authoritative) {
        answer.reason = "not authoritative";
        return;
    }
    DnsTxtAnswer txt;
    try {
        txt = readTxtAnswer(message, name);
    } catch (ParseException const& e) {
        answer.reason = e.getMessage();
        return;
    }
    answer.chain = txt.chain;
    // Finds the first name outside the zone and cuts the chain right after it, since that name's
    // own servers have to say what follows. In zone a.example, {b.a.example, c.b.example,
    // d.b.example} becomes {b.a.example, c.b.example}, and check() goes on from c.b.example.
    for (size_t i = 0; i < answer.chain.size(); ++i) {
        if (isInDnsZone(answer.chain[i], zone)) continue;
        answer.chain.resize(i + 1);
        answer.outcome = DnsAuthorityAnswer::Alias;
        return;
    }
    answer.records = txt.records;
    // Reached only when the whole chain stays inside the zone. NxDomain is tested before the
    // record list, because a name that does not exist has no records either and would read as
    // NoData.
    if (message.rcode == DnsMessage::NxDomain)
        answer.outcome = DnsAuthorityAnswer::NoName;
    else
        answer.outcome = txt.records.empty() ? DnsAuthorityAnswer::NoData : DnsAuthorityAnswer::Records;
}

} // namespace

String DnsAuthorityAnswer::describe() const {
    String text(nsName);
    if (address.isNone()) return text;
    return text.append(" (").append(address.toString()).append(')');
}

DnsAuthorities::DnsAuthorities(DnsServer const& resolver, int authorityPort)
    : _resolver(resolver), _authorityPort(authorityPort), _udpTryMillis(DnsExchange::UdpTryMillis),
      _tcpMillis(DnsExchange::TcpMillis) {}

DnsAuthorities DnsAuthorities::forResolverFile(CString const& path) {
    return DnsAuthorities(DnsTxtLookup::readResolverFile(path).servers.front());
}

// The first two times are copied into each exchange by newExchange, and the last is read when
// check() starts, so a change reaches only checks begun after it.
void DnsAuthorities::setTimes(int udpTryMillis, int tcpMillis, int checkMillis) {
    _udpTryMillis = udpTryMillis;
    _tcpMillis = tcpMillis;
    _checkMillis = checkMillis;
}

// The result is false whatever the reason, so that findZone and findServers can record the failure
// and stop in one statement.
bool DnsAuthorities::resolverFailed(DnsZoneCheck& link, char const* what, StringDsc const& name,
                                    String const& reason) const {
    link.failure = what;
    link.failure.append(name).append(" through ").append(_resolver.describe()).append(" failed: ").append(reason);
    return false;
}

std::unique_ptr<DnsExchange> DnsAuthorities::newExchange(IpAddress const& server, int port, StringDsc const& name,
                                                         int type, bool recursion) const {
    std::unique_ptr<DnsExchange> exchange(new DnsExchange(server, port, name, type, recursion));
    exchange->setTimes(_udpTryMillis, _tcpMillis);
    return exchange;
}

// From the name up, one SOA question at a time, until an answer shows the
// zone.
bool DnsAuthorities::findZone(DnsZoneCheck& link, int64_t deadline) const {
    // Each turn drops one label, so the loop ends at the root at the latest: x.a.example,
    // a.example, example, then the empty name.
    String candidate(link.name);
    for (;;) {
        std::unique_ptr<DnsExchange> const exchange =
            newExchange(_resolver.address, _resolver.port, candidate, DnsMessage::TypeSoa, true);
        DnsExchange::runAll(std::vector<DnsExchange*>(1, exchange.get()), deadline);
        String const reason = failureOf(*exchange);
        if (reason.length > 0) return resolverFailed(link, "finding the zone of ", link.name, reason);
        link.zone = zoneShown(exchange->message(), candidate);
        // The root zone's name is itself empty, so an empty link.zone can still be a find. When
        // the root was asked, the presence of answers tells that apart from no zone at all.
        if (link.zone.length > 0 || (candidate.length == 0 && exchange->message().answers.size() > 0)) return true;
        if (candidate.length == 0) {
            link.failure = String("no zone found for ").append(link.name);
            return false;
        }
        candidate = String(parentName(candidate));
    }
}

// The NS names of the zone, then the A and AAAA addresses of each, all
// asked at once.
bool DnsAuthorities::findServers(DnsZoneCheck& link, int64_t deadline) const {
    std::unique_ptr<DnsExchange> const exchange =
        newExchange(_resolver.address, _resolver.port, link.zone, DnsMessage::TypeNs, true);
    DnsExchange::runAll(std::vector<DnsExchange*>(1, exchange.get()), deadline);
    String const reason = failureOf(*exchange);
    if (reason.length > 0) return resolverFailed(link, "finding the name servers of zone ", link.zone, reason);
    std::vector<String> names;
    for (DnsRecord const& record : exchange->message().answers)
        if (record.type == DnsMessage::TypeNs && sameDnsName(record.owner, link.zone)) names.push_back(record.target);
    if (names.empty()) {
        link.failure = String("no name servers for zone ").append(link.zone);
        return false;
    }
    // Two lookups for each name, A then AAAA. The loop below relies on this order: name i owns
    // lookups 2i and 2i + 1, so name 1 has 2 and 3.
    ExchangeList lookups;
    for (String const& name : names)
        for (int type : {DnsMessage::TypeA, DnsMessage::TypeAaaa})
            lookups.push_back(newExchange(_resolver.address, _resolver.port, name, type, true));
    runAll(lookups, deadline);
    for (size_t i = 0; i < names.size(); ++i) {
        std::vector<IpAddress> addresses;
        String failure;
        for (size_t j = 2 * i; j < 2 * i + 2; ++j) {
            // One address family may fail without harm while the other gives an address. If both
            // fail, the AAAA failure is the one kept.
            String const lookupFailure = failureOf(*lookups[j]);
            if (lookupFailure.length == 0)
                addAddresses(lookups[j]->message(), names[i], addresses);
            else
                failure = lookupFailure;
        }
        DnsAuthorityAnswer answer;
        answer.nsName = names[i];
        // This text is final only for a name without addresses, which still gets one entry so that
        // it shows in the report. The copies made for real addresses lose it in classify.
        answer.reason = "no address found for the server name";
        if (failure.length > 0) answer.reason.append(" (").append(failure).append(')');
        if (addresses.empty()) link.answers.push_back(answer);
        for (IpAddress const& address : addresses) {
            answer.address = address;
            link.answers.push_back(answer);
        }
    }
    return true;
}

void DnsAuthorities::askServers(DnsZoneCheck& link, int64_t deadline) const {
    ExchangeList exchanges;
    // Points into link.answers, index for index with `exchanges`. The pointers hold because
    // nothing is added to that vector before classify has written through them. Entries without an
    // address are left out, which keeps the two lists aligned.
    std::vector<DnsAuthorityAnswer*> asked;
    for (DnsAuthorityAnswer& answer : link.answers) {
        if (answer.address.isNone()) continue;
        exchanges.push_back(newExchange(answer.address, _authorityPort, link.name, DnsMessage::TypeTxt, false));
        asked.push_back(&answer);
    }
    runAll(exchanges, deadline);
    for (size_t i = 0; i < asked.size(); ++i)
        classify(*exchanges[i], link.name, link.zone, *asked[i]);
}

// Each step needs what the one before stored in the link: the zone, then the addresses. When a
// step fails, link.failure says why, the later steps are skipped, and the link is returned all the
// same.
DnsZoneCheck DnsAuthorities::checkLink(StringDsc const& name, int64_t deadline) const {
    DnsZoneCheck link;
    link.name = name;
    if (findZone(link, deadline) && findServers(link, deadline)) askServers(link, deadline);
    return link;
}

DnsAuthorityReport DnsAuthorities::check(StringDsc const& name) const {
    if (name.length > DnsMessage::MaxName) throw ParseException("name too long");
    // One deadline for the whole check, handed down to each poll loop, so a link reached late gets
    // only the time that is left.
    int64_t const deadline = DnsExchange::nowMillis() + _checkMillis;
    DnsAuthorityReport report;
    // Paths wait in a queue, so targets are checked in the order they were found, starting with
    // the name itself. `seen` holds the names ever queued: two servers giving the same alias add
    // one link, not two.
    std::deque<std::vector<String>> paths(1, std::vector<String>(1, String(name)));
    std::vector<String> seen(1, String(name));
    while (!paths.empty()) {
        // Copied, because pop_front destroys the element.
        std::vector<String> const path = paths.front();
        paths.pop_front();
        report.links.push_back(checkLink(path.back(), deadline));
        report.links.back().path = path;
        for (DnsAuthorityAnswer const& answer : report.links.back().answers) {
            if (answer.outcome != DnsAuthorityAnswer::Alias) continue;
            std::vector<String> next = path;
            // The chain starts after the name asked, so appending it continues the path: {a} plus
            // {b, c} gives {a, b, c}.
            next.insert(next.end(), answer.chain.begin(), answer.chain.end());
            String failure;
            // Compares the new last name with those before it: {a, b} plus {a} is the loop a -> b
            // -> a. This has to come before the test of `known`, which would pass over the
            // repeated name in silence.
            for (size_t i = 0; i + 1 < next.size(); ++i)
                if (sameDnsName(next[i], next.back())) failure = "CNAME loop: ";
            // A path holds one name more than it has links, hence the 1: nine names make eight
            // links. Returning here, as for a loop, keeps the links checked so far in the report.
            if (failure.length == 0 && next.size() > 1 + DnsMessage::MaxAliases) {
                report.failure = String("CNAME chain of ").append(name).append(" longer than 8 links");
                return report;
            }
            if (failure.length > 0) {
                for (size_t i = 0; i < next.size(); ++i)
                    failure.append(i ? " -> " : "").append(next[i]);
                report.failure = failure;
                return report;
            }
            bool known = false;
            for (String const& s : seen)
                known = known || sameDnsName(s, next.back());
            if (known) continue;
            seen.push_back(next.back());
            paths.push_back(next);
        }
    }
    return report;
}
