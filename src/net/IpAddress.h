// IpAddress: one IPv4 or IPv6 address; IpAddressObject, its shared form.
#ifndef TVLO_NET_IPADDRESS_H
#define TVLO_NET_IPADDRESS_H

#include <cstdint>
#include <netinet/in.h>
#include <sys/socket.h>

#include "lang/Object.h"
#include "lang/String.h"
#include "lib/IOException.h"
#include "util/HashSet.h"

// An address held in the 16 bytes of an IPv6 address, network order; an IPv4
// address is kept in its mapped form ::ffff:a.b.c.d. A plain value, copied by
// value, without virtual operations; any number of threads may read one.
class IpAddress {
public:
    // 255.255.255.255, as none().
    IpAddress();
    IpAddress(unsigned char a, unsigned char b, unsigned char c, unsigned char d);
    // parse(text): throws ParseException.
    explicit IpAddress(StringDsc const& text);
    explicit IpAddress(CString const& text);
    explicit IpAddress(char const* text);

    static IpAddress none() { return IpAddress(); }
    // ::
    static IpAddress any();
    static IpAddress localhost() { return IpAddress(127, 0, 0, 1); }

    // "192.0.2.1", "::ffff:192.0.2.1" (the same address), "fe80::1",
    // "1:2:3:4:5:6:1.2.3.4". Throws ParseException "Error parsing IP address
    // \"" + text + "\": " + the reason: "1.2.3" -> "syntax error".
    static IpAddress parse(StringDsc const& text);
    static IpAddress fromInAddr(in_addr const& a);
    static IpAddress fromIn6Addr(in6_addr const& a);
    // 4 bytes are an IPv4 address, 16 bytes any address. Throws IOException
    // "Invalid length for IP address (5)" for any other length.
    static IpAddress fromNetwork(StringDsc const& bytes);

    in6_addr toIn6Addr() const { return _ip; }
    // Bytes 12 to 15; only for an IPv4 address or :: (asserted).
    in_addr toInAddr() const;
    // Fills `storage` (zeroed first) with the sockaddr_in or sockaddr_in6 of
    // this address and `port`, and returns its length.
    socklen_t toSockaddr(int port, sockaddr_storage& storage) const;
    // A view into this object: the 4 bytes of an IPv4 address, else all 16.
    StringDsc toNetwork() const;
    // Byte-wise AND of all 16 bytes.
    IpAddress applyMask(IpAddress const& mask) const;

    bool equals(IpAddress const& other) const;
    // The difference of the first differing bytes, unsigned, in order 0 to 15:
    // IPv4 addresses sort by value and before IPv6 addresses not starting
    // with a zero byte.
    int compareTo(IpAddress const& other) const;
    int32_t hashCode() const;
    // Same kind, and `other` is the next address within the last byte (IPv4:
    // 10.0.0.1 -> 10.0.0.2, nothing after .255) or the last group (IPv6:
    // nothing after 0xffff).
    bool immediatelyPrecedes(IpAddress const& other) const;

    // Only the mapped form; ::1.2.3.4 is not IPv4.
    bool isIpv4() const;
    bool isNone() const;
    // 0.0.0.0 and ::.
    bool isAny() const;
    // ::1 and 127/8.
    bool isLoopback() const;
    // fe80::/10 and 169.254/16.
    bool isLinkLocal() const;
    // fec0::/10 only.
    bool isSiteLocal() const;
    // ff00::/8 and 224/4.
    bool isMulticast() const;
    // Not loopback, multicast, link-local or ::; then every IPv6 address and
    // IPv4 1.0.0.0 to 239.255.255.255 without 192.0.0.0/24 (private ranges
    // count).
    bool isGlobalUnicast() const;

    // "192.0.2.1", "::192.0.2.1" (IPv4-compatible), "2001:db8::1:0:0:1" (the
    // leftmost run of zero groups, even a single one, becomes "::"), "::".
    String toString() const;
    // The address and a port as the tool's messages name a server: "192.0.2.1
    // port 53", "[2001:db8::1] port 465".
    String describeWithPort(int port) const;
    // IPv4: the last byte in decimal ("7"); else the last group in hex ("1f").
    String lastPortion() const;
    // Byte 12 + position of an IPv4 or IPv4-compatible address (asserted).
    // Throws IllegalArgumentException "bad IP Address octet position (4)"
    // unless 0 <= position <= 3.
    unsigned char octet(int position) const;
    // "1.2.0.192.in-addr.arpa" for 192.0.2.1; for IPv6 the 32 nibbles from
    // the last: "1.0.0. ... 0.ip6.arpa" for ::1. No trailing dot.
    String reverseDnsName() const;

    // The IpAddressObjects of `set` sorted, consecutive addresses joined into
    // ranges: {10.0.0.3, 10.0.0.1, 10.0.0.2, 10.0.0.7} -> "10.0.0.1-3,
    // 10.0.0.7"; empty -> "". An element of another class throws
    // std::bad_cast.
    static String setToString(Ptr<HashSet const> set);

private:
    unsigned char byteAt(int i) const { return _ip.s6_addr[i]; }
    unsigned group(int i) const { return static_cast<unsigned>(_ip.s6_addr[2 * i] << 8 | _ip.s6_addr[2 * i + 1]); }

    in6_addr _ip;
};

inline bool operator==(IpAddress const& a, IpAddress const& b) { return a.equals(b); }
inline bool operator!=(IpAddress const& a, IpAddress const& b) { return !a.equals(b); }

// An IpAddress that can live in the hashed collections: equal to another
// IpAddressObject with an equal address, hashed as the address. Immutable
// after construction.
class IpAddressObject : public Object, public IpAddress {
public:
    explicit IpAddressObject(IpAddress const& address) : IpAddress(address) {}

    int32_t hashCode() const override { return IpAddress::hashCode(); }
    // An object of another class, or null, is equal only to this very object.
    bool equals(Ptr<Object> const& other) const override;
    using IpAddress::equals;
};

#endif
