// Tests of EmailAddress: the split, the local-part and domain rules, the rest.
#include "net/EmailAddress.h"

#include <string>
#include <type_traits>

#include "TestSupport.h"

// Runs EmailAddress through tables of input texts, each row holding the expected parts or the
// exact error detail, so a new case is normally one more row. The domain and local-part rules are
// checked on their own first, then the split of a whole text, then the calls that combine them or
// change an address. Where a rule has both a throwing and a non-throwing form, the same row drives
// both, so the two cannot drift apart unnoticed. The assertions on the exception classes are
// settled at compile time, and the catch order in the domain test depends on them.
static_assert(std::is_base_of<EmailAddressException, EmailLocalPartException>::value, "local part family");
static_assert(std::is_base_of<EmailAddressException, EmailDomainException>::value, "domain family");
// Code that catches EmailDomainException therefore also receives the unqualified case, and has to
// catch the derived class first if it wants to treat a bare host name differently.
static_assert(std::is_base_of<EmailDomainException, UnqualifiedDomainException>::value,
              "unqualified is a domain error");
static_assert(std::is_base_of<Exception, EmailAddressException>::value, "an Exception");

namespace {

// The two modes of isValidDomain tell these apart: Valid passes in both, BadDomain in neither, and
// Unqualified passes when a single label is allowed.
enum Outcome { Valid, BadDomain, Unqualified };

// Plain letters break no character rule, so a row built from them can fail on length alone.
std::string label(size_t n) { return std::string(n, 'a'); }

// Labels of 63 bytes joined by dots, cut or padded to exactly `total` bytes.
std::string domainOfLength(size_t total) {
    // The text grows through 63, 127, 191 and 255 bytes, so 255 is exactly four full labels and
    // three dots and needs no cutting.
    std::string d;
    while (d.size() < total)
        d += (d.empty() ? "" : ".") + label(63);
    // The loop ends at or above the wanted size, so this can only shorten. The total must be at
    // least 1, because the next line reads the last byte.
    d.resize(total);
    // A cut right after a dot would leave an empty last label. For 256 the text grows to 319, is
    // cut just after the fourth dot, and that dot becomes 'b'. The last label then has 64 bytes,
    // so the row expecting "domain too long" also shows that the total length is judged before the
    // labels.
    if (d.back() == '.') d.back() = 'b';
    return d;
}

// Domain and local-part errors share this frame, so the tables hold just the part after the colon.
// Split errors start with "unable to parse" and are put together in their own test.
std::string errorIn(std::string const& text, std::string const& detail) {
    return "Error in \"" + text + "\": " + detail;
}

} // namespace

// Each rule of the domain check, in the order they are applied, with the exact
// message and class; isValidDomain gives the same verdict without throwing,
// and with a single label allowed passes only the unqualified names too.
TEST(EmailAddressTest, CheckValidDomain) {
    // 63 bytes is the longest label accepted and 64 the shortest refused; the table tries both as
    // first and as last label.
    std::string const l63 = label(63);
    std::string const l64 = label(64);
    struct {
        std::string text;
        Outcome outcome;
        // Not read for Valid rows.
        std::string detail;
    } const cases[] = {
        {"a.b", Valid, ""},
        {"a-b.c", Valid, ""},
        {"x_y.z", Valid, ""},
        {"1.2.3.4", Valid, ""},
        {"-a-.b-", Valid, ""},
        {"Mail.Example.COM", Valid, ""},
        {l63 + ".b", Valid, ""},
        {"a." + l63, Valid, ""},
        {domainOfLength(255), Valid, ""},
        {"[192.0.2.1]", Valid, ""},
        {"[IPv6:2001:db8::1]", Valid, ""},
        {"[ipv6:2001:db8::1]", Valid, ""},
        {"[IPV6:::ffff:192.0.2.1]", Valid, ""},
        {"", BadDomain, "domain not specified"},
        {"mail", Unqualified, "domain not fully qualified"},
        {"x", Unqualified, "domain not fully qualified"},
        {"a.b.", BadDomain, "empty label"},
        {".a.b", BadDomain, "empty label"},
        {"a..b", BadDomain, "empty label"},
        {".", BadDomain, "empty label"},
        {l64 + ".b", BadDomain, "label too long (64 characters)"},
        {"a." + l64, BadDomain, "label too long (64 characters)"},
        // A single label that breaks another rule reports that rule.
        {l64, BadDomain, "label too long (64 characters)"},
        {"a b", BadDomain, "invalid character (' ', 0x20) in domain"},
        // Labels are looked at before characters.
        {"a b..c", BadDomain, "empty label"},
        {domainOfLength(256), BadDomain, "domain too long"},
        // The length comes before any label: a trailing dot at 256 bytes.
        {domainOfLength(255) + ".", BadDomain, "domain too long"},
        {"a b.c", BadDomain, "invalid character (' ', 0x20) in domain"},
        {"a+b.c", BadDomain, "invalid character ('+', 0x2B) in domain"},
        {"caf\xE9.fr", BadDomain, "invalid character (0xE9) in domain"},
        {"a.b@c", BadDomain, "invalid character ('@', 0x40) in domain"},
        {"[192.0.2.1", BadDomain, "domain does not end in closing \"]\" bracket"},
        {"[", BadDomain, "domain does not end in closing \"]\" bracket"},
        {"[::1]", BadDomain, "invalid IP address"},
        {"[IPv6:192.0.2.1]", BadDomain, "invalid IP address"},
        {"[IPv6:]", BadDomain, "invalid IP address"},
        {"[IPv6:1::2::3]", BadDomain, "invalid IP address"},
        {"[]", BadDomain, "invalid IP address"},
        {"[256.1.1.1]", BadDomain, "invalid IP address"},
        {"[mail.example.com]", BadDomain, "invalid IP address"},
        {"[ 192.0.2.1]", BadDomain, "invalid IP address"},
    };
    for (auto const& c : cases) {
        // Long rows are traced by their first 20 bytes and their size, since hundreds of equal
        // letters would not tell the 255-byte row from the 256-byte one.
        SCOPED_TRACE(c.text.size() > 80 ? c.text.substr(0, 20) + "... (" + std::to_string(c.text.size()) + ")"
                                        : c.text);
        StringDsc text(c.text.data(), static_cast<int>(c.text.size()));
        EXPECT_EQ(c.outcome == Valid, EmailAddress::isValidDomain(text, false));
        // Allowing a single label lifts that one rule and no other: "mail" passes here, while "a
        // b" still fails on its space.
        EXPECT_EQ(c.outcome != BadDomain, EmailAddress::isValidDomain(text, true));
        switch (c.outcome) {
        case Valid:
            EXPECT_NO_THROW(EmailAddress::checkValidDomain(text));
            break;
        case BadDomain:
            // Written out because an EmailDomainException check alone would also accept the
            // derived class. The handler for UnqualifiedDomainException must stand first, or the
            // base handler would take it and a wrong class would go unnoticed.
            try {
                EmailAddress::checkValidDomain(text);
                ADD_FAILURE() << "no exception";
            } catch (UnqualifiedDomainException const& e) {
                ADD_FAILURE() << "unqualified: " << e.what();
            } catch (EmailDomainException const& e) {
                EXPECT_EQ(errorIn(c.text, c.detail), e.what());
            }
            break;
        case Unqualified:
            EXPECT_THROW_MSG(EmailAddress::checkValidDomain(text), UnqualifiedDomainException,
                             errorIn(c.text, c.detail));
            break;
        }
    }
}

// Each rule of the local-part check, quoted and unquoted forms.
TEST(EmailAddressTest, CheckValidLocalPart) {
    // Some rows fix limits and order. The surrounding quotes count towards the 256 bytes, so 255
    // letters in quotes are 257 and too long. "a..b c" breaks two rules and reports the dots. A
    // final backslash pair leaves the closing quote real, whereas a single backslash escapes it.
    // The tab is tried as first, middle and last quoted character.
    struct {
        std::string text;
        char const* detail; // null: valid
    } const cases[] = {
        {"john.doe", nullptr},
        {"john.doe.", nullptr},
        {"user+tag", nullptr},
        {"!#$%&'*+-/=?^_`{|}~", nullptr},
        {"\"\"", nullptr},
        {"\"john doe\"", nullptr},
        {"\"a\\\"b\"", nullptr},
        {"\"a\\\\\"", nullptr},
        {"\"a@b,c\"", nullptr},
        {label(256), nullptr},
        {"", "local part not specified"},
        {label(257), "local part too long"},
        {"\"" + label(255) + "\"", "local part too long"},
        {".john", "local part starts with a dot"},
        {"john..doe", "two consecutive dots in local part"},
        {"a..b c", "two consecutive dots in local part"},
        {"john doe", "invalid character (' ', 0x20) in local part"},
        {"a@b", "invalid character ('@', 0x40) in local part"},
        {"j\xF6rg", "invalid character (0xF6) in local part"},
        {"a\"b\"", "invalid character ('\"', 0x22) in local part"},
        {"\"abc", "local part does not end in closing double quote ('\"')"},
        {"\"", "local part does not end in closing double quote ('\"')"},
        {"\"abc\\\"", "local part ends with escaped double quote"},
        {"\"a\\\tb\"", "Illegal character following a '' in local part"},
        {"\"a\\\xE9\"", "Illegal character following a '' in local part"},
        {"\"a\"b\"", "Unescaped double quote in local part"},
        {"\"\tab\"", "Illegal character in local part"},
        {"\"a\tb\"", "Illegal character in local part"},
        {"\"ab\t\"", "Illegal character in local part"},
        {"\"a\x7F\"", "Illegal character in local part"},
        {"\"\xE9\"", "Illegal character in local part"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        StringDsc text(c.text.data(), static_cast<int>(c.text.size()));
        if (c.detail == nullptr)
            EXPECT_NO_THROW(EmailAddress::checkValidLocalPart(text));
        else
            EXPECT_THROW_MSG(EmailAddress::checkValidLocalPart(text), EmailLocalPartException,
                             errorIn(c.text, c.detail));
    }
}

// The split of a text into local part and domain, and its failures.
TEST(EmailAddressTest, InitFromString) {
    // The split falls at the first at sign that is neither quoted nor escaped, so "a@b@c" gives
    // "a" and "b@c"; the domain is not checked at this stage. A leading route such as "@r1,@r2:"
    // is dropped up to its colon. Without an at sign the whole text is the local part.
    struct {
        char const* text;
        char const* localPart;
        char const* domain;
        char const* detail; // null: split succeeds
    } const cases[] = {
        {"u@d", "u", "d", nullptr},
        {"a@b@c", "a", "b@c", nullptr},
        {"@r1,@r2:u@d", "u", "d", nullptr},
        {"@r1:\"x:y\"@d", "\"x:y\"", "d", nullptr},
        {"nodomain", "nodomain", "", nullptr},
        {"\"a@b\"@c", "\"a@b\"", "c", nullptr},
        {"a\\@b@c", "a\\@b", "c", nullptr},
        {"", "", "", nullptr},
        {"@", nullptr, nullptr, "mailbox missing"},
        {"@d", nullptr, nullptr, "mailbox missing"},
        {"@r1,@r2", nullptr, nullptr, "mailbox missing"},
        {"@r1:", nullptr, nullptr, "mailbox missing"},
        {"u@", nullptr, nullptr, "domain missing"},
        {"\"u@d", nullptr, nullptr, "unbalanced quotes"},
        {"u\\", nullptr, nullptr, "dangling backslash"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.detail == nullptr) {
            EmailAddress a(c.text);
            EXPECT_EQ(c.localPart, str(a.getLocalPart()));
            EXPECT_EQ(c.domain, str(a.getDomain()));
            // The domain may be dereferenced in this branch alone, as failing rows hold null
            // there.
            EXPECT_EQ(*c.domain != '\0', a.hasDomain());
            // The preset text shows that parse really writes both results, even when they are
            // empty, as for "nodomain" or "".
            String l("keep"), d("keep");
            EXPECT_TRUE(EmailAddress::parse(l, d, c.text));
            EXPECT_EQ(c.localPart, str(l));
            EXPECT_EQ(c.domain, str(d));
        } else {
            EXPECT_THROW_MSG(EmailAddress a(c.text), EmailAddressException,
                             "unable to parse \"" + std::string(c.text) + "\": " + c.detail);
            // On failure parse must leave both outputs alone, even for "u@", where a local part
            // had already been found. initFromString behaves differently, as the next test shows.
            String l("keep"), d("keep");
            EXPECT_FALSE(EmailAddress::parse(l, d, c.text));
            EXPECT_EQ("keep", str(l));
            EXPECT_EQ("keep", str(d));
        }
    }
}

// A failed split keeps what it had set: the local part of "u@".
TEST(EmailAddressTest, FailedSplitKeepsLocalPart) {
    EmailAddress a("x", "old.domain");
    EXPECT_THROW(a.initFromString("u@"), EmailAddressException);
    EXPECT_EQ("u", str(a.getLocalPart()));
    EXPECT_EQ("old.domain", str(a.getDomain()));
    // An empty text is a successful split into two empty parts, so it also clears the domain that
    // the failed call left behind.
    a.initFromString("");
    EXPECT_EQ("", str(a.toString()));
}

// Failures of the split, such as "u@" or an open quote, come back as false just like broken rules.
// "john" splits without error but is refused for its missing domain, and "john@mail" for its
// single label.
TEST(EmailAddressTest, CheckValidEmailAddress) {
    struct {
        char const* text;
        bool valid;
    } const cases[] = {
        {"john.doe@example.com", true},
        {"\"john doe\"@[192.0.2.1]", true},
        {"@relay:u@a.b", true},
        {"john@mail", false},
        {"john", false},
        {"", false},
        {".john@a.b", false},
        {"john@a..b", false},
        {"\"john@a.b", false},
        {"u@", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, EmailAddress::checkValidEmailAddress(c.text));
    }
}

// This split is looser on the left and stricter on the right than initFromString: an empty local
// part is accepted, but the at sign is required and the domain is checked at once.
TEST(EmailAddressTest, FromDkimId) {
    EmailAddress a = EmailAddress::fromDkimId("@a.b");
    EXPECT_EQ("", str(a.getLocalPart()));
    EXPECT_EQ("a.b", str(a.getDomain()));
    // Quotes are not considered, and the local part is not checked.
    EmailAddress b = EmailAddress::fromDkimId("\"x@y.z");
    EXPECT_EQ("\"x", str(b.getLocalPart()));
    EXPECT_EQ("y.z", str(b.getDomain()));
    EmailAddress c = EmailAddress::fromDkimId("..@a.b");
    EXPECT_EQ("..", str(c.getLocalPart()));

    EXPECT_THROW_MSG(EmailAddress::fromDkimId("a.b"), EmailAddressException, "unable to parse \"a.b\": '@' missing");
    // With an empty domain there is nothing to quote, so the message names the local part instead.
    EXPECT_THROW_MSG(EmailAddress::fromDkimId("u@"), EmailDomainException, "Error in \"u\": domain not specified");
    EXPECT_THROW_MSG(EmailAddress::fromDkimId("u@mail"), UnqualifiedDomainException,
                     "Error in \"mail\": domain not fully qualified");
    // Split at the first at sign: the rest is the domain, and fails as one.
    EXPECT_THROW_MSG(EmailAddress::fromDkimId("a@b@c.d"), EmailDomainException,
                     "Error in \"b@c.d\": invalid character ('@', 0x40) in domain");
}

TEST(EmailAddressTest, MemberCheckValidDomain) {
    // The member check follows the same convention: "u" is quoted when the domain is empty,
    // otherwise the domain itself.
    EXPECT_THROW_MSG(EmailAddress("u", "").checkValidDomain(), EmailDomainException,
                     "Error in \"u\": domain not specified");
    EXPECT_THROW_MSG(EmailAddress("u", "a..b").checkValidDomain(), EmailDomainException,
                     "Error in \"a..b\": empty label");
    EXPECT_NO_THROW(EmailAddress("u", "a.b").checkValidDomain());
}

TEST(EmailAddressTest, ToStringAndSetDomain) {
    EmailAddress a("u", "");
    // With no domain the at sign is left out too.
    EXPECT_EQ("u", str(a.toString()));
    a.setDomain("a.b");
    EXPECT_EQ("u@a.b", str(a.toString()));

    // The refused call must leave the old domain in place, which the last line checks.
    EmailAddress noLocal("", "x.y");
    EXPECT_THROW_MSG(noLocal.setDomain("a.b"), IllegalStateException, "Can't set domain if address has no local part");
    EXPECT_EQ("x.y", str(noLocal.getDomain()));
}

// The default is appended after a dot when the domain is a single label: "mail" with "a.b" becomes
// "mail.a.b". Address literals and dotted names stay as they are, and an empty default adds
// nothing, not even the dot.
TEST(EmailAddressTest, QualifyDomain) {
    struct {
        char const* domain;
        char const* defaultDomain;
        char const* result;
    } const cases[] = {
        {"mail", "a.b", "mail.a.b"},
        {"[192.0.2.1]", "a.b", "[192.0.2.1]"},
        {"c.d", "a.b", "c.d"},
        {"mail", "", "mail"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.domain);
        EmailAddress a("u", c.domain);
        a.qualifyDomain(c.defaultDomain);
        EXPECT_EQ(c.result, str(a.getDomain()));
        EXPECT_EQ("u", str(a.getLocalPart()));
    }
    // An empty domain is an error here, not a request to use the default as the whole domain.
    EmailAddress empty("u", "");
    EXPECT_THROW_MSG(empty.qualifyDomain("a.b"), IllegalStateException, "Can't further qualify empty domain");
}

// The user ends at the first plus sign outside quotes and not behind a backslash, so "a+b+c" gives
// "a" but "a\+b+c" gives "a\+b". Quotes and backslashes stay in the result, and "+tag" gives an
// empty user.
TEST(EmailAddressTest, GetUser) {
    struct {
        char const* localPart;
        char const* user;
    } const cases[] = {
        {"user+tag", "user"},     {"user", "user"},     {"a+b+c", "a"},
        {"\"a+b\"+c", "\"a+b\""}, {"a\\+b+c", "a\\+b"}, {"+tag", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.localPart);
        EXPECT_EQ(c.user, str(EmailAddress(c.localPart, "d.e").getUser()));
    }
    // The details match those of the split, but they arrive as a ParseException without the
    // "unable to parse" prefix.
    EXPECT_THROW_MSG(EmailAddress("\"a+b", "d.e").getUser(), ParseException, "unbalanced quotes");
    EXPECT_THROW_MSG(EmailAddress("ab\\", "d.e").getUser(), ParseException, "dangling backslash");
}
