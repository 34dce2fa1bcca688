// EmailAddress: splitting, the local-part and domain rules, the exceptions.
#include "net/EmailAddress.h"

#include <cstring>

#include "lang/AssertionError.h"
#include "net/IpAddress.h"
#include "net/inet.h"
#include "util/CharSet.h"
#include "util/StringParser.h"

namespace {

// Splits mail addresses into a local part and a domain, puts them back together and checks each
// half against its own rules. Splitting applies no character rules, so a stored address may still
// be invalid until the checks have run. The domain rules sit in examineDomain, which returns a
// verdict instead of throwing; checkValidDomain turns that verdict into an exception and
// isValidDomain into a bool. The split and the checks report failure as EmailAddressException or a
// class derived from it, which lets parse and checkValidEmailAddress catch a single type.
constexpr CharSet LocalPartChars("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789!#$%&'*+-/=?^_`{|}~.");
// The set is applied to the whole name at once, not label by label, so the dot has to belong to
// it.
constexpr CharSet DomainChars("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.");

// The limits count bytes and are inclusive: a label of 63 bytes passes, one of 64 does not.
int const MaxLocalPartLength = 256;
int const MaxDomainLength = 255;
int const MaxLabelLength = 63;

// prefix + "\"" + text + "\": " + detail
String frame(char const* prefix, StringDsc const& text, CString const& detail) {
    String message(prefix);
    message.append('"').append(text).append("\": ").append(detail);
    return message;
}

// Control bytes, DEL and every byte from 0x80 up.
bool isIllegalInQuotes(char c) {
    // The cast puts bytes from 0x80 up at 128 to 255 whether char is signed or not. What passes
    // runs from the space (32) to '~' (126).
    unsigned char b = static_cast<unsigned char>(c);
    return b < 32 || b >= 127;
}

bool contains(StringDsc const& text, char c) {
    return memchr(text.pointer, c, static_cast<size_t>(text.length)) != nullptr;
}

// Whether IpAddress accepts `text`.
bool isIpAddress(StringDsc const& text) {
    try {
        // The construction is the whole test: it throws ParseException for a text it rejects, and
        // the value is dropped.
        IpAddress address(text);
        (void)address;
        return true;
    } catch (ParseException const&) {
        return false;
    }
}

// The rules of checkValidDomain, in their order, as the first one broken.
enum class DomainFault {
    None,
    Empty,
    LiteralNotClosed,
    LiteralAddress,
    TooLong,
    EmptyLabel,
    LabelTooLong,
    BadCharacter,
    // Stays the last rule examined: a name with this fault has passed all the others, which is
    // what lets isValidDomain forgive it alone.
    Unqualified,
};

// For every fault but LabelTooLong the length is 0 and means nothing.
struct DomainVerdict {
    DomainFault fault;
    int labelLength; // of the label too long
};

// "[192.0.2.1]", "[IPv6:2001:db8::1]": the address between the brackets.
DomainFault examineAddressLiteral(StringDsc const& domain) {
    // Needs a non-empty domain; the caller has already seen '[' as its first byte.
    if (domain.pointer[domain.length - 1] != ']') return DomainFault::LiteralNotClosed;
    // A lone "[" is both the opening and the last byte: nothing lies between.
    StringDsc inner = domain.length < 2 ? StringDsc() : domain.substring(1, domain.length - 1);
    StringDsc const tag("IPv6:");
    bool valid;
    if (inner.startsWithIgnoreCase(tag)) {
        StringDsc address = inner.substring(tag.length, inner.length);
        valid = address.length > 0 && contains(address, ':') && isIpAddress(address);
    } else {
        // The opposite case: an IPv6 address without its tag, such as "[2001:db8::1]", is refused
        // even though IpAddress could parse it.
        valid = !contains(inner, ':') && isIpAddress(inner);
    }
    return valid ? DomainFault::None : DomainFault::LiteralAddress;
}

// Examines without throwing, so that a yes-or-no question costs no exception.
DomainVerdict examineDomain(StringDsc const& domain) {
    char const* s = domain.pointer;
    int const length = domain.length;
    if (length == 0) return {DomainFault::Empty, 0};
    // Literals leave before the length, label and character rules, whose sets hold neither
    // brackets nor colons.
    if (s[0] == '[') return {examineAddressLiteral(domain), 0};
    if (length > MaxDomainLength) return {DomainFault::TooLong, 0};
    bool dotted = false;
    // Each round takes one label, from start up to the next dot or the end. The break comes after
    // the label checks, so the last label is examined too.
    for (int start = 0;;) {
        int end = start;
        while (end < length && s[end] != '.')
            ++end;
        int labelLength = end - start;
        // Catches a leading dot, two dots in a row and a trailing dot: in "a.b." the last round
        // begins at 4, the length, and finds a label of 0 bytes.
        if (labelLength == 0) return {DomainFault::EmptyLabel, 0};
        if (labelLength > MaxLabelLength) return {DomainFault::LabelTooLong, labelLength};
        if (end == length) break;
        dotted = true;
        start = end + 1;
    }
    // Runs after the label rules, so "a b..c" is reported for its empty label and not for the
    // space.
    for (int i = 0; i < length; ++i)
        if (!DomainChars.contains(s[i])) return {DomainFault::BadCharacter, 0};
    return {dotted ? DomainFault::None : DomainFault::Unqualified, 0};
}

} // namespace

EmailAddressException::EmailAddressException(StringDsc const& text, CString const& detail)
    : Exception(frame("unable to parse ", text, detail)) {}

// Hands the framed text to the protected constructor that takes a whole message; the public one
// would put "unable to parse" around it.
EmailLocalPartException::EmailLocalPartException(StringDsc const& text, CString const& detail)
    : EmailAddressException(frame("Error in ", text, detail)) {}

EmailDomainException::EmailDomainException(StringDsc const& text, CString const& detail)
    : EmailAddressException(frame("Error in ", text, detail)) {}

void EmailAddress::initFromString(StringDsc const& text) {
    if (text.length == 0) {
        _localPart = StringDsc();
        _domain = StringDsc();
        return;
    }
    try {
        StringParser parser(text);
        if (text.pointer[0] == '@') {
            // A source route: "@r1,@r2:" in front of the mailbox.
            parser.scanUntilBare(':');
            // The result is not needed: without a colon, as in "@", nothing is left for the local
            // part and the length test below reports it.
            parser.skipChar(':');
        }
        _localPart = parser.scanUntilBare('@');
        if (_localPart.length == 0) throw EmailAddressException(text, "mailbox missing");
        if (parser.skipChar('@')) {
            // By now the new local part is stored, so "u@" throws with the local part set to "u"
            // and the domain still the former one.
            if (!parser.hasMore(1)) throw EmailAddressException(text, "domain missing");
            // The rest is taken whole, further at signs included. For "a@b@c" that gives "b@c",
            // which the domain check later refuses for its '@'.
            _domain = parser.rest();
        } else {
            // Clears what an earlier call on the same object may have stored.
            _domain = StringDsc();
        }
    } catch (ParseException const& e) {
        // Rewords the scanner's failures only. The exceptions thrown inside the block are not
        // ParseExceptions and leave with their message framed once.
        throw EmailAddressException(text, e.getMessage());
    }
}

bool EmailAddress::parse(String& localPart, String& domain, StringDsc const& text) {
    try {
        // Splitting into a temporary keeps the outputs untouched on failure, because
        // initFromString can set one half before it throws.
        EmailAddress address(text);
        localPart = address._localPart;
        domain = address._domain;
        return true;
    } catch (EmailAddressException const&) {
        return false;
    }
}

bool EmailAddress::checkValidEmailAddress(StringDsc const& text) {
    try {
        EmailAddress address(text);
        // An empty text splits without error into two empty halves; it is turned down here, for
        // its missing local part.
        checkValidLocalPart(address._localPart);
        checkValidDomain(address._domain);
        return true;
    } catch (EmailAddressException const&) {
        return false;
    }
}

void EmailAddress::checkValidLocalPart(StringDsc const& localPart) {
    char const* s = localPart.pointer;
    int const length = localPart.length;
    if (length == 0) throw EmailLocalPartException(localPart, "local part not specified");
    if (length > MaxLocalPartLength) throw EmailLocalPartException(localPart, "local part too long");
    if (s[0] == '"') {
        // A lone quote opens a quoted form that it does not close.
        if (length < 2 || s[length - 1] != '"')
            throw EmailLocalPartException(localPart, "local part does not end in closing double quote ('\"')");
        int const close = length - 1;
        for (int i = 1; i < close; ++i) {
            char c = s[i];
            if (c == '\\') {
                // In the four bytes "a\" the backslash at 2 escapes the quote at 3, so the form is
                // never really closed.
                if (i + 1 == close)
                    throw EmailLocalPartException(localPart, "local part ends with escaped double quote");
                if (isIllegalInQuotes(s[i + 1]))
                    throw EmailLocalPartException(localPart, "Illegal character following a '' in local part");
                // Steps over the escaped byte, or an escaped quote would be taken for a bare one
                // and an escaped backslash for the start of a new escape.
                ++i;
            } else if (c == '"') {
                throw EmailLocalPartException(localPart, "Unescaped double quote in local part");
            } else if (isIllegalInQuotes(c)) {
                throw EmailLocalPartException(localPart, "Illegal character in local part");
            }
        }
        // The dot rules and the character set below bind unquoted parts only: "a..b" passes when
        // it stands in quotes.
        return;
    }
    if (s[0] == '.') throw EmailLocalPartException(localPart, "local part starts with a dot");
    for (int i = 1; i < length; ++i) {
        if (s[i] == '.' && s[i - 1] == '.')
            throw EmailLocalPartException(localPart, "two consecutive dots in local part");
    }
    try {
        LocalPartChars.checkContains(localPart, "in local part");
    } catch (ParseException const& e) {
        throw EmailLocalPartException(localPart, e.getMessage());
    }
}

void EmailAddress::checkValidDomain(StringDsc const& domain) {
    DomainVerdict const verdict = examineDomain(domain);
    switch (verdict.fault) {
    case DomainFault::None:
        return;
    case DomainFault::Empty:
        throw EmailDomainException(domain, "domain not specified");
    case DomainFault::LiteralNotClosed:
        throw EmailDomainException(domain, "domain does not end in closing \"]\" bracket");
    case DomainFault::LiteralAddress:
        throw EmailDomainException(domain, "invalid IP address");
    case DomainFault::TooLong:
        throw EmailDomainException(domain, "domain too long");
    case DomainFault::EmptyLabel:
        throw EmailDomainException(domain, "empty label");
    case DomainFault::LabelTooLong: {
        String detail("label too long (");
        detail.append(verdict.labelLength).append(" characters)");
        throw EmailDomainException(domain, detail);
    }
    case DomainFault::BadCharacter:
        try {
            // examineDomain has found a byte outside this same set; the second pass is made for
            // the exception, whose message becomes the detail.
            DomainChars.checkContains(domain, "in domain");
        } catch (ParseException const& e) {
            throw EmailDomainException(domain, e.getMessage());
        }
        break;
    case DomainFault::Unqualified:
        throw UnqualifiedDomainException(domain, "domain not fully qualified");
    }
    TVLO_UNREACHABLE("every fault is reported above");
}

bool EmailAddress::isValidDomain(StringDsc const& name, bool allowSingleLabel) {
    DomainFault const fault = examineDomain(name).fault;
    return fault == DomainFault::None || (allowSingleLabel && fault == DomainFault::Unqualified);
}

void EmailAddress::checkValidDomain() const {
    // Quotes the whole address in the message; the static check would have only the empty domain
    // to show.
    if (_domain.length == 0) throw EmailDomainException(toString(), "domain not specified");
    checkValidDomain(_domain);
}

EmailAddress EmailAddress::fromDkimId(StringDsc const& identity) {
    char const* at = static_cast<char const*>(memchr(identity.pointer, '@', static_cast<size_t>(identity.length)));
    if (at == nullptr) throw EmailAddressException(identity, "'@' missing");
    int split = static_cast<int>(at - identity.pointer);
    // The second argument of substring is an end position: "@a.b" has split 0 and gives the ranges
    // 0 to 0 and 1 to 4.
    EmailAddress address(identity.substring(0, split), identity.substring(split + 1, identity.length));
    address.checkValidDomain();
    return address;
}

String EmailAddress::toString() const {
    String result(_localPart);
    if (_domain.length > 0) result.append('@').append(_domain);
    return result;
}

void EmailAddress::setDomain(StringDsc const& domain) {
    if (_localPart.length == 0) throw IllegalStateException("Can't set domain if address has no local part");
    _domain = domain;
}

void EmailAddress::qualifyDomain(StringDsc const& defaultDomain) {
    if (_domain.length == 0) throw IllegalStateException("Can't further qualify empty domain");
    // The leading :: is required, since the member of the same name hides the free function inside
    // the class.
    _domain = ::qualifyDomain(_domain, defaultDomain);
}

String EmailAddress::getUser() const {
    // The scanner's ParseException is not reworded here, so a caller that catches only
    // EmailAddressException will not catch it.
    StringParser parser(_localPart);
    return parser.scanUntilBare('+');
}
