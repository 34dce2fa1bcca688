// DnsServer: address[:port] texts.
#include "net/DnsServer.h"

#include "lang/Exception.h"
#include "util/StringParser.h"

namespace {

// The address parser's error for `text`, a bracketed form that is not
// "[address]" or "[address]:port".
[[noreturn]] void badAddress(StringDsc const& text) {
    // Called for the exception it throws. Should it accept the text, the error below is thrown
    // instead, so this function does not return.
    IpAddress::parse(text);
    String message("Error parsing IP address \"");
    message.append(text);
    message.append("\": syntax error");
    throw ParseException(message);
}

} // namespace

DnsServer DnsServer::parse(StringDsc const& text, int defaultPort) {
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
        // Exactly one colon separates a port. With two or more, the whole text goes to the address
        // parser, as in "2001:db8::1".
        if (colon >= 0 && text.indexOf(":", colon + 1) < 0) {
            address = text.substring(0, colon);
            port = text.substring(colon + 1, text.length);
            hasPort = true;
        }
    }
    // Parsed before the port, so the address's error is reported when both are wrong.
    IpAddress const server = IpAddress::parse(address);
    return DnsServer(server, hasPort ? parsePort(port) : defaultPort);
}

int DnsServer::parsePort(StringDsc const& port) {
    String detail;
    try {
        unsigned value = StringParser::string2Unsigned(port);
        // A number out of range does not throw here; like a scanner error it only sets the detail,
        // and both share the message below.
        if (value >= 1 && value <= 65535) return static_cast<int>(value);
        detail = "not between 1 and 65535";
    } catch (ParseException const& e) {
        detail = e.getMessage();
    }
    String message("Error in port \"");
    message.append(port);
    message.append("\": ");
    message.append(detail);
    throw ParseException(message);
}

String DnsServer::describe() const { return address.describeWithPort(port); }
