// DnsTxtLookup: TXT queries with res_nquery, answers read with ns_parserr.
#include "net/DnsTxtLookup.h"

#include <arpa/nameser.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "lib/IOException.h"
#include "util/StringParser.h"

namespace {

// The largest DNS message, what a TCP answer may hold.
constexpr int MaxAnswer = 65535;
// Longest name in presentation form without the final dot.
constexpr int MaxName = 253;

// The resolver's state, closed on every path (res_nclose frees the server
// addresses it holds).
class ResolverState {
public:
    ResolverState() { memset(&_state, 0, sizeof _state); }
    ~ResolverState() {
        if (_open) res_nclose(&_state);
    }
    ResolverState(ResolverState const&) = delete;
    ResolverState& operator=(ResolverState const&) = delete;

    bool init() {
        _open = res_ninit(&_state) == 0;
        return _open;
    }
    res_state get() { return &_state; }

private:
    struct __res_state _state;
    bool _open = false;
};

// Replaces the servers read from /etc/resolv.conf by `server`. The C library
// keeps an IPv4 server in nsaddr_list, an IPv6 one in a malloc'd block of the
// state's extension (_u._ext.nsaddrs, sin_family 0 in nsaddr_list), which
// res_nclose frees for the first nscount servers: the blocks of the servers
// read from the file are freed here, before the count shrinks to one.
bool setServer(res_state state, IpAddress const& server, int port) {
    for (int i = 0; i < MAXNS; ++i) {
        free(state->_u._ext.nsaddrs[i]);
        state->_u._ext.nsaddrs[i] = nullptr;
    }
    memset(&state->nsaddr_list[0], 0, sizeof state->nsaddr_list[0]);
    if (server.isIpv4()) {
        state->nsaddr_list[0].sin_family = AF_INET;
        state->nsaddr_list[0].sin_port = htons(static_cast<uint16_t>(port));
        state->nsaddr_list[0].sin_addr = server.toInAddr();
    } else {
        auto* address = static_cast<sockaddr_in6*>(calloc(1, sizeof(sockaddr_in6)));
        if (!address) return false;
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(static_cast<uint16_t>(port));
        address->sin6_addr = server.toIn6Addr();
        state->_u._ext.nsaddrs[0] = address;
    }
    state->nscount = 1;
    return true;
}

[[noreturn]] void lookupFailed(StringDsc const& name, DnsTxtLookup const& lookup, bool system, char const* reason) {
    String message("DNS lookup of ");
    message.append(name);
    if (!system) {
        message.append(" at ");
        message.append(lookup.describe());
    }
    message.append(" failed: ");
    message.append(reason);
    throw IOException(message);
}

// The address parser's error for `text`, a bracketed form that is not
// "[address]" or "[address]:port".
[[noreturn]] void badAddress(StringDsc const& text) {
    IpAddress::parse(text);
    String message("Error parsing IP address \"");
    message.append(text);
    message.append("\": syntax error");
    throw ParseException(message);
}

// The character-strings of a TXT record's data, joined; false when a length
// runs past the end.
bool joinStrings(unsigned char const* data, int length, String& joined) {
    int pos = 0;
    while (pos < length) {
        int n = data[pos];
        if (pos + 1 + n > length) return false;
        joined.append(StringDsc(reinterpret_cast<char const*>(data + pos + 1), n));
        pos += 1 + n;
    }
    return true;
}

} // namespace

DnsTxtLookup::DnsTxtLookup() : _system(true), _port(DefaultPort) {}

DnsTxtLookup::DnsTxtLookup(IpAddress const& server, int port) : _system(false), _server(server), _port(port) {}

DnsTxtLookup DnsTxtLookup::forServer(StringDsc const& text) {
    StringDsc address = text;
    StringDsc port;
    bool hasPort = false;
    if (text.length > 0 && text.pointer[0] == '[') {
        int close = text.indexOf("]");
        if (close < 0) badAddress(text);
        address = text.substring(1, close);
        StringDsc rest = text.substring(close + 1, text.length);
        if (rest.length > 0) {
            if (rest.pointer[0] != ':') badAddress(text);
            port = rest.substring(1, rest.length);
            hasPort = true;
        }
    } else {
        int colon = text.indexOf(":");
        if (colon >= 0 && text.indexOf(":", colon + 1) < 0) {
            address = text.substring(0, colon);
            port = text.substring(colon + 1, text.length);
            hasPort = true;
        }
    }
    IpAddress server = IpAddress::parse(address);
    int number = DefaultPort;
    if (hasPort) {
        String detail;
        try {
            unsigned value = StringParser::string2Unsigned(port);
            if (value >= 1 && value <= 65535)
                number = static_cast<int>(value);
            else
                detail = "not between 1 and 65535";
        } catch (ParseException const& e) {
            detail = e.getMessage();
        }
        if (detail.length > 0) {
            String message("Error in port \"");
            message.append(port);
            message.append("\": ");
            message.append(detail);
            throw ParseException(message);
        }
    }
    return DnsTxtLookup(server, number);
}

String DnsTxtLookup::describe() const {
    if (_system) return String("the system's name servers");
    String text;
    if (_server.isIpv4()) {
        text.append(_server.toString());
    } else {
        text.append('[');
        text.append(_server.toString());
        text.append(']');
    }
    text.append(" port ");
    text.append(_port);
    return text;
}

bool DnsTxtLookup::lookup(StringDsc const& name, Ptr<LinkedList>& records) const {
    records = new LinkedList();
    if (name.length > MaxName) lookupFailed(name, *this, _system, "name too long");
    ResolverState state;
    if (!state.init()) lookupFailed(name, *this, _system, "the resolver cannot be set up");
    res_state res = state.get();
    res->retrans = 2;
    res->retry = 2;
    res->options |= RES_USE_EDNS0;
    // Without it the resolver takes a server failure or a refusal for
    // silence and moves on, so that the caller sees a time-out; with it the
    // answer comes back with its code.
    res->pfcode = RES_PRF_QUES;
    if (!_system && !setServer(res, _server, _port)) throw std::bad_alloc();

    String query(name);
    std::unique_ptr<unsigned char[]> answer(new unsigned char[MaxAnswer]);
    errno = 0;
    int length = res_nquery(res, query.pointer, ns_c_in, ns_t_txt, answer.get(), MaxAnswer);
    if (length < 0) {
        int const err = errno;
        switch (res->res_h_errno) {
        case HOST_NOT_FOUND:
            return false;
        case NO_DATA:
            return true;
        case TRY_AGAIN:
            if (err == ECONNREFUSED) lookupFailed(name, *this, _system, "connection refused");
            if (err == ETIMEDOUT) lookupFailed(name, *this, _system, "no answer (timed out)");
            lookupFailed(name, *this, _system, "server failure");
        default:
            lookupFailed(name, *this, _system, "query refused");
        }
    }
    if (length > MaxAnswer) length = MaxAnswer;

    ns_msg message;
    if (ns_initparse(answer.get(), length, &message) < 0) lookupFailed(name, *this, _system, "malformed answer");
    int const count = ns_msg_count(message, ns_s_an);
    for (int i = 0; i < count; ++i) {
        ns_rr rr;
        if (ns_parserr(&message, ns_s_an, i, &rr) < 0) lookupFailed(name, *this, _system, "malformed answer");
        if (ns_rr_type(rr) != ns_t_txt || ns_rr_class(rr) != ns_c_in) continue;
        String joined;
        if (!joinStrings(ns_rr_rdata(rr), ns_rr_rdlen(rr), joined))
            lookupFailed(name, *this, _system, "malformed answer");
        records->addLast(StringObject::New(joined));
    }
    return true;
}
