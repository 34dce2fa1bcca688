// Fuzz target: mail address parsing and the local-part and domain checks.
// Only the address exceptions escape; an address that passes both checks
// prints as a text that splits into the same halves.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "net/EmailAddress.h"

// Sends one text through several entry points of EmailAddress and holds their answers against each
// other. The member initFromString must agree with the static parse, and a text accepted as valid
// must have split, have a domain, and survive printing and parsing again. Whether the split
// succeeded also decides if the user and domain calls on the object run at all.
extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 1024) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));

    EmailAddress address;
    bool split = allowing<EmailAddressException>(FUZZ_HERE, [&] { address.initFromString(text); });
    // Checked even after a failed split, which must still leave both halves as well-formed
    // Strings.
    FUZZ_CHECK_STRING(address.getLocalPart());
    FUZZ_CHECK_STRING(address.getDomain());
    String localPart, domain;
    FUZZ_CHECK(EmailAddress::parse(localPart, domain, text) == split);
    if (split) {
        FUZZ_CHECK_EQ(str(address.getLocalPart()), str(localPart));
        FUZZ_CHECK_EQ(str(address.getDomain()), str(domain));
    }

    // Both checks get the whole text, not a half of it; what matters is only which exceptions
    // escape.
    bool localOk = allowing<EmailLocalPartException>(FUZZ_HERE, [&] { EmailAddress::checkValidLocalPart(text); });
    bool domainOk = allowing<EmailDomainException>(FUZZ_HERE, [&] { EmailAddress::checkValidDomain(text); });
    (void)localOk;
    (void)domainOk;

    bool valid = EmailAddress::checkValidEmailAddress(text);
    if (valid) {
        FUZZ_CHECK(split && address.hasDomain());
        String printed = address.toString();
        EmailAddress again(printed);
        FUZZ_CHECK_EQ(str(address.getLocalPart()), str(again.getLocalPart()));
        FUZZ_CHECK_EQ(str(address.getDomain()), str(again.getDomain()));
        FUZZ_CHECK(EmailAddress::checkValidEmailAddress(printed));
    }
    if (split) {
        allowing<ParseException>(FUZZ_HERE, [&] { FUZZ_CHECK_STRING(address.getUser()); });
        allowing<EmailDomainException>(FUZZ_HERE, [&] { address.checkValidDomain(); });
        allowing<IllegalStateException>(FUZZ_HERE, [&] {
            // Comes after the comparisons above because it may change the address's domain.
            address.qualifyDomain("example.com");
            FUZZ_CHECK_STRING(address.getDomain());
        });
    }
    allowing<EmailAddressException>(FUZZ_HERE, [&] {
        EmailAddress dkim = EmailAddress::fromDkimId(text);
        FUZZ_CHECK(dkim.hasDomain());
    });
    return 0;
}
