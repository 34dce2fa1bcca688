// DnssecResolver: libunbound's queries run on an event loop of the object's own, with a deadline.
#include "net/DnssecResolver.h"

#include <cstdio>
#include <ctime>
#include <event2/event.h>
#include <unbound-event.h>
#include <unbound.h>

#include "io/RegularFileText.h"
#include "io/SystemError.h"
#include "lang/Exception.h"
#include "lang/Mutex.h"
#include "lang/Object.h"
#include "lang/StringObject.h"
#include "lang/Thread.h"
#include "lib/IOException.h"
#include "net/DnsMessage.h"
#include "net/DnsServer.h"
#include "net/IpAddress.h"
#include "util/StringParser.h"

// One query in flight: the library's callback fills it with copies of what
// it hands over (its buffers are its own).
struct DnssecResolver::Pending : public Object {
    bool done = false;
    // The library's code: 0, or a DNS code (SERVFAIL mostly) with no packet.
    int rcode = 0;
    String packet;
    // 0 not signed, 1 bogus, 2 secure.
    int security = 0;
    String whyBogus;
};

namespace {

constexpr int MaxResolverFile = 64 * 1024;
constexpr int MaxTrustAnchorFile = 1024 * 1024;
constexpr int MaxForwarders = 3;
constexpr int MaxPortRangeFile = 64;

// The monotonic clock in microseconds.
long long nowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A descriptor to watch for reading; -1 for none.
struct ReadableAt {
    int fd;
};

// One event of a loop, freed with the object: a timer, or a persistent
// read on a descriptor (none for a descriptor of -1: it never fires).
// fired() is set each time it has run, until clear().
class LoopEvent {
public:
    // A timer of `leftUs` microseconds.
    LoopEvent(event_base* events, long long leftUs) : _event(event_new(events, -1, 0, &LoopEvent::onEvent, this)) {
        timeval wait = {static_cast<time_t>(leftUs / 1000000), static_cast<suseconds_t>(leftUs % 1000000)};
        if (_event == nullptr || event_add(_event, &wait) != 0) _failed = true;
    }
    // The descriptor readable, from now on.
    LoopEvent(event_base* events, ReadableAt at) {
        if (at.fd < 0) return;
        _event = event_new(events, at.fd, EV_READ | EV_PERSIST, &LoopEvent::onEvent, this);
        if (_event == nullptr || event_add(_event, nullptr) != 0) _failed = true;
    }
    ~LoopEvent() {
        if (_event) event_free(_event);
    }
    LoopEvent(LoopEvent const&) = delete;
    LoopEvent& operator=(LoopEvent const&) = delete;
    bool failed() const { return _failed; }
    bool fired() const { return _fired; }
    void clear() { _fired = false; }

private:
    static void onEvent(evutil_socket_t, short, void* self) { static_cast<LoopEvent*>(self)->_fired = true; }

    event* _event = nullptr;
    bool _failed = false;
    bool _fired = false;
};

// The texts of a file of the resolver's: "Error reading " + what + ": not a
// regular file", "Error opening " + what with the errno.
RegularFileText::Texts fileTexts(StringDsc const& what, RegularFileText::Missing missing) {
    RegularFileText::Texts texts;
    texts.what = what;
    texts.missing = missing;
    texts.refusal = "Error reading ";
    return texts;
}

// The owner names of the DS and DNSKEY records of a zone-file text, each with
// a final dot, lower case: "Example.COM. IN DS ..." -> "example.com.". A
// line that starts with white space has no owner of its own and is passed
// over, as are comments and directives.
Ptr<LinkedList> anchorOwners(StringDsc const& text) {
    Ptr<LinkedList> owners(new LinkedList());
    int pos = 0;
    while (pos < text.length) {
        StringDsc line = RegularFileText::nextLine(text, pos);
        int comment = line.indexOf(";");
        if (comment >= 0) line.length = comment;
        if (line.length == 0 || line.pointer[0] == ' ' || line.pointer[0] == '\t' || line.pointer[0] == '$') continue;
        int at = 0;
        StringDsc owner = RegularFileText::nextWord(line, at);
        for (int i = 0; i < 4; ++i) {
            StringDsc word = RegularFileText::nextWord(line, at);
            if (word.equalsIgnoreCase("DS") || word.equalsIgnoreCase("DNSKEY")) {
                String name = String(owner).toLowerCase();
                if (!name.endsWith(".")) name.append('.');
                Ptr<StringObject> entry = StringObject::New(name);
                if (!owners->contains(entry)) owners->addLast(entry);
                break;
            }
        }
    }
    return owners;
}

// Whether the answer section of a DNS message holds an RRSIG record; false
// for a message that cannot be read.
bool answerHasSignatures(void const* packet, int length) {
    if (packet == nullptr) return false;
    try {
        DnsMessage const message = DnsMessage::parse(static_cast<unsigned char const*>(packet), length);
        for (DnsRecord const& record : message.answers)
            if (record.type == DnsMessage::TypeRrsig) return true;
    } catch (ParseException const&) {
        // A message that cannot be read shows no signatures either.
    }
    return false;
}

// `name` without its final dot, unless it is the root.
String withoutFinalDot(StringDsc const& name) {
    if (name.length > 1 && name.pointer[name.length - 1] == '.') return String(name.substring(0, name.length - 1));
    return String(name);
}

// The trust anchor zone that `name` lies in, the nearest one: the longest of
// `zones` (owners with final dot, lower case) that is the name or one of its
// parents; the first of them when none is.
Ptr<StringObject> anchorAbove(LinkedList const& zones, StringDsc const& name) {
    Ptr<StringObject> nearest;
    for (int i = 0; i < zones.size(); ++i) {
        Ptr<StringObject> zone(zones.get(i));
        if (isInDnsZone(name, *zone) && (!nearest || zone->length > nearest->length)) nearest = zone;
    }
    return nearest ? nearest : Ptr<StringObject>(zones.getFirst());
}

// The records of an answer packet to a question for `name` and `type`, the
// way the library picks them: through the answer section in order, CNAME
// records at the name followed, the records of `type` at the name reached.
// A packet that cannot be read gives SERVFAIL.
void readAnswer(StringDsc const& packet, StringDsc const& name, int type, DnssecResolver::Answer& answer) {
    DnsMessage message;
    try {
        message = DnsMessage::parse(reinterpret_cast<unsigned char const*>(packet.pointer), packet.length);
    } catch (ParseException const&) {
        answer.rcode = DnsMessage::ServFail;
        return;
    }
    answer.rcode = message.rcode;
    answer.exists = message.rcode != DnsMessage::NxDomain;
    String current = withoutFinalDot(name);
    bool aliased = false;
    for (DnsRecord const& record : message.answers) {
        if (record.dnsClass != DnsMessage::ClassIn || !sameDnsName(record.owner, current)) continue;
        if (record.type == type) {
            answer.hasData = true;
            answer.records->addLast(
                StringObject::New(type == DnsMessage::TypeTxt ? record.joinedStrings() : record.data));
        } else if (record.type == DnsMessage::TypeCname && !answer.hasData) {
            current = record.target;
            aliased = true;
        }
    }
    if (aliased) answer.canonicalName = current;
}

// The library logs to one stream for the whole process, which every new
// context points at standard error. While a context reads its configuration
// (the trust anchors) the log goes to a memory stream, then nowhere; the
// stream is never closed, so that a worker thread of another context still
// holding it writes to valid memory. lock() serialises both steps.
class LibraryLog {
public:
    static Mutex& lock() {
        static Mutex mutex;
        return mutex;
    }
    LibraryLog() {
        if (!_stream) _stream = open_memstream(&_buffer, &_size);
        if (_stream) fseek(_stream, 0, SEEK_SET);
    }
    FILE* stream() const { return _stream; }
    // The first error the library logged, without its time and process
    // prefix: "[1799067327] libunbound[2657:0] error: parse error in ..." ->
    // "parse error in ...". Empty when it logged none.
    String firstError() const {
        if (!_stream) return String();
        fflush(_stream);
        StringDsc text(_buffer, static_cast<int>(ftell(_stream)));
        int pos = 0;
        while (pos < text.length) {
            StringDsc line = RegularFileText::nextLine(text, pos);
            int at = line.indexOf("error: ");
            if (at >= 0) return String(line.substring(at + 7, line.length));
        }
        return String();
    }

private:
    static FILE* _stream;
    static char* _buffer;
    static size_t _size;
};

FILE* LibraryLog::_stream = nullptr;
char* LibraryLog::_buffer = nullptr;
size_t LibraryLog::_size = 0;

} // namespace

DnssecResolver::DnssecResolver(StringDsc const& forwarder, StringDsc const& trustAnchorFile)
    : _events(event_base_new()), _ctx(nullptr), _anchorZones(new LinkedList()), _abandoned(new LinkedList()) {
    if (!_events) throw ResolverSetupException("Error setting up the DNSSEC resolver: no event loop");
    {
        // A new context points the process's log at standard error again.
        Mutex::Guard guard(LibraryLog::lock());
        _ctx = ub_ctx_create_event(_events);
    }
    if (!_ctx) {
        event_base_free(_events);
        throw ResolverSetupException("Error setting up the DNSSEC resolver: out of memory");
    }
    try {
        setOption("do-not-query-localhost:", "no");
        // A name in the reverse zones of the private, shared and link-local
        // address ranges is what the forwarder says it is: the library's own
        // empty zones there (some ninety, built at set-up, most of its time)
        // are a recursive server's policy, which the forwarder applies itself.
        setOption("unblock-lan-zones:", "yes");
        limitToEphemeralPorts();
        if (forwarder.length > 0) {
            addForwarder(DnsServer::parse(forwarder));
        } else {
            Ptr<LinkedList> servers = readForwarders("/etc/resolv.conf");
            if (servers->size() == 0) servers->addLast(Ptr<Object>(new IpAddressObject(IpAddress::localhost())));
            for (int i = 0; i < servers->size(); ++i) {
                Ptr<IpAddressObject> server(servers->get(i));
                addForwarder(DnsServer(*server, DefaultPort));
            }
        }
        // Every query goes to a forwarder: the family none of them has
        // would only cost its socket set-up (a copy of the table of usable
        // ports, a quarter of the library's memory at the first query).
        if (!_forwarderFamilies.ipv6)
            setOption("do-ip6:", "no");
        else if (!_forwarderFamilies.ipv4)
            setOption("do-ip4:", "no");
        String anchor(trustAnchorFile.length > 0 ? trustAnchorFile : StringDsc(RootTrustAnchor));
        try {
            addTrustAnchors(anchor);
        } catch (IOException const& e) {
            throw TrustAnchorException(e);
        }
    } catch (...) {
        ub_ctx_delete(_ctx);
        event_base_free(_events);
        throw;
    }
}

DnssecResolver::~DnssecResolver() {
    // The context's events belong to the loop: they go first.
    ub_ctx_delete(_ctx);
    event_base_free(_events);
}

void DnssecResolver::setOption(char const* name, char const* value) {
    int err = ub_ctx_set_option(_ctx, name, value);
    if (err != 0) throw ResolverSetupException(ioText({"Error setting up the DNSSEC resolver: ", ub_strerror(err)}));
}

void DnssecResolver::limitToEphemeralPorts() {
    RegularFileText file;
    try {
        file = RegularFileText::read(EphemeralPortsFile, MaxPortRangeFile,
                                     fileTexts(EphemeralPortsFile, RegularFileText::MissingEmpty));
    } catch (IOException const&) {
        return;
    }
    PortRange range;
    if (!parsePortRange(file.text, range)) return;
    // The library's own list of ports to avoid still applies inside.
    if (range.first > 1) setOption("outgoing-port-avoid:", String("0-").append(range.first - 1).pointer);
    if (range.last < 65535) setOption("outgoing-port-avoid:", String().append(range.last + 1).append("-65535").pointer);
}

bool DnssecResolver::parsePortRange(StringDsc const& text, PortRange& range) {
    int pos = 0;
    StringDsc const line = RegularFileText::nextLine(text, pos);
    if (pos < text.length) return false;
    int at = 0;
    int ports[2];
    for (int& port : ports) {
        StringDsc const word = RegularFileText::nextWord(line, at);
        try {
            uint32_t const value = StringParser::string2Unsigned(word);
            if (word.length == 0 || value < 1 || value > 65535) return false;
            port = static_cast<int>(value);
        } catch (ParseException const&) {
            return false;
        }
    }
    if (RegularFileText::nextWord(line, at).length > 0 || ports[0] > ports[1]) return false;
    range.first = ports[0];
    range.last = ports[1];
    return true;
}

void DnssecResolver::addForwarder(DnsServer const& server) {
    String target(server.addressText());
    // The library reads an address with a colon as IPv6, mapped ones too.
    (target.indexOf(":") >= 0 ? _forwarderFamilies.ipv6 : _forwarderFamilies.ipv4) = true;
    target.append('@').append(server.port);
    int err = ub_ctx_set_fwd(_ctx, target.wpointer());
    if (err != 0) throw ResolverSetupException(ioText({"Error setting up the DNSSEC resolver: ", ub_strerror(err)}));
    if (_description.length > 0) _description.append(", ");
    _description.append(server.describe());
}

void DnssecResolver::addTrustAnchors(CString const& path) {
    String what("trust anchor file ");
    what.append(path);
    RegularFileText const file =
        RegularFileText::read(path, MaxTrustAnchorFile, fileTexts(what, RegularFileText::MissingNotFound));
    if (file.truncated) throw IOException(ioText({"Error reading ", what, ": larger than 1 MiB"}));
    _anchorZones = anchorOwners(file.text);
    if (_anchorZones->size() == 0) throw IOException(ioText({"Error reading ", what, ": no DS or DNSKEY record"}));
    int err = ub_ctx_add_ta_file(_ctx, String(path).wpointer());
    String reason;
    if (err == 0) {
        // Removing a name that is no local zone changes nothing, but makes
        // the library read its configuration, the anchors included, now
        // rather than at the first query.
        Mutex::Guard guard(LibraryLog::lock());
        LibraryLog log;
        ub_ctx_debugout(_ctx, log.stream());
        err = ub_ctx_zone_remove(_ctx, "tvlo-no-such-zone.invalid.");
        ub_ctx_debugout(_ctx, nullptr);
        reason = log.firstError();
    }
    if (err == 0) return;
    if (reason.length == 0) reason = ub_strerror(err);
    throw IOException(ioText({"Error in ", what, ": ", reason}));
}

Ptr<LinkedList> DnssecResolver::readForwarders(CString const& resolverPath) {
    Ptr<LinkedList> servers(new LinkedList());
    RegularFileText const file =
        RegularFileText::read(resolverPath, MaxResolverFile, fileTexts(resolverPath, RegularFileText::MissingEmpty));
    int pos = 0;
    while (pos < file.text.length && servers->size() < MaxForwarders) {
        StringDsc line = RegularFileText::nextLine(file.text, pos);
        int at = 0;
        if (!RegularFileText::nextWord(line, at).equalsIgnoreCase("nameserver")) continue;
        StringDsc word = RegularFileText::nextWord(line, at);
        int scope = word.indexOf("%");
        if (scope >= 0) word.length = scope;
        try {
            servers->addLast(Ptr<Object>(new IpAddressObject(IpAddress::parse(word))));
        } catch (ParseException const&) {
            // Not an address: the C library skips the line too.
        }
    }
    return servers;
}

String DnssecResolver::describe() const { return _description; }

String DnssecResolver::nameFromRdata(StringDsc const& data) {
    String name;
    int pos = 0;
    for (;;) {
        if (pos >= data.length) throw ParseException("Malformed domain name in DNS record data");
        int label = static_cast<unsigned char>(data.pointer[pos++]);
        if (label == 0) break;
        if (label > 63 || label > data.length - pos) throw ParseException("Malformed domain name in DNS record data");
        if (name.length > 0) name.append('.');
        for (int i = 0; i < label; ++i) {
            auto c = static_cast<unsigned char>(data.pointer[pos + i]);
            if (c > ' ' && c < 0x7F && c != '.' && c != '\\') {
                name.append(static_cast<char>(c));
            } else {
                String code;
                code.append(static_cast<unsigned>(c));
                name.append('\\').appendPadded(code, 3, '0');
            }
        }
        pos += label;
    }
    return name.length > 0 ? name : String(".");
}

char const* DnssecResolver::securityText(Security security) {
    switch (security) {
    case Secure:
        return "secure";
    case Insecure:
        return "not signed";
    case Bogus:
        return "bogus";
    case NotChecked:
        return "not checked";
    }
    return "not checked";
}

void DnssecResolver::onResult(void* data, int rcode, void* packet, int length, int security, char* whyBogus,
                              int /*rateLimited*/) {
    auto* pending = static_cast<Pending*>(data);
    pending->done = true;
    pending->rcode = rcode;
    if (rcode == 0 && packet != nullptr) pending->packet = String(StringDsc(static_cast<char const*>(packet), length));
    pending->security = security;
    if (whyBogus != nullptr) pending->whyBogus = whyBogus;
}

String DnssecResolver::failureText(StringDsc const& name, StringDsc const& reason) const {
    return ioText({"DNS lookup of ", name, " through ", _description, " failed: ", reason});
}

void DnssecResolver::fail(StringDsc const& name, StringDsc const& reason) const {
    throw IOException(failureText(name, reason));
}

Ptr<DnssecResolver::Pending> DnssecResolver::resolve(StringDsc const& name, int type, long long deadline,
                                                     long long timeoutMs) {
    String question(name);
    Ptr<Pending> pending(new Pending());
    int id = 0;
    int err = ub_resolve_event(_ctx, question.wpointer(), type, DnsMessage::ClassIn, pending.get(), onResult, &id);
    if (err != 0) fail(name, ub_strerror(err));
    if (pending->done) return pending;
    long long left = deadline - nowUs();
    LoopEvent timer(_events, left > 0 ? left : 0);
    // Readable at the thread's interrupt(); a byte of an interruption
    // already taken wakes the loop once.
    LoopEvent interruption(_events, ReadableAt{Thread::interruptionDescriptor()});
    String reason;
    bool interrupted = false;
    if (timer.failed()) reason = "no timer for the deadline";
    if (interruption.failed()) reason = "no event for the thread's interruption";
    while (reason.length == 0 && !pending->done) {
        if (interruption.fired()) {
            interruption.clear();
            if (Thread::interrupted()) {
                interrupted = true;
                reason = "interrupted";
            }
        } else if (timer.fired() || nowUs() >= deadline) {
            reason.append("no answer within ").append(timeoutMs).append(" ms");
        } else if (event_base_loop(_events, EVLOOP_ONCE) < 0) {
            reason = "the event loop failed";
        }
    }
    if (reason.length > 0) {
        // A query the library no longer knows may still be answered by a
        // later loop, to a Pending that must then still be there.
        if (!pending->done && ub_cancel(_ctx, id) != 0) _abandoned->addLast(pending);
        if (interrupted) throw InterruptedIOException(failureText(name, reason));
        fail(name, reason);
    }
    return pending;
}

DnssecResolver::Answer DnssecResolver::query(StringDsc const& name, int type, DeltaTime timeout) {
    long long timeoutMs = static_cast<long long>(timeout.milliseconds());
    long long deadline = nowUs() + timeoutMs * 1000;
    Ptr<Pending> result = resolve(name, type, deadline, timeoutMs);
    Answer answer;
    answer.rcode = result->rcode;
    answer.exists = true;
    answer.canonicalName = withoutFinalDot(name);
    answer.records = new LinkedList();
    if (result->rcode == 0) readAnswer(result->packet, name, type, answer);
    if (result->security == 2) {
        answer.security = Secure;
    } else if (result->security != 1) {
        answer.security = Insecure;
    } else if (forwarderStrips(name, deadline)) {
        answer.security = NotChecked;
        answer.reason = _strippingReason;
    } else {
        answer.security = Bogus;
        answer.reason = result->whyBogus.length > 0 ? result->whyBogus : String("validation failure");
    }
    return answer;
}

bool DnssecResolver::forwarderStrips(StringDsc const& name, long long deadline) {
    if (_stripping != StrippingUnknown) return _stripping == StrippingYes;
    Ptr<StringObject> zone = anchorAbove(*_anchorZones, name);
    Ptr<Pending> result;
    try {
        result = resolve(*zone, TypeDnskey, deadline, 0);
    } catch (InterruptedIOException const&) {
        throw;
    } catch (IOException const&) {
        return false;
    }
    Answer probe;
    probe.records = new LinkedList();
    if (result->rcode == 0) readAnswer(result->packet, *zone, TypeDnskey, probe);
    bool const secure = result->security == 2;
    // No records at all (SERVFAIL and the like) tell nothing either way.
    if (!secure && !probe.hasData) return false;
    if (secure || answerHasSignatures(result->packet.pointer, result->packet.length)) {
        _stripping = StrippingNo;
        return false;
    }
    _stripping = StrippingYes;
    String shown = withoutFinalDot(*zone);
    _strippingReason = ioText({"the resolver (", _description, ") strips DNSSEC signatures: the DNSKEY records of ",
                               shown, " came without any"});
    return true;
}
