// DnsTxtAnswer: the TXT records and the alias chain read from one answer.
#ifndef TVLO_NET_DNSTXTANSWER_H
#define TVLO_NET_DNSTXTANSWER_H

#include <cstdint>
#include <vector>

#include "lang/String.h"
#include "net/DnsMessage.h"

// What one answer to a TXT query says about the name asked: its response
// code, whether it is authoritative, the CNAME chain followed from the name
// and the TXT records of the chain's last name. Records owned by any other
// name, of another class or another type are left out; a CNAME is never read
// as TXT. A plain value.
struct DnsTxtAnswer {
    int rcode = 0;
    bool authoritative = false;
    // The names the aliases led to, in order: a -> b -> c gives {b, c}.
    std::vector<String> chain;
    // Each record's strings joined without separators, in answer order.
    std::vector<String> records;

    // The chain's last name, or `asked` when it is no alias.
    StringDsc lastName(StringDsc const& asked) const { return chain.empty() ? asked : StringDsc(chain.back()); }
};

// The answer `message` gives for the TXT records of `name`; throws the
// CnameChainException of DnsMessage::aliasChain for a loop or a chain too
// long.
DnsTxtAnswer readTxtAnswer(DnsMessage const& message, StringDsc const& name);

// parse, check and read in one: `length` bytes answering query `id` for the
// TXT records of `name`. Throws DnsMessage::parse's ParseException, or
// ParseException "Answer to another query" when the id, QR or question differ.
DnsTxtAnswer parseTxtAnswer(unsigned char const* bytes, int length, StringDsc const& name, uint16_t id);

#endif
