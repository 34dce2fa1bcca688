// DnssecResolver: DNS records with their DNSSEC verdict, through libunbound.
#ifndef TVLO_NET_DNSSECRESOLVER_H
#define TVLO_NET_DNSSECRESOLVER_H

#include "lang/Ptr.h"
#include "lang/String.h"
#include "lib/IOException.h"
#include "net/DnsMessage.h"
#include "net/DnsServer.h"
#include "util/DeltaTime.h"
#include "util/LinkedList.h"

struct event_base;
struct ub_ctx;

// A trust anchor file that cannot be used: missing, not a regular file, too
// large, without records, or with records the library refuses. The message
// and status are those of the fault, so a caller can tell a bad file given
// on its command line from a resolver that fails.
class TrustAnchorException : public IOException {
public:
    explicit TrustAnchorException(IOException const& fault) : IOException(fault) {}
};

// The library's own set-up failed ("Error setting up the DNSSEC resolver: "
// + its reason): nothing a caller gave is at fault. No status.
class ResolverSetupException : public IOException {
public:
    explicit ResolverSetupException(CString const& message) : IOException(message) {}
};

// Asks one recursive resolver (the forwarder, with its backups) for records
// and validates every answer against a trust anchor, in a libunbound context
// of its own that lives as long as the object and caches answers meanwhile.
// The library resolves on the calling thread, inside query(), driven by an
// event loop of the object's own: no thread of the library's. Not locked: one
// thread at a time may use an object; objects on different threads are
// independent of each other.
class DnssecResolver {
public:
    // What the validation found out about an answer.
    enum Security {
        // Signed, and every signature up to the trust anchor holds.
        Secure,
        // Provably not signed, or outside every trust anchor.
        Insecure,
        // Signed, but the signatures do not hold or are missing: `reason`
        // says why.
        Bogus,
        // The forwarder gives no DNSSEC data at all (it strips signatures),
        // so nothing could be checked: `reason` says so.
        NotChecked,
    };

    // One answer. A failed validation is Bogus whatever the response code;
    // otherwise the verdict means something only for the codes NoError and
    // NxDomain, the others (SERVFAIL, REFUSED ...) being failed lookups.
    struct Answer {
        int rcode = 0;
        // False for NXDOMAIN.
        bool exists = false;
        // At least one record of the type asked for.
        bool hasData = false;
        // The name the records belong to after following CNAMEs, without
        // the final dot: "t.example.net"; the name asked for without CNAME.
        String canonicalName;
        // StringObjects in the order of the answer: for TXT the strings of
        // each record joined without separators, for any other type the
        // record's data as bytes (TLSA: usage, selector, matching type and
        // the association data).
        Ptr<LinkedList> records;
        Security security = Insecure;
        // Bogus: the library's reason ("validation failure <t.example.com.
        // TXT IN>: ECDSA signature verification failed from 127.0.0.1");
        // NotChecked: why not; otherwise empty.
        String reason;
    };

    static constexpr int DefaultPort = DnsServer::DefaultPort;
    static constexpr int RcodeNoError = DnsMessage::NoError;
    static constexpr int RcodeServFail = DnsMessage::ServFail;
    static constexpr int RcodeNxDomain = DnsMessage::NxDomain;
    static constexpr int TypeA = DnsMessage::TypeA;
    static constexpr int TypeNs = DnsMessage::TypeNs;
    static constexpr int TypeCname = DnsMessage::TypeCname;
    static constexpr int TypeSoa = DnsMessage::TypeSoa;
    static constexpr int TypeTxt = DnsMessage::TypeTxt;
    static constexpr int TypeAaaa = DnsMessage::TypeAaaa;
    static constexpr int TypeDnskey = 48;
    static constexpr int TypeTlsa = 52;
    // The root's trust anchor as Debian's dns-root-data installs it.
    static constexpr char const* RootTrustAnchor = "/usr/share/dns/root.key";
    // What one query() waits at most unless told otherwise.
    static DeltaTime defaultTimeout() { return DeltaTime::fromSeconds(5); }

    // `forwarder` as address[:port] ("192.0.2.1", "192.0.2.1:5353",
    // "2001:db8::1", "[2001:db8::1]:5353"), or empty for the name servers of
    // /etc/resolv.conf (127.0.0.1 when it lists none or is missing).
    // `trustAnchorFile` holds DS or DNSKEY records in zone-file form, as
    // dnssec-signzone's dsset- files, keyset files and unbound-anchor write
    // them; empty means RootTrustAnchor. Sends nothing yet. Throws
    // DnsServer::parse's ParseException for a bad forwarder ("Error parsing
    // IP address \"x\": ...", "Error in port \"x\": not between 1 and
    // 65535"), IOException when the resolver file cannot be read (see
    // readForwarders), TrustAnchorException for the trust anchor file ("Error
    // opening trust anchor file F: file not found", "Error reading trust
    // anchor file F: not a regular file", "...: no DS or DNSKEY record",
    // "...: larger than 1 MiB", "Error in trust anchor file F: " + the
    // library's reason), and ResolverSetupException "Error setting up the
    // DNSSEC resolver: " + the library's reason, "no event loop" or "out of
    // memory".
    DnssecResolver(StringDsc const& forwarder, StringDsc const& trustAnchorFile);
    ~DnssecResolver();
    DnssecResolver(DnssecResolver const&) = delete;
    DnssecResolver& operator=(DnssecResolver const&) = delete;

    // The records of class IN and type `type` at `name` ("example.com" or
    // "example.com."), waiting at most `timeout` in all. The first bogus
    // answer of an object makes it ask for the DNSKEY records of the trust
    // anchor above the name (once; again at the next bogus answer only when
    // none came): when they come without signatures the forwarder strips
    // them, and this and every later bogus verdict reads NotChecked instead.
    // Throws IOException "DNS lookup of " + name + " through " + describe()
    // + " failed: " + "no answer within N ms" (the query is cancelled) or
    // the library's reason ("syntax error" for a name that cannot be asked);
    // "no timer for the deadline" and "the event loop failed" should not
    // happen. On a thread the library started, interrupt() ends the wait at
    // once (also when it came before the query): InterruptedIOException with
    // the reason "interrupted", the query cancelled and the flag taken.
    Answer query(StringDsc const& name, int type, DeltaTime timeout = defaultTimeout());

    // The forwarders: "192.0.2.1 port 53", "[::1] port 5353", joined by ", ".
    String describe() const;
    // "secure", "not signed", "bogus", "not checked".
    static char const* securityText(Security security);

    // The host's ephemeral ports, the range the kernel gives a socket its
    // port from.
    static constexpr char const* EphemeralPortsFile = "/proc/sys/net/ipv4/ip_local_port_range";
    struct PortRange {
        int first = 0;
        int last = 0;
    };
    // The range of that file's text, one line of two ports separated by
    // spaces or tabs: "32768\t60999\n" -> 32768 to 60999. False, `range`
    // untouched, for anything else: a word missing or added, a second line,
    // a port not from 1 to 65535, the first above the second.
    static bool parsePortRange(StringDsc const& text, PortRange& range);
    // The domain name of a record's data as the library hands it over
    // (uncompressed wire form), as text without final dot; the root is ".":
    // "\x02ns\x07example\x03com\x00" -> "ns.example.com". Dots,
    // backslashes and bytes outside printable ASCII in a label are escaped
    // as \DDD. For NS, CNAME and the start of SOA data. Throws
    // ParseException "Malformed domain name in DNS record data" for a label
    // that runs past the end, a compression pointer or a missing root label.
    static String nameFromRdata(StringDsc const& data);

    // The name server addresses (IpAddressObjects) of a resolver file: the
    // word after each "nameserver" keyword that is an address (a "%scope"
    // suffix is left out), at most three, in file order; other words are
    // skipped as the C library skips them. An empty list when the file does
    // not exist. Only a regular file is read, and only its first 64 KiB.
    // Throws IOException "Error reading F: not a regular file" or "Error
    // opening F" with the errno.
    static Ptr<LinkedList> readForwarders(CString const& resolverPath);

private:
    struct Pending;
    enum StrippingState { StrippingUnknown, StrippingNo, StrippingYes };

    // ub_ctx_set_option; throws ResolverSetupException as the constructor.
    void setOption(char const* name, char const* value);
    // Makes the library send from random ports of the host's ephemeral
    // range, the kernel's own choice for any other socket (and what
    // firewalls expect replies to), instead of from all of 1024-65535: its
    // tables of usable ports, copied twice more at the first query, were a
    // third of its set-up. Nothing when the range cannot be read.
    void limitToEphemeralPorts();
    void addForwarder(DnsServer const& server);
    void addTrustAnchors(CString const& path);
    // The library's answer to one question, by `deadline` (monotonic, in
    // microseconds). Throws as query(), with `timeoutMs` in the message.
    Ptr<Pending> resolve(StringDsc const& name, int type, long long deadline, long long timeoutMs);
    // Whether the forwarder strips signatures, asked once (see query()) for
    // the trust anchor above `name`; false while that cannot be told.
    bool forwarderStrips(StringDsc const& name, long long deadline);
    // The library's callback: fills the Pending that `data` points to.
    static void onResult(void* data, int rcode, void* packet, int length, int security, char* whyBogus,
                         int rateLimited);
    // "DNS lookup of " + name + " through " + describe() + " failed: " + reason.
    String failureText(StringDsc const& name, StringDsc const& reason) const;
    [[noreturn]] void fail(StringDsc const& name, StringDsc const& reason) const;

    event_base* _events;
    ub_ctx* _ctx;
    String _description;
    // The address families of the forwarders added.
    struct {
        bool ipv4 = false;
        bool ipv6 = false;
    } _forwarderFamilies;
    // StringObjects: the owner names of the trust anchors, with final dot.
    Ptr<LinkedList> _anchorZones;
    StrippingState _stripping = StrippingUnknown;
    String _strippingReason;
    // Queries whose cancelling came too late: the library may still hand
    // their answers to a later query's loop, or to ub_ctx_delete, so they
    // live as long as the context.
    Ptr<LinkedList> _abandoned;
};

#endif
