// IpAddress: parsing, printing, classification and the set printer.
#include "net/IpAddress.h"

#include <cstring>

#include "lang/AssertionError.h"
#include "lang/CharClass.h"
#include "lang/Exception.h"
#include "lib/IOException.h"
#include "util/Comparator.h"
#include "util/HashSet.h"
#include "util/LinkedList.h"
#include "util/StringParser.h"

namespace {

[[noreturn]] void syntaxError() { throw ParseException("syntax error"); }

// The well-formed dotted form only, without the scanner: false for anything
// that parseDotted rejects.
bool parseDottedQuickly(StringDsc const& text, unsigned char* out) {
    char const* p = text.pointer;
    char const* const end = p + text.length;
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        if (p == end || !CharClass::isDigit(*p)) return false;
        unsigned value = 0;
        do {
            value = value * 10 + static_cast<unsigned>(*p++ - '0');
            // Tested after each digit, so the value cannot overflow however long the number is,
            // and leading zeros cost nothing.
            if (value > 255) return false;
        } while (p != end && CharClass::isDigit(*p));
        // Bytes written before a later part fails stay in out; parseDotted then either overwrites
        // all four or throws.
        out[i] = static_cast<unsigned char>(value);
    }
    return p == end;
}

// "10.0.0.1" into out[0..3]: four decimal numbers (leading zeros allowed, not
// octal) joined by dots and nothing else.
void parseDotted(StringDsc const& text, unsigned char* out) {
    // When the quick pass refuses, the scanner reads the text again from the start to name what is
    // wrong.
    if (parseDottedQuickly(text, out)) return;
    StringParser parser(text);
    uint32_t value[4];
    for (int i = 0; i < 4; ++i) {
        value[i] = parser.scanUnsigned();
        if (i < 3 && !parser.skipChar('.')) syntaxError();
    }
    if (parser.hasMore(1)) throw ParseException("trailing characters");
    for (int i = 0; i < 4; ++i) {
        if (value[i] > 255) throw ParseException("number too large");
        out[i] = static_cast<unsigned char>(value[i]);
    }
}

// Moves the bytes filled after a "::" to the end and zeroes the room left.
// A gap must stand for at least one zero group.
void closeGap(unsigned char* bytes, int& filled, int& gap) {
    if (gap < 0) return;
    // Sixteen bytes filled around a "::" leave it no group to stand for, as in "1:2:3:4:5:6:7::8".
    if (filled == 16) syntaxError();
    int tail = filled - gap;
    // For "2001:db8::1" filled is 6 and gap is 4: the tail of 2 bytes moves to 14 and 15, and
    // bytes 4 to 13 become zero. The move comes first because the zeroes may cover the tail's old
    // place, and it is a memmove because the two ranges can overlap.
    memmove(bytes + 16 - tail, bytes + gap, static_cast<size_t>(tail));
    memset(bytes + gap, 0, static_cast<size_t>(16 - tail - gap));
    filled = 16;
    // Marks the gap as closed, so the second call at the end of parseIpv6 does nothing after an
    // embedded IPv4 address.
    gap = -1;
}

void parseIpv6(StringDsc const& text, unsigned char* bytes) {
    char const* s = text.pointer;
    int const length = text.length;
    int filled = 0;
    // Byte index at which the "::" stands, or -1 while none has been seen.
    int gap = -1;
    int i = 0;
    while (i < length) {
        if (s[i] == ':') {
            // The colon that ends a group is consumed with that group, so one met here belongs to
            // a "::". A second "::" is ambiguous and refused, which also stops ":::".
            if (gap >= 0) syntaxError();
            if (filled > 0) {
                // The second colon of a "::" after a group.
                gap = filled;
                ++i;
            } else {
                // With nothing filled yet, the text must open with two colons; ":1" fails here.
                if (i != 0 || length < 2 || s[1] != ':') syntaxError();
                gap = 0;
                i = 2;
            }
            continue;
        }
        int end = i;
        bool dotted = false;
        while (end < length && s[end] != ':') {
            if (s[end] == '.') dotted = true;
            ++end;
        }
        if (dotted) {
            // An embedded IPv4 address ends the text.
            if (end != length || filled > 12) syntaxError();
            filled += 4;
            closeGap(bytes, filled, gap);
            parseDotted(StringDsc(s + i, end - i), bytes + 12);
            i = end;
            break;
        }
        uint32_t value = 0;
        for (int j = i, digits = 0; j < end; ++j, ++digits) {
            int d = CharClass::hexValue(s[j]);
            if (d < 0) {
                String message("Illegal character '");
                message.append(s[j]).append("' in hex byte");
                throw ParseException(message);
            }
            // Eight hex digits fill the 32 bits, so a ninth is refused before the shift could lose
            // any. Leading zeros are allowed within that: "00000001" is 1.
            if (digits == 8) throw ParseException("number too large");
            value = value << 4 | static_cast<uint32_t>(d);
        }
        // The second test keeps a ninth group from being written past the sixteen bytes.
        if (value > 0xFFFF || filled == 16) syntaxError();
        bytes[filled++] = static_cast<unsigned char>(value >> 8);
        bytes[filled++] = static_cast<unsigned char>(value);
        i = end;
        if (i < length) {
            // The colon after a group; it may not end the text.
            ++i;
            if (i == length) syntaxError();
        }
    }
    closeGap(bytes, filled, gap);
    // Refuses a text with too few groups and no "::"; otherwise bytes left from the initial value
    // would stay in the address.
    if (filled != 16) syntaxError();
}

// Lower-case hexadecimal without leading zeros.
char* putHex(char* p, unsigned value) {
    // The value must not exceed 0xFFFF, since the top digit is looked up without a mask. Each test
    // compares the whole value, so inner zeros are kept: 0x1001 gives "1001".
    if (value >= 0x1000) *p++ = CharClass::HexDigitsLower[value >> 12];
    if (value >= 0x100) *p++ = CharClass::HexDigitsLower[(value >> 8) & 0xF];
    if (value >= 0x10) *p++ = CharClass::HexDigitsLower[(value >> 4) & 0xF];
    *p++ = CharClass::HexDigitsLower[value & 0xF];
    return p;
}

char* putDecimal(char* p, unsigned char value) {
    if (value >= 100) *p++ = static_cast<char>('0' + value / 100);
    // Tests the whole value and not the tens digit, so 105 keeps its middle zero.
    if (value >= 10) *p++ = static_cast<char>('0' + value / 10 % 10);
    *p++ = static_cast<char>('0' + value % 10);
    return p;
}

bool leadingZeros(in6_addr const& ip, int count) {
    for (int i = 0; i < count; ++i) {
        if (ip.s6_addr[i] != 0) return false;
    }
    return true;
}

// ::a.b.c.d with a.b.c.d other than 0.0.0.0 and 0.0.0.1.
bool isV4Compatible(in6_addr const& ip) {
    return leadingZeros(ip, 12) && ((ip.s6_addr[12] | ip.s6_addr[13] | ip.s6_addr[14]) != 0 || ip.s6_addr[15] > 1);
}

bool isV4Mapped(in6_addr const& ip) { return leadingZeros(ip, 10) && ip.s6_addr[10] == 0xFF && ip.s6_addr[11] == 0xFF; }

} // namespace

IpAddress::IpAddress() {
    memset(_ip.s6_addr, 0, 10);
    memset(_ip.s6_addr + 10, 0xFF, 6);
}

IpAddress::IpAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d) : IpAddress() {
    _ip.s6_addr[12] = a;
    _ip.s6_addr[13] = b;
    _ip.s6_addr[14] = c;
    _ip.s6_addr[15] = d;
}

IpAddress::IpAddress(StringDsc const& text) : IpAddress(parse(text)) {}

IpAddress::IpAddress(CString const& text) : IpAddress(parse(text)) {}

IpAddress::IpAddress(char const* text) : IpAddress(parse(StringDsc(text))) {}

IpAddress IpAddress::any() {
    IpAddress a;
    memset(&a._ip, 0, sizeof a._ip);
    return a;
}

IpAddress IpAddress::parse(StringDsc const& text) {
    IpAddress result;
    unsigned char* bytes = result._ip.s6_addr;
    try {
        // A colon anywhere selects the IPv6 grammar, which handles embedded dotted addresses
        // itself.
        if (memchr(text.pointer, ':', static_cast<size_t>(text.length)) == nullptr) {
            // `result` starts as none(), so the mapped prefix is in place.
            parseDotted(text, bytes + 12);
        } else {
            parseIpv6(text, bytes);
        }
    } catch (ParseException const& e) {
        String message("Error parsing IP address \"");
        message.append(text).append("\": ").append(e.getMessage());
        throw ParseException(message);
    }
    return result;
}

IpAddress IpAddress::fromInAddr(in_addr const& a) {
    IpAddress result;
    // An in_addr is already in network order, so its bytes are copied without swapping.
    memcpy(result._ip.s6_addr + 12, &a, 4);
    return result;
}

IpAddress IpAddress::fromIn6Addr(in6_addr const& a) {
    IpAddress result;
    result._ip = a;
    return result;
}

IpAddress IpAddress::fromNetwork(StringDsc const& bytes) {
    if (bytes.length == 4) {
        IpAddress result;
        memcpy(result._ip.s6_addr + 12, bytes.pointer, 4);
        return result;
    }
    if (bytes.length == 16) {
        IpAddress result;
        // Sixteen bytes that hold a mapped address make an IPv4 one, which toNetwork gives back as
        // four bytes.
        memcpy(result._ip.s6_addr, bytes.pointer, 16);
        return result;
    }
    String message("Invalid length for IP address (");
    message.append(bytes.length).append(')');
    throw IOException(message, StatusNoStatusCode);
}

// The assertion text of toInAddr() names line 240 and callers match it; the
// directive keeps that number whatever the code above does.
#line 239
in_addr IpAddress::toInAddr() const {
    TVLO_ASSERT(isIpv4() || isAny());
    in_addr a;
    memcpy(&a, _ip.s6_addr + 12, 4);
    return a;
}

StringDsc IpAddress::toNetwork() const {
    char const* bytes = reinterpret_cast<char const*>(_ip.s6_addr);
    return isIpv4() ? StringDsc(bytes + 12, 4) : StringDsc(bytes, 16);
}

IpAddress IpAddress::applyMask(IpAddress const& mask) const {
    IpAddress result;
    for (int i = 0; i < 16; ++i)
        result._ip.s6_addr[i] = static_cast<unsigned char>(byteAt(i) & mask.byteAt(i));
    return result;
}

bool IpAddress::equals(IpAddress const& other) const { return memcmp(&_ip, &other._ip, sizeof _ip) == 0; }

int IpAddress::compareTo(IpAddress const& other) const {
    for (int i = 0; i < 16; ++i) {
        // The first differing byte decides. IPv4 addresses take part in their mapped form, so they
        // sort after ::1 and before 2001:db8::1.
        if (byteAt(i) != other.byteAt(i)) return byteAt(i) - other.byteAt(i);
    }
    return 0;
}

int32_t IpAddress::hashCode() const {
    // Unsigned, because the sum is meant to wrap and signed overflow would be undefined.
    uint32_t h = 0;
    for (int i = 0; i < 16; ++i) {
        h = h * 5 + (byteAt(i) & 0xFu);
        h = h * 5 + (byteAt(i) >> 4);
    }
    return static_cast<int32_t>(h);
}

bool IpAddress::immediatelyPrecedes(IpAddress const& other) const {
    if (isIpv4() != other.isIpv4()) return false;
    if (memcmp(_ip.s6_addr, other._ip.s6_addr, isIpv4() ? 15 : 14) != 0) return false;
    return isIpv4() ? other.byteAt(15) == byteAt(15) + 1 : other.group(7) == group(7) + 1;
}

bool IpAddress::isIpv4() const { return isV4Mapped(_ip); }

bool IpAddress::isNone() const { return isIpv4() && (byteAt(12) & byteAt(13) & byteAt(14) & byteAt(15)) == 0xFF; }

bool IpAddress::isAny() const {
    bool zeroTail = (byteAt(12) | byteAt(13) | byteAt(14) | byteAt(15)) == 0;
    return zeroTail && (isIpv4() || leadingZeros(_ip, 12));
}

bool IpAddress::isLoopback() const {
    if (isIpv4()) return byteAt(12) == 127;
    return leadingZeros(_ip, 15) && byteAt(15) == 1;
}

bool IpAddress::isLinkLocal() const {
    if (isIpv4()) return byteAt(12) == 169 && byteAt(13) == 254;
    // The mask keeps the top two bits of the second byte, which makes this fe80::/10: febf::
    // belongs to it, fec0:: does not.
    return byteAt(0) == 0xFE && (byteAt(1) & 0xC0) == 0x80;
}

bool IpAddress::isSiteLocal() const { return !isIpv4() && byteAt(0) == 0xFE && (byteAt(1) & 0xC0) == 0xC0; }

bool IpAddress::isMulticast() const {
    if (isIpv4()) return byteAt(12) >= 224 && byteAt(12) <= 239;
    return byteAt(0) == 0xFF;
}

bool IpAddress::isGlobalUnicast() const {
    if (isLoopback() || isMulticast() || isLinkLocal() || isAny()) return false;
    if (!isIpv4()) return true;
    if (byteAt(12) == 192 && byteAt(13) == 0 && byteAt(14) == 0) return false;
    return byteAt(12) >= 1 && byteAt(12) <= 239;
}

String IpAddress::describeWithPort(int port) const {
    String text;
    if (isIpv4()) {
        text.append(toString());
    } else {
        text.append('[');
        text.append(toString());
        text.append(']');
    }
    text.append(" port ");
    text.append(port);
    return text;
}

String IpAddress::toString() const {
    // The longest text is eight groups of four digits with seven colons, 39 bytes.
    char buffer[48];
    char* p = buffer;
    if (isIpv4() || isV4Compatible(_ip)) {
        if (!isIpv4()) {
            *p++ = ':';
            *p++ = ':';
        }
        for (int i = 12; i < 16; ++i) {
            if (i > 12) *p++ = '.';
            p = putDecimal(p, byteAt(i));
        }
        return String(StringDsc(buffer, static_cast<int>(p - buffer)));
    }
    // The first run of zero groups is shortened, even if a later one is longer or it has a single
    // group: 1:0:2:0:0:0:0:3 prints as "1::2:0:0:0:0:3". Without a zero group both bounds are 8
    // and the loop below never meets them.
    int runStart = 0;
    while (runStart < 8 && group(runStart) != 0)
        ++runStart;
    int runEnd = runStart;
    while (runEnd < 8 && group(runEnd) == 0)
        ++runEnd;
    for (int i = 0; i < 8; ++i) {
        if (i == runStart) {
            *p++ = ':';
            *p++ = ':';
            // The loop's own increment then lands on runEnd. For 2001:db8::1 the run is 2 to 7, so
            // i becomes 6 and the next group printed is 7.
            i = runEnd - 1;
            continue;
        }
        // The group after the run gets no colon, as the "::" has already separated it.
        if (i > 0 && i != runEnd) *p++ = ':';
        p = putHex(p, group(i));
    }
    return String(StringDsc(buffer, static_cast<int>(p - buffer)));
}

String IpAddress::lastPortion() const {
    char buffer[8];
    char* end = isIpv4() ? putDecimal(buffer, byteAt(15)) : putHex(buffer, group(7));
    return String(StringDsc(buffer, static_cast<int>(end - buffer)));
}

String IpAddress::reverseDnsName() const {
    // The IPv6 form needs 72 bytes: 32 digits, each with a dot, and the suffix of 8.
    char buffer[80];
    char* p = buffer;
    if (isIpv4()) {
        for (int i = 15; i >= 12; --i) {
            p = putDecimal(p, byteAt(i));
            *p++ = '.';
        }
        memcpy(p, "in-addr.arpa", 12);
        p += 12;
    } else {
        // Digits go out from the least significant up, so the low half of each byte comes before
        // the high half.
        for (int i = 15; i >= 0; --i) {
            *p++ = CharClass::HexDigitsLower[byteAt(i) & 0xF];
            *p++ = '.';
            *p++ = CharClass::HexDigitsLower[byteAt(i) >> 4];
            *p++ = '.';
        }
        memcpy(p, "ip6.arpa", 8);
        p += 8;
    }
    return String(StringDsc(buffer, static_cast<int>(p - buffer)));
}

namespace {

// Orders IpAddressObjects by IpAddress::compareTo.
class AddressComparator : public Comparator {
public:
    int compare(Ptr<Object> a, Ptr<Object> b) const override {
        TVLO_ASSERT(a && b);
        Ptr<IpAddressObject const> x(a);
        Ptr<IpAddressObject const> y(b);
        return x->compareTo(*y);
    }
};

} // namespace

String IpAddress::setToString(Ptr<HashSet const> set) {
    Ptr<LinkedList> list = set->toList();
    // The loop compares each address only with the one before it, so ranges are found only in
    // ascending order.
    list->sort(Ptr<Comparator const>(new AddressComparator()));
    String out;
    Ptr<IpAddressObject const> previous;
    bool rangeOpen = false;
    Ptr<ListIterator> it = list->iterator();
    while (it->hasNext()) {
        Ptr<IpAddressObject const> address(it->next());
        if (!previous) {
            out.append(address->toString());
        } else if (previous->immediatelyPrecedes(*address)) {
            rangeOpen = true;
        } else {
            if (rangeOpen) out.append('-').append(previous->lastPortion());
            rangeOpen = false;
            out.append(", ").append(address->toString());
        }
        previous = address;
    }
    // A run that reaches the last address has no successor to close it. For an empty set rangeOpen
    // is still false, so the null previous is not touched.
    if (rangeOpen) out.append('-').append(previous->lastPortion());
    return out;
}

bool IpAddressObject::equals(Ptr<Object> const& other) const {
    auto const* address = dynamic_cast<IpAddressObject const*>(other.get());
    // Reached for null and for objects of another type, and false for both.
    if (address == nullptr) return other.get() == this;
    return IpAddress::equals(*address);
}

// The assertion text of octet() names line 502 and callers match it; the
// directive keeps that number whatever the code above does.
#line 496
unsigned char IpAddress::octet(int position) const {
    if (position < 0 || position > 3) {
        String message("bad IP Address octet position (");
        message.append(position).append(')');
        throw IllegalArgumentException(message);
    }
    TVLO_ASSERT(IN6_IS_ADDR_V4MAPPED(&_ip) || IN6_IS_ADDR_V4COMPAT(&_ip));
    return byteAt(12 + position);
}

socklen_t IpAddress::toSockaddr(int port, sockaddr_storage& storage) const {
    // Fields not set below, such as the IPv6 flow information and scope, are left at zero by this.
    memset(&storage, 0, sizeof storage);
    if (isIpv4()) {
        auto* sin = reinterpret_cast<sockaddr_in*>(&storage);
        sin->sin_family = AF_INET;
        sin->sin_port = htons(static_cast<uint16_t>(port));
        sin->sin_addr = toInAddr();
        // The length is that of the structure for the family, not of the whole storage. The
        // address "::" is not IPv4 and goes on to the IPv6 branch.
        return sizeof *sin;
    }
    auto* sin6 = reinterpret_cast<sockaddr_in6*>(&storage);
    sin6->sin6_family = AF_INET6;
    sin6->sin6_port = htons(static_cast<uint16_t>(port));
    sin6->sin6_addr = toIn6Addr();
    return sizeof *sin6;
}
