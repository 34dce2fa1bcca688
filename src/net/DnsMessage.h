// DnsMessage and DnsRecord: DNS queries built and answers parsed as bytes.
#ifndef TVLO_NET_DNSMESSAGE_H
#define TVLO_NET_DNSMESSAGE_H

#include <cstdint>
#include <vector>

#include "lang/Exception.h"
#include "lang/String.h"
#include "net/IpAddress.h"

// A CNAME chain that loops or runs past DnsMessage::MaxAliases names.
class CnameChainException : public ParseException {
public:
    explicit CnameChainException(CString const& message) : ParseException(message) {}
};

// One resource record of an answer or authority section. Names are in
// presentation form without the final dot ("a.example"), a '.' or '\' inside
// a label escaped with '\'. Only the fields of the record's type are set.
struct DnsRecord {
    String owner;
    int type = 0;
    int dnsClass = 0;
    uint32_t ttl = 0;
    std::vector<String> strings; // TXT: its character-strings
    String target;               // CNAME, NS: the name; SOA: the primary server
    IpAddress address;           // A, AAAA
    uint32_t serial = 0;         // SOA
    // The record's data as bytes, with the names in CNAME, NS and SOA data
    // uncompressed: "\x02ns\x01a\x00" for NS ns.a however the message
    // wrote it.
    String data;

    // TXT: the character-strings joined without separators: "a", "bc" ->
    // "abc".
    String joinedStrings() const;
};

// A DNS message as plain data, with the pure functions that build a query and
// read an answer. Nothing here touches the network, so crafted answers can be
// tested and fuzzed as bytes. A plain value; threads may share a const one.
struct DnsMessage {
    static constexpr int TypeA = 1;
    static constexpr int TypeNs = 2;
    static constexpr int TypeCname = 5;
    static constexpr int TypeSoa = 6;
    static constexpr int TypeTxt = 16;
    static constexpr int TypeAaaa = 28;
    static constexpr int TypeOpt = 41;
    static constexpr int TypeRrsig = 46;
    static constexpr int ClassIn = 1;
    static constexpr int NoError = 0;
    static constexpr int FormErr = 1;
    static constexpr int ServFail = 2;
    static constexpr int NxDomain = 3;
    static constexpr int Refused = 5;
    // Longest name in presentation form without the final dot.
    static constexpr int MaxName = 253;
    // The UDP payload size announced with EDNS0, and so the largest UDP answer.
    static constexpr int EdnsPayload = 4096;
    // The most CNAME links followed from one name.
    static constexpr int MaxAliases = 8;

    uint16_t id = 0;
    bool response = false;
    bool authoritative = false;
    bool truncated = false;
    bool recursionDesired = false;
    bool recursionAvailable = false;
    // With the upper bits of an OPT record's extended code: BADVERS is 16.
    int rcode = 0;
    bool hasEdns = false;
    int questionCount = 0;
    // The first question; empty when there is none.
    String questionName;
    int questionType = 0;
    int questionClass = 0;
    std::vector<DnsRecord> answers;
    std::vector<DnsRecord> authority;

    // The bytes of a query for `name` (one trailing dot allowed), class IN,
    // with RD when `recursion`, with an OPT record announcing EdnsPayload
    // when `edns`. Throws ParseException "name too long" (over MaxName, or a
    // label over 63 bytes) or "empty label in name \"a..b\"".
    static String query(uint16_t id, StringDsc const& name, int type, bool recursion, bool edns);

    // Reads `length` bytes of a message. Throws ParseException "Malformed DNS
    // message: " + the reason ("truncated header", "compression loop", "record
    // data runs past the end", ...) when any part of it cannot be read; no
    // byte outside the range is touched.
    static DnsMessage parse(unsigned char const* bytes, int length);

    // A response (QR) with `id` and exactly one question: `name` (case
    // ignored), `type`, class IN.
    bool answersQuery(uint16_t queryId, StringDsc const& name, int type) const;

    // The CNAME chain of the answer section from `name`: the names it leads
    // to in order (a -> b -> c gives {b, c}), empty when `name` is no alias.
    // Throws CnameChainException "CNAME loop: a -> b -> a" or "CNAME chain of
    // a longer than 8 links".
    std::vector<String> aliasChain(StringDsc const& name) const;
    // Appends `next` to the chain from `name`, the same checks as
    // aliasChain: ("a", {b}, "c") -> {b, c}; ("a", {b}, "a") throws
    // CnameChainException "CNAME loop: a -> b -> a"; a chain of MaxAliases
    // names throws it with "CNAME chain of a longer than 8 links".
    static void extendAliasChain(StringDsc const& name, std::vector<String>& chain, StringDsc const& next);

    // Words for a response code that is a failure: 1 -> "the server could not
    // read the query (FORMERR)", 2 -> "server failure", 5 -> "query refused";
    // 0 and 3 (NXDOMAIN) are no failure and give "".
    static String rcodeText(int rcode);
};

// Whether two names in presentation form are the same name: ASCII case is
// ignored, one trailing dot on either side too ("A.b." and "a.B").
bool sameDnsName(StringDsc const& a, StringDsc const& b);
// Whether `name` is `zone` or below it: ("x.a.b", "a.b") -> true, ("xa.b",
// "a.b") -> false; every name is below the root "".
bool isInDnsZone(StringDsc const& name, StringDsc const& zone);

#endif
