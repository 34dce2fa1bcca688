// EmailAddress: a mail address as local part and domain, and its exceptions.
#ifndef TVLO_NET_EMAILADDRESS_H
#define TVLO_NET_EMAILADDRESS_H

#include "lang/Exception.h"
#include "lang/String.h"

// A text that cannot be split into an address:
// "unable to parse \"@\": mailbox missing".
class EmailAddressException : public Exception {
public:
    EmailAddressException(StringDsc const& text, CString const& detail);

protected:
    // The whole message as given.
    explicit EmailAddressException(StringDsc const& message) : Exception(message) {}
};

// An invalid local part: "Error in \".john\": local part starts with a dot".
class EmailLocalPartException : public EmailAddressException {
public:
    EmailLocalPartException(StringDsc const& text, CString const& detail);
};

// An invalid domain: "Error in \"a..b\": empty label".
class EmailDomainException : public EmailAddressException {
public:
    EmailDomainException(StringDsc const& text, CString const& detail);
};

// A domain name without a dot: "Error in \"mail\": domain not fully
// qualified". Callers that accept single labels catch this one first.
class UnqualifiedDomainException : public EmailDomainException {
public:
    UnqualifiedDomainException(StringDsc const& text, CString const& detail) : EmailDomainException(text, detail) {}
};

// A mail address kept as its two halves, the local part exactly as written
// (quotes and backslashes kept) and the domain, empty when there is none. A
// plain value; the checks are static and keep no state.
class EmailAddress {
public:
    EmailAddress() = default;
    // Stores both unchecked.
    EmailAddress(StringDsc const& localPart, StringDsc const& domain) : _localPart(localPart), _domain(domain) {}
    // initFromString(text).
    explicit EmailAddress(StringDsc const& text) { initFromString(text); }
    explicit EmailAddress(CString const& text) { initFromString(text); }
    explicit EmailAddress(char const* text) { initFromString(StringDsc(text)); }

    // Splits at the first at sign outside quotes and not escaped, after
    // skipping a source route up to its colon: "a@b@c" -> a, b@c;
    // "@r1,@r2:u@d" -> u, d; "u" -> u and no domain; "" -> both empty. No
    // character rules apply. Throws EmailAddressException "unable to parse
    // \"" + text + "\": " and "mailbox missing", "domain missing" or the
    // scanner's "unbalanced quotes" / "dangling backslash"; the fields are
    // then left as far as the split got.
    void initFromString(StringDsc const& text);
    // The split of the constructor into the outputs; false, with the outputs
    // untouched, when it fails.
    static bool parse(String& localPart, String& domain, StringDsc const& text);
    // The split, then both checks; false on any of their exceptions, so an
    // address without a domain is not valid.
    static bool checkValidEmailAddress(StringDsc const& text);
    // Throws EmailLocalPartException for an empty part, one over 256 bytes, a
    // bad quoted form ("\"a b\"" passes) or an unquoted one with a leading dot,
    // two dots in a row or a byte outside the allowed set. "john.doe." passes.
    static void checkValidLocalPart(StringDsc const& localPart);
    // Throws EmailDomainException for an empty name, a bad address literal
    // ("[192.0.2.1]" and "[IPv6:2001:db8::1]" pass), a name over 255 bytes,
    // an empty label, one over 63 bytes or a byte outside letters, digits,
    // '-', '_' and '.'; then UnqualifiedDomainException for a name without a
    // dot ("mail").
    static void checkValidDomain(StringDsc const& domain);
    // Whether checkValidDomain(name) passes, without any exception; with
    // `allowSingleLabel`, a name without a dot passes too when it breaks no
    // other rule: ("mail", true) -> true, ("mail", false) -> false,
    // ("a..b", true) -> false.
    static bool isValidDomain(StringDsc const& name, bool allowSingleLabel);
    // checkValidDomain(domain); an empty domain throws EmailDomainException
    // "Error in \"" + toString() + "\": domain not specified".
    void checkValidDomain() const;
    // Splits at the first at sign, quotes not considered: "@a.b" -> empty
    // local part, a.b; then checkValidDomain(). Throws EmailAddressException
    // with "'@' missing" when there is none. The local part is not checked.
    static EmailAddress fromDkimId(StringDsc const& identity);

    String getLocalPart() const { return _localPart; }
    String getDomain() const { return _domain; }
    bool hasDomain() const { return _domain.length > 0; }
    // "u@d", or the local part alone without a domain.
    String toString() const;
    // Throws IllegalStateException "Can't set domain if address has no local
    // part" for an empty local part, changing nothing.
    void setDomain(StringDsc const& domain);
    // The domain through the free qualifyDomain: "mail" with "a.b" ->
    // "mail.a.b"; "[192.0.2.1]" and "c.d" stay. Throws IllegalStateException
    // "Can't further qualify empty domain".
    void qualifyDomain(StringDsc const& defaultDomain);
    // The local part up to its first bare '+': "user+tag" -> "user",
    // "\"a+b\"+c" -> "\"a+b\"". Throws the scanner's ParseException for
    // unbalanced quotes or a dangling backslash.
    String getUser() const;

private:
    String _localPart;
    String _domain;
};

#endif
