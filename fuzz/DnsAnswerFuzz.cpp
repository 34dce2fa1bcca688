// Fuzz target: DNS answers as bytes through DnsMessage::parse and
// parseTxtAnswer. Only ParseException escapes; whatever parses keeps its
// promises: names fit the wire limit, TXT records come only from the chain's
// last name and the chain has at most 8 links.
#include <cstdint>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "net/DnsMessage.h"
#include "net/DnsTxtAnswer.h"

namespace {

void checkRecords(std::vector<DnsRecord> const& records) {
    for (DnsRecord const& record : records) {
        FUZZ_CHECK_STRING(record.owner);
        // 255 wire bytes hold at most 253 presentation bytes, each byte of a
        // label escaped at most once.
        FUZZ_CHECK(record.owner.length <= 2 * 255);
        FUZZ_CHECK_STRING(record.target);
        for (String const& piece : record.strings)
            FUZZ_CHECK(piece.length <= 255);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 65535) return 0;
    int const length = static_cast<int>(size);
    DnsMessage message;
    if (!allowing<ParseException>(FUZZ_HERE, [&] { message = DnsMessage::parse(data, length); })) return 0;
    checkRecords(message.answers);
    checkRecords(message.authority);
    FUZZ_CHECK(message.rcode >= 0 && message.rcode < 4096);

    DnsTxtAnswer answer;
    StringDsc const asked = message.questionName;
    if (!allowing<ParseException>(FUZZ_HERE, [&] { answer = parseTxtAnswer(data, length, asked, message.id); }))
        return 0;
    FUZZ_CHECK(answer.chain.size() <= static_cast<size_t>(DnsMessage::MaxAliases));
    size_t owned = 0;
    for (DnsRecord const& record : message.answers)
        if (record.type == DnsMessage::TypeTxt && record.dnsClass == DnsMessage::ClassIn &&
            sameDnsName(record.owner, answer.lastName(asked)))
            ++owned;
    FUZZ_CHECK(answer.records.size() == owned);
    return 0;
}
