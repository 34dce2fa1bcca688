// DnsTxtLookup: the TXT records of a name, asked of a recursive name server.
#ifndef TVLO_NET_DNSTXTLOOKUP_H
#define TVLO_NET_DNSTXTLOOKUP_H

#include <vector>

#include "lang/Ptr.h"
#include "lang/String.h"
#include "lib/IOException.h"
#include "net/DnsServer.h"
#include "net/DnsTxtAnswer.h"
#include "net/IpAddress.h"
#include "util/LinkedList.h"

// A lookup that failed because the name's CNAME chain loops or is too long;
// the message is the lookup's ("... failed: CNAME loop: a -> b -> a"), with
// no status.
class AliasChainException : public IOException {
public:
    explicit AliasChainException(CString const& message) : IOException(message) {}
};

// Asks the name servers of /etc/resolv.conf (one after another, the next
// when one fails), or one given server, for the TXT records of a name, with
// recursion and EDNS0, and over TCP when the answer is truncated. CNAME
// chains are followed. Every wait has a deadline (DnsExchange's), and a
// lookup ends within LookupMillis whatever the servers do. A plain value;
// any number of threads may use one.
class DnsTxtLookup {
public:
    static constexpr int DefaultPort = DnsServer::DefaultPort;
    // The whole of one lookup, every server and alias included.
    static constexpr int LookupMillis = 10000;
    // The most servers taken from the resolver file, as the C library does.
    static constexpr int MaxServers = 3;

    // The servers of /etc/resolv.conf (127.0.0.1 when it lists none).
    DnsTxtLookup();
    // Only `server`, at `port`.
    DnsTxtLookup(IpAddress const& server, int port);

    // DnsServer::parse(text) as the one server; throws its ParseException.
    static DnsTxtLookup forServer(StringDsc const& text);
    // The servers of another resolver file than /etc/resolv.conf.
    static DnsTxtLookup forResolverFile(StringDsc const& path);

    // What a lookup takes from a resolver file.
    struct ResolverConfig {
        std::vector<DnsServer> servers;
        // "options use-vc": every query over TCP.
        bool useTcp = false;
    };
    // The "nameserver" addresses of a resolver file, at most MaxServers, at
    // port 53, 127.0.0.1 when it lists none; lines whose address does not
    // parse are skipped. The file is opened without blocking and read only
    // when it is a regular file, up to 64 KiB. Throws IOException "Error
    // opening PATH" / "Error reading PATH" with the errno status, or "Error
    // opening PATH: not a regular file".
    static ResolverConfig readResolverFile(CString const& path);

    // The IN TXT records at `name` (no search list is applied), each the
    // strings of one record joined without separators, as StringObjects in
    // the order of the answer, into `records`. When `name` is an alias, the
    // records of the chain's last name; `chain` gets the names it led to (a
    // -> b -> c gives {b, c}). Returns false when the name (or the chain's
    // last name) does not exist; true with an empty list when it has no TXT
    // record. Throws IOException "DNS lookup of " + name + [" at " +
    // describe()] + " failed: " + the reason ("connection refused", "no
    // answer (timed out)", "server failure", "query refused", "malformed
    // answer", "name too long", "the resolver cannot be set up", the other
    // response codes' words of DnsMessage::rcodeText, "answer to another
    // query"); AliasChainException for the reasons "CNAME loop: a -> b -> a"
    // and "CNAME chain of a longer than 8 links".
    bool lookup(StringDsc const& name, Ptr<LinkedList>& records, std::vector<String>& chain) const;
    bool lookup(StringDsc const& name, Ptr<LinkedList>& records) const;

    // "the system's name servers", "192.0.2.1 port 53", "[::1] port 5353".
    String describe() const;

private:
    // "DNS lookup of " + name + [" at " + describe()] + " failed: " + reason.
    String failureText(StringDsc const& name, StringDsc const& reason) const;
    [[noreturn]] void lookupFailed(StringDsc const& name, StringDsc const& reason) const;
    ResolverConfig config(StringDsc const& name) const;
    DnsTxtAnswer ask(StringDsc const& name, StringDsc const& asked, ResolverConfig const& config,
                     int64_t deadline) const;

    bool _system;
    DnsServer _server;
    String _resolverPath;
};

#endif
