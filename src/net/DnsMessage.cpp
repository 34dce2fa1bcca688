// DnsMessage: the query builder and the bound-checked answer reader.
#include "net/DnsMessage.h"

#include "lang/Exception.h"

namespace {

// Builds DNS query bytes and turns received bytes into a DnsMessage. Parsing runs one Reader over
// the header, questions, answers, authority and additional records in wire order, so each step
// relies on the one before having consumed exactly its own bytes. A failed check leaves by
// exception, so a half-read message is not returned. Names come out in presentation form, and the
// comparison functions at the end work on that form; the alias chain is followed with them.
constexpr int HeaderSize = 12;
// A name on the wire: 255 bytes at most, labels included.
constexpr int MaxWireName = 255;
constexpr int MaxLabel = 63;

[[noreturn]] void malformed(char const* reason) {
    String message("Malformed DNS message: ");
    message.append(reason);
    throw ParseException(message);
}

// Reads a message from its first byte on; every read is checked against the
// end, and a failed check throws the malformed-message ParseException.
class Reader {
public:
    Reader(unsigned char const* bytes, int length) : _bytes(bytes), _length(length) {}

    int pos() const { return _pos; }
    void need(int n, char const* what) const {
        // Comparing n with what is left, instead of adding it to the position, cannot overflow for
        // a large n. A negative n would pass the second test and move the position backwards, so
        // it is refused first.
        if (n < 0 || _length - _pos < n) malformed(what);
    }
    unsigned u8(char const* what) {
        need(1, what);
        return _bytes[_pos++];
    }
    unsigned u16(char const* what) {
        need(2, what);
        // High byte first, as the network sends it: 0x01 0x2C gives 300.
        unsigned value = static_cast<unsigned>(_bytes[_pos] << 8 | _bytes[_pos + 1]);
        _pos += 2;
        return value;
    }
    uint32_t u32(char const* what) {
        // Read in a statement of its own: both calls move the position, and the operands of | have
        // no fixed order of evaluation.
        uint32_t high = u16(what);
        return high << 16 | u16(what);
    }
    StringDsc bytes(int n, char const* what) {
        need(n, what);
        StringDsc view(reinterpret_cast<char const*>(_bytes + _pos), n);
        _pos += n;
        return view;
    }
    // The next `n` bytes, within the message, without moving past them.
    StringDsc peek(int n) const {
        need(n, "record data runs past the end");
        return StringDsc(reinterpret_cast<char const*>(_bytes + _pos), n);
    }
    void skip(int n, char const* what) {
        need(n, what);
        _pos += n;
    }
    // The name at the current position; `wire`, when given, gets its
    // uncompressed wire form appended.
    String name(String* wire = nullptr);

private:
    void appendLabel(String& text, int at, int length) const;

    unsigned char const* _bytes;
    int _length;
    int _pos = 0;
};

// The dot goes before each label but the first, so the text has no final dot. Escaping keeps a
// label "a.b" followed by "c", written a\.b.c, apart from the three labels a, b and c. The caller
// must have checked that the label's bytes lie within the message.
void Reader::appendLabel(String& text, int at, int length) const {
    if (text.length > 0) text.append('.');
    for (int i = 0; i < length; ++i) {
        char c = static_cast<char>(_bytes[at + i]);
        if (c == '.' || c == '\\') text.append('\\');
        text.append(c);
    }
}

// A name at the current position, compression pointers followed. Each
// pointer must lead strictly backwards from the label that holds it, so a
// chain of them ends; the position moves past the name's own bytes only.
String Reader::name(String* wire) {
    String text;
    int at = _pos;
    // Counts label and length bytes across jumps, which also ends loops that pass through labels.
    // With "a" at 12 and a pointer to 12 at 14, each round adds 2: 127 rounds make 254, and the
    // next makes 256 and throws.
    int wireLength = 0;
    bool jumped = false;
    for (;;) {
        if (at >= _length) malformed("name runs past the end");
        unsigned length = _bytes[at];
        if ((length & 0xC0) == 0xC0) {
            if (at + 1 >= _length) malformed("name runs past the end");
            // The low six bits and the next byte form an offset from the start of the message:
            // 0xC0 0x0C gives 12, the first byte after the header.
            int target = static_cast<int>((length & 0x3F) << 8 | _bytes[at + 1]);
            if (target >= at) malformed("compression loop");
            // What follows the name starts right after the first pointer, so later jumps must not
            // move the position again.
            if (!jumped) _pos = at + 2;
            jumped = true;
            at = target;
            continue;
        }
        // Top bits 01 and 10 end here, so from this point on the length is at most 63.
        if (length & 0xC0) malformed("unknown label type");
        wireLength += 1 + static_cast<int>(length);
        if (wireLength > MaxWireName) malformed("name too long");
        // The closing zero byte has already been counted, so the limit of 255 includes it.
        if (length == 0) break;
        if (at + 1 + static_cast<int>(length) > _length) malformed("name runs past the end");
        appendLabel(text, at + 1, static_cast<int>(length));
        // Takes the length byte along with the label. Pointers add nothing, which is what makes
        // the copy uncompressed.
        if (wire) wire->append(StringDsc(reinterpret_cast<char const*>(_bytes + at), 1 + static_cast<int>(length)));
        at += 1 + static_cast<int>(length);
    }
    // Without a jump, `at` stands on the closing zero byte, which belongs to the name.
    if (!jumped) _pos = at + 1;
    if (wire) wire->append('\0');
    return text;
}

// The character-strings of TXT data, each length within the data.
void readStrings(Reader& reader, int end, DnsRecord& record) {
    while (reader.pos() < end) {
        int n = static_cast<int>(reader.u8("TXT data runs past the end"));
        // Checked against the record's end, as the Reader itself knows only the message's end and
        // would let a string take bytes of the next record. A zero length is valid: 02 'h' 'i' 00
        // gives "hi" and "".
        if (reader.pos() + n > end) malformed("TXT string runs past its record");
        record.strings.push_back(String(reader.bytes(n, "TXT string runs past its record")));
    }
}

// The data of the types read here; the reader ends at `end` exactly or the
// data is malformed.
void readData(Reader& reader, int end, DnsRecord& record) {
    int const length = end - reader.pos();
    switch (record.type) {
    case DnsMessage::TypeTxt:
        // Peeked, because readStrings must go over the same bytes again to split them.
        record.data = String(reader.peek(length));
        readStrings(reader, end, record);
        break;
    case DnsMessage::TypeCname:
    case DnsMessage::TypeNs:
        record.target = reader.name(&record.data);
        break;
    case DnsMessage::TypeSoa:
        record.target = reader.name(&record.data);
        reader.name(&record.data);
        // The five 32-bit numbers after the two names. If the names already ran past `end`, the
        // count is negative and peek throws; if fewer than 20 bytes are left, the copy is short
        // and a later check throws.
        record.data.append(reader.peek(20 < end - reader.pos() ? 20 : end - reader.pos()));
        record.serial = reader.u32("SOA data runs past its record");
        reader.skip(16, "SOA data runs past its record");
        break;
    case DnsMessage::TypeA:
    case DnsMessage::TypeAaaa:
        // Comes first so that fromNetwork is handed exactly 4 or 16 bytes.
        if (length != (record.type == DnsMessage::TypeA ? 4 : 16)) malformed("address of the wrong length");
        record.data = String(reader.peek(length));
        record.address = IpAddress::fromNetwork(reader.bytes(length, "address runs past the end"));
        break;
    default:
        record.data = String(reader.bytes(length, "record data runs past the end"));
    }
    // Names and numbers are read up to the message's end, not the record's, so this is what
    // catches data that ran into the next record, as well as bytes left over.
    if (reader.pos() != end) malformed("record data does not fill its length");
}

DnsRecord readRecord(Reader& reader) {
    DnsRecord record;
    record.owner = reader.name();
    record.type = static_cast<int>(reader.u16("record runs past the end"));
    record.dnsClass = static_cast<int>(reader.u16("record runs past the end"));
    record.ttl = reader.u32("record runs past the end");
    int const length = static_cast<int>(reader.u16("record runs past the end"));
    // Makes sure the end passed to readData lies within the message.
    reader.need(length, "record data runs past the end");
    readData(reader, reader.pos() + length, record);
    return record;
}

void readHeader(Reader& reader, DnsMessage& message, unsigned counts[4]) {
    // Covers all six 16-bit fields at once, so the reads below cannot fail.
    reader.need(HeaderSize, "truncated header");
    message.id = static_cast<uint16_t>(reader.u16(""));
    unsigned const flags = reader.u16("");
    message.response = flags & 0x8000;
    message.authoritative = flags & 0x0400;
    message.truncated = flags & 0x0200;
    message.recursionDesired = flags & 0x0100;
    message.recursionAvailable = flags & 0x0080;
    // Only the low four bits are here; parse adds the upper ones from an OPT record.
    message.rcode = static_cast<int>(flags & 0x000F);
    for (int i = 0; i < 4; ++i)
        counts[i] = reader.u16("");
}

void appendU16(String& bytes, unsigned value) {
    bytes.append(static_cast<char>(value >> 8 & 0xFF));
    bytes.append(static_cast<char>(value & 0xFF));
}

// Turns each dot into the length byte of the label after it: "a.bc" becomes 01 'a' 02 'b' 'c' 00.
// The first length byte and the final zero add two, so 253 characters make the 255 bytes allowed
// on the wire. An empty name gives the zero byte alone, the root.
void appendName(String& bytes, StringDsc const& name) {
    if (name.length > DnsMessage::MaxName) throw ParseException("name too long");
    int start = 0;
    while (start < name.length) {
        int dot = name.indexOf(".", start);
        int end = dot < 0 ? name.length : dot;
        if (end == start) {
            String message("empty label in name \"");
            message.append(name);
            message.append('"');
            throw ParseException(message);
        }
        // A longer label would set the top bits of its length byte, which readers take for a
        // compression pointer.
        if (end - start > MaxLabel) throw ParseException("name too long");
        bytes.append(static_cast<char>(end - start));
        bytes.append(name.substring(start, end));
        start = end + 1;
    }
    bytes.append('\0');
}

// Leaves bytes outside A to Z alone and does not depend on the locale.
char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

StringDsc withoutFinalDot(StringDsc const& name) {
    if (name.length > 0 && name.pointer[name.length - 1] == '.') return name.substring(0, name.length - 1);
    return name;
}

} // namespace

String DnsRecord::joinedStrings() const {
    String joined;
    for (String const& piece : strings)
        joined.append(piece);
    return joined;
}

String DnsMessage::query(uint16_t id, StringDsc const& name, int type, bool recursion, bool edns) {
    String bytes;
    appendU16(bytes, id);
    appendU16(bytes, recursion ? 0x0100 : 0);
    // The four section counts follow: questions, answers, authority, additional. The last must
    // agree with whether the OPT record is appended below.
    appendU16(bytes, 1);
    appendU16(bytes, 0);
    appendU16(bytes, 0);
    appendU16(bytes, edns ? 1 : 0);
    appendName(bytes, withoutFinalDot(name));
    appendU16(bytes, static_cast<unsigned>(type));
    appendU16(bytes, ClassIn);
    if (edns) {
        // The owner of an OPT record is the root, a single zero byte. Its class field carries the
        // UDP payload size, and its TTL field the extended code, version and flags.
        bytes.append('\0');
        appendU16(bytes, TypeOpt);
        appendU16(bytes, EdnsPayload);
        appendU16(bytes, 0); // extended code and version 0
        appendU16(bytes, 0); // flags
        appendU16(bytes, 0); // no options
    }
    return bytes;
}

DnsMessage DnsMessage::parse(unsigned char const* bytes, int length) {
    DnsMessage message;
    Reader reader(bytes, length);
    unsigned counts[4];
    readHeader(reader, message, counts);
    message.questionCount = static_cast<int>(counts[0]);
    for (unsigned i = 0; i < counts[0]; ++i) {
        String name = reader.name();
        int type = static_cast<int>(reader.u16("question runs past the end"));
        int dnsClass = static_cast<int>(reader.u16("question runs past the end"));
        // Further questions are read only to move past them, or the answers would be read from the
        // wrong place.
        if (i > 0) continue;
        message.questionName = name;
        message.questionType = type;
        message.questionClass = dnsClass;
    }
    for (unsigned i = 0; i < counts[1]; ++i)
        message.answers.push_back(readRecord(reader));
    for (unsigned i = 0; i < counts[2]; ++i)
        message.authority.push_back(readRecord(reader));
    for (unsigned i = 0; i < counts[3]; ++i) {
        // Additional records of other types are dropped, but a malformed one still fails the whole
        // parse.
        DnsRecord record = readRecord(reader);
        if (record.type != TypeOpt) continue;
        if (message.hasEdns) malformed("more than one OPT record");
        message.hasEdns = true;
        // The top byte of the TTL holds the code's upper bits: 1 there and 0 in the header give
        // 16.
        message.rcode |= static_cast<int>(record.ttl >> 24) << 4;
    }
    return message;
}

// The response code is not looked at, so a failure answer to the right question passes. The count
// matters because parse keeps only the first question.
bool DnsMessage::answersQuery(uint16_t queryId, StringDsc const& name, int type) const {
    return response && id == queryId && questionCount == 1 && sameDnsName(questionName, name) && questionType == type &&
           questionClass == ClassIn;
}

// Searches all answers again after each link, so their order does not matter: b -> c before a -> b
// still gives {b, c} for a. If a name has two CNAME records, the first one counts. The search ends
// because extendAliasChain either adds a name or throws.
std::vector<String> DnsMessage::aliasChain(StringDsc const& name) const {
    std::vector<String> chain;
    for (;;) {
        StringDsc const current = chain.empty() ? name : StringDsc(chain.back());
        DnsRecord const* link = nullptr;
        for (DnsRecord const& record : answers) {
            if (record.type == TypeCname && record.dnsClass == ClassIn && sameDnsName(record.owner, current)) {
                link = &record;
                break;
            }
        }
        if (!link) return chain;
        extendAliasChain(name, chain, link->target);
    }
}

// The loop test has priority over the length test, so a ninth link that leads back is reported as
// a loop. A name that is its own alias gives "a -> a". The chain is left as it was when this
// throws.
void DnsMessage::extendAliasChain(StringDsc const& name, std::vector<String>& chain, StringDsc const& next) {
    bool loop = sameDnsName(next, name);
    for (String const& seen : chain)
        loop = loop || sameDnsName(next, seen);
    if (!loop && static_cast<int>(chain.size()) < MaxAliases) {
        chain.push_back(next);
        return;
    }
    String message(loop ? "CNAME loop: " : "CNAME chain of ");
    message.append(name);
    // The 8 is MaxAliases written out; the two must change together.
    if (!loop) throw CnameChainException(message.append(" longer than 8 links"));
    for (String const& seen : chain)
        message.append(" -> ").append(seen);
    throw CnameChainException(message.append(" -> ").append(next));
}

// DnsTxtLookup::ask accepts an answer when this text is empty, so a code that is a failure must
// yield words. Codes not listed fall to the default and count as failures.
String DnsMessage::rcodeText(int rcode) {
    switch (rcode) {
    case NoError:
    case NxDomain:
        return String();
    case FormErr:
        return "the server could not read the query (FORMERR)";
    case ServFail:
        return "server failure";
    case 4:
        return "the server does not implement this query (NOTIMP)";
    case Refused:
        return "query refused";
    case 6:
        return "a name that should not exist exists (YXDOMAIN)";
    case 7:
        return "a record set that should not exist exists (YXRRSET)";
    case 8:
        return "a record set that should exist does not (NXRRSET)";
    case 9:
        return "the server is not authoritative for the zone (NOTAUTH)";
    case 10:
        return "the name is not in the zone (NOTZONE)";
    case 16:
        return "the server does not support EDNS version 0 (BADVERS)";
    default:
        return String("unknown response code ").append(rcode);
    }
}

bool sameDnsName(StringDsc const& a, StringDsc const& b) {
    StringDsc const x = withoutFinalDot(a);
    StringDsc const y = withoutFinalDot(b);
    // Lower-casing keeps the length, so unequal lengths settle the matter and the loop can index
    // both names.
    if (x.length != y.length) return false;
    for (int i = 0; i < x.length; ++i)
        if (asciiLower(x.pointer[i]) != asciiLower(y.pointer[i])) return false;
    return true;
}

bool isInDnsZone(StringDsc const& name, StringDsc const& zone) {
    StringDsc const n = withoutFinalDot(name);
    StringDsc const z = withoutFinalDot(zone);
    if (z.length == 0) return true;
    // The length test must stay first, or the substring would start at a negative index.
    if (n.length < z.length || !sameDnsName(n.substring(n.length - z.length, n.length), z)) return false;
    // A longer name needs a dot just before the zone: in "x.a.b" index 1 is '.', in "xa.b" index 0
    // is 'x'.
    return n.length == z.length || n.pointer[n.length - z.length - 1] == '.';
}
