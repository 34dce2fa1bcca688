// DnssecResolver: libunbound's asynchronous queries waited for with poll and a deadline.
#include "net/DnssecResolver.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <unbound.h>

#include "io/RegularFileText.h"
#include "io/SystemError.h"
#include "lang/Exception.h"
#include "lang/Mutex.h"
#include "lang/Object.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "net/DnsMessage.h"
#include "net/DnsServer.h"
#include "net/IpAddress.h"

// One query in flight: the library's callback fills it.
struct DnssecResolver::Pending : public Object {
    ~Pending() override {
        if (result) ub_resolve_free(result);
    }
    bool done = false;
    int err = 0;
    ub_result* result = nullptr;
};

namespace {

constexpr int MaxResolverFile = 64 * 1024;
constexpr int MaxTrustAnchorFile = 1024 * 1024;
constexpr int MaxForwarders = 3;

// The monotonic clock in microseconds.
long long nowUs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// Owns one result of the library.
class Result {
public:
    explicit Result(ub_result* result) : _result(result) {}
    ~Result() {
        if (_result) ub_resolve_free(_result);
    }
    Result(Result const&) = delete;
    Result& operator=(Result const&) = delete;
    ub_result const* operator->() const { return _result; }

private:
    ub_result* _result;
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

// The character-strings of one TXT record joined: "\x05hello\x05world" ->
// "helloworld". A length that runs past the end takes what is there.
String joinTxt(char const* data, int length) {
    String text;
    int pos = 0;
    while (pos < length) {
        int n = static_cast<unsigned char>(data[pos]);
        if (n > length - pos - 1) n = length - pos - 1;
        text.append(StringDsc(data + pos + 1, n));
        pos += 1 + n;
    }
    return text;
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
    String asked = String(name).toLowerCase();
    if (!asked.endsWith(".")) asked.append('.');
    Ptr<StringObject> nearest;
    for (int i = 0; i < zones.size(); ++i) {
        Ptr<StringObject> zone(zones.get(i));
        bool above = (zone->length == 1 && zone->pointer[0] == '.') || asked.equals(*zone) ||
                     (asked.endsWith(*zone) && asked.pointer[asked.length - zone->length - 1] == '.');
        if (above && (!nearest || zone->length > nearest->length)) nearest = zone;
    }
    return nearest ? nearest : Ptr<StringObject>(zones.getFirst());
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
    : _ctx(nullptr), _anchorZones(new LinkedList()), _abandoned(new LinkedList()) {
    {
        // A new context points the process's log at standard error again.
        Mutex::Guard guard(LibraryLog::lock());
        _ctx = ub_ctx_create();
    }
    if (!_ctx) throw IOException("Error setting up the DNSSEC resolver: out of memory");
    try {
        int err = ub_ctx_async(_ctx, 1);
        if (err == 0) err = ub_ctx_set_option(_ctx, "do-not-query-localhost:", "no");
        if (err != 0) throw IOException(ioText({"Error setting up the DNSSEC resolver: ", ub_strerror(err)}));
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
        String anchor(trustAnchorFile.length > 0 ? trustAnchorFile : StringDsc(RootTrustAnchor));
        try {
            addTrustAnchors(anchor);
        } catch (IOException const& e) {
            throw TrustAnchorException(e);
        }
    } catch (...) {
        ub_ctx_delete(_ctx);
        throw;
    }
}

DnssecResolver::~DnssecResolver() { ub_ctx_delete(_ctx); }

void DnssecResolver::addForwarder(DnsServer const& server) {
    String target(server.addressText());
    target.append('@').append(server.port);
    int err = ub_ctx_set_fwd(_ctx, target.wpointer());
    if (err != 0) throw IOException(ioText({"Error setting up the DNSSEC resolver: ", ub_strerror(err)}));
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

void DnssecResolver::onResult(void* data, int err, ub_result* result) {
    auto* pending = static_cast<Pending*>(data);
    pending->done = true;
    pending->err = err;
    pending->result = result;
}

void DnssecResolver::fail(StringDsc const& name, StringDsc const& reason) const {
    throw IOException(ioText({"DNS lookup of ", name, " through ", _description, " failed: ", reason}));
}

ub_result* DnssecResolver::resolve(StringDsc const& name, int type, long long deadline, long long timeoutMs) {
    String question(name);
    Ptr<Pending> pending(new Pending());
    int id = 0;
    int err = ub_resolve_async(_ctx, question.wpointer(), type, DnsMessage::ClassIn, pending.get(), onResult, &id);
    if (err != 0) fail(name, ub_strerror(err));
    int fd = ub_fd(_ctx);
    while (!pending->done) {
        long long left = deadline - nowUs();
        String reason;
        if (left <= 0) {
            reason.append("no answer within ").append(timeoutMs).append(" ms");
        } else {
            pollfd p = {fd, POLLIN, 0};
            int rc = ::poll(&p, 1, static_cast<int>((left + 999) / 1000));
            if (rc < 0 && errno != EINTR) reason = strerror(errno);
            if (rc > 0 && (err = ub_process(_ctx)) != 0) reason = ub_strerror(err);
        }
        if (reason.length > 0) {
            // Too late to cancel: the answer may still come with a later
            // ub_process, to a Pending that must then still be there.
            if (!pending->done && ub_cancel(_ctx, id) != 0) _abandoned->addLast(pending);
            fail(name, reason);
        }
    }
    if (pending->err != 0) fail(name, ub_strerror(pending->err));
    ub_result* result = pending->result;
    pending->result = nullptr;
    return result;
}

DnssecResolver::Answer DnssecResolver::query(StringDsc const& name, int type, DeltaTime timeout) {
    long long timeoutMs = static_cast<long long>(timeout.milliseconds());
    long long deadline = nowUs() + timeoutMs * 1000;
    Result result(resolve(name, type, deadline, timeoutMs));
    Answer answer;
    answer.rcode = result->rcode;
    answer.exists = result->nxdomain == 0;
    answer.hasData = result->havedata != 0;
    answer.canonicalName = withoutFinalDot(result->canonname ? StringDsc(result->canonname) : name);
    answer.records = new LinkedList();
    for (int i = 0; result->data && result->data[i]; ++i) {
        StringDsc data(result->data[i], result->len[i]);
        answer.records->addLast(StringObject::New(type == TypeTxt ? joinTxt(data.pointer, data.length) : String(data)));
    }
    if (result->secure) {
        answer.security = Secure;
    } else if (!result->bogus) {
        answer.security = Insecure;
    } else if (forwarderStrips(name, deadline)) {
        answer.security = NotChecked;
        answer.reason = _strippingReason;
    } else {
        answer.security = Bogus;
        answer.reason = result->why_bogus ? result->why_bogus : "validation failure";
    }
    return answer;
}

bool DnssecResolver::forwarderStrips(StringDsc const& name, long long deadline) {
    if (_stripping != StrippingUnknown) return _stripping == StrippingYes;
    Ptr<StringObject> zone = anchorAbove(*_anchorZones, name);
    ub_result* probe = nullptr;
    try {
        probe = resolve(*zone, TypeDnskey, deadline, 0);
    } catch (IOException const&) {
        return false;
    }
    Result result(probe);
    // No records at all (SERVFAIL and the like) tell nothing either way.
    if (!result->secure && !result->havedata) return false;
    if (result->secure || answerHasSignatures(result->answer_packet, result->answer_len)) {
        _stripping = StrippingNo;
        return false;
    }
    _stripping = StrippingYes;
    String shown = withoutFinalDot(*zone);
    _strippingReason = ioText({"the resolver (", _description, ") strips DNSSEC signatures: the DNSKEY records of ",
                               shown, " came without any"});
    return true;
}
