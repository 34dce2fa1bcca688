// DnsTxtLookup: the TXT records of a name, through the C library's resolver.
#ifndef TVLO_NET_DNSTXTLOOKUP_H
#define TVLO_NET_DNSTXTLOOKUP_H

#include "lang/Ptr.h"
#include "lang/String.h"
#include "net/IpAddress.h"
#include "util/LinkedList.h"

// Asks the name servers of /etc/resolv.conf, or one given server, for the TXT
// records of a name: with EDNS0, and over TCP when the answer does not fit a
// UDP datagram. Each attempt waits 2 seconds at most, in two rounds over at
// most three servers, so a server that does not answer fails within about 10
// seconds. A plain value; each lookup sets up and closes a resolver state of
// its own, so any number of threads may use one.
class DnsTxtLookup {
public:
    static constexpr int DefaultPort = 53;

    // The servers of /etc/resolv.conf (127.0.0.1 when it lists none).
    DnsTxtLookup();
    // Only `server`, at `port`.
    DnsTxtLookup(IpAddress const& server, int port);

    // A server given as address[:port], the port 53 when left out:
    //   "192.0.2.1" -> port 53, "192.0.2.1:5353", "2001:db8::1" -> port 53,
    //   "[2001:db8::1]:5353".
    // Throws ParseException: the address's "Error parsing IP address \"...\":
    // ...", or "Error in port \"x\": " + the scanner's reason or "not
    // between 1 and 65535".
    static DnsTxtLookup forServer(StringDsc const& text);

    // The IN TXT records at `name` (no search list is applied), each the
    // strings of one record joined without separators, as StringObjects in
    // the order of the answer, into `records`. Returns false when the name
    // does not exist; true with an empty list when it has no TXT record.
    // Throws IOException "DNS lookup of " + name + " failed: " + the reason
    // ("connection refused", "no answer (timed out)", "server failure", "query
    // refused", "malformed answer", "name too long").
    bool lookup(StringDsc const& name, Ptr<LinkedList>& records) const;

    // "the system's name servers", "192.0.2.1 port 53", "[::1] port 5353".
    String describe() const;

private:
    bool _system;
    IpAddress _server;
    int _port;
};

#endif
