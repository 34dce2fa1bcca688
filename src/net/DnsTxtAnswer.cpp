// DnsTxtAnswer: TXT extraction along the CNAME chain of an answer.
#include "net/DnsTxtAnswer.h"

#include "lang/Exception.h"

// Reduces a parsed message to what it says about one TXT name: the aliases are followed first,
// because only the TXT records of the chain's last name are then collected. parseTxtAnswer puts
// parsing and the check against the query before that.
DnsTxtAnswer readTxtAnswer(DnsMessage const& message, StringDsc const& name) {
    DnsTxtAnswer answer;
    answer.rcode = message.rcode;
    answer.authoritative = message.authoritative;
    answer.chain = message.aliasChain(name);
    StringDsc const last = answer.lastName(name);
    for (DnsRecord const& record : message.answers) {
        if (record.type != DnsMessage::TypeTxt || record.dnsClass != DnsMessage::ClassIn) continue;
        if (!sameDnsName(record.owner, last)) continue;
        answer.records.push_back(record.joinedStrings());
    }
    return answer;
}

DnsTxtAnswer parseTxtAnswer(unsigned char const* bytes, int length, StringDsc const& name, uint16_t id) {
    DnsMessage const message = DnsMessage::parse(bytes, length);
    // Checked before any record is used, so an answer to another question fails and is not taken
    // for an empty result.
    if (!message.answersQuery(id, name, DnsMessage::TypeTxt)) throw ParseException("Answer to another query");
    return readTxtAnswer(message, name);
}
