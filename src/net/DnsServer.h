// DnsServer: the address and port of one name server, and its text form.
#ifndef TVLO_NET_DNSSERVER_H
#define TVLO_NET_DNSSERVER_H

#include "lang/String.h"
#include "net/IpAddress.h"

// A server to ask: an address and a port. A plain value.
struct DnsServer {
    static constexpr int DefaultPort = 53;

    IpAddress address;
    int port = DefaultPort;

    DnsServer() = default;
    DnsServer(IpAddress const& a, int p) : address(a), port(p) {}

    // A server given as address[:port], `defaultPort` when left out:
    //   "192.0.2.1" -> port 53, "192.0.2.1:5353", "2001:db8::1" -> port 53,
    //   "[2001:db8::1]", "[2001:db8::1]:5353".
    // Throws ParseException: the address's "Error parsing IP address \"...\":
    // ...", or parsePort's.
    static DnsServer parse(StringDsc const& text, int defaultPort = DefaultPort);
    // The port of `text`, 1 to 65535: "25" -> 25. Throws ParseException
    // "Error in port \"x\": " + the scanner's reason or "not between 1 and
    // 65535".
    static int parsePort(StringDsc const& text);

    // "192.0.2.1 port 53", "[::1] port 5353".
    String describe() const;
    // "192.0.2.1", "::1": the address alone.
    String addressText() const { return address.toString(); }
};

#endif
