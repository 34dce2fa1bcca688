// Names: the selector and domain checks, key sizes, the host's name.
#include "tool/Names.h"

#include <cstdint>

#include "lang/Exception.h"
#include "lib/IOException.h"
#include "net/EmailAddress.h"
#include "net/inet.h"
#include "util/LinkedList.h"
#include "util/StringParser.h"

namespace {

// The check of one name, `allowSingleLabel` as isValidDomain takes it; `prefix`
// starts the message. The check's exception is asked for only to word the
// message of a name already known to be bad.
void checkName(StringDsc const& name, bool allowSingleLabel, char const* prefix) {
    if (EmailAddress::isValidDomain(name, allowSingleLabel)) return;
    try {
        EmailAddress::checkValidDomain(name);
    } catch (EmailDomainException const& e) {
        throw CommandException(concat(prefix, e.getMessage()));
    }
}

} // namespace

void checkNames(StringDsc const& selector, StringDsc const& domain) {
    // A selector is normally a single label.
    checkName(selector, true, "Invalid selector: ");
    checkName(domain, false, "Invalid domain: ");
}

int keyBits(StringDsc const& bitsText, char const* prefix) {
    uint32_t const bits = StringParser::string2Unsigned(bitsText);
    if (bits > static_cast<uint32_t>(INT32_MAX))
        throw CommandException(concat(prefix, bits, " bits are more than the largest key size, 2147483647"));
    return static_cast<int>(bits);
}

String weakKeyWarning(int bits) {
    if (bits >= MinVerifiedKeyBits) return String();
    String warning("Warning: a ");
    warning.append(bits);
    warning.append("-bit key: verifiers ignore DKIM keys under 1024 bits (RFC 8301)");
    return warning;
}

String hostNameOrLocalhost() {
    String hostName;
    String domain;
    Ptr<LinkedList> nameServers;
    try {
        getDnsConfig(hostName, domain, nameServers);
    } catch (ParseException const&) {
        return String("localhost");
    } catch (IOException const&) {
        return String("localhost");
    }
    return hostName;
}
