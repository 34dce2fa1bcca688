// Tests of IpAddress and IpAddressObject.
#include "net/IpAddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "TestSupport.h"
#include "lang/StringObject.h"

// Checks the address value type and its object wrapper against fixed tables, with the platform's
// inet_pton as the independent reference for the bytes. A typical test turns the text in each row
// into an address, calls one operation and compares the result with the row, while SCOPED_TRACE
// names the row that failed. IPv4 addresses are expected in the IPv4-mapped IPv6 form,
// ::ffff:a.b.c.d, and many expectations about order, masks and kinds follow from that. The tests
// share no state, so they can run in any order.
static_assert(sizeof(IpAddress) == 16, "one in6_addr and nothing else");
static_assert(!std::is_polymorphic<IpAddress>::value, "no virtual operations");
static_assert(!std::is_convertible<char const*, IpAddress>::value, "no implicit parse");

namespace {

// Builds the string with an explicit length of 16, since most addresses here contain zero bytes
// that would otherwise end it early. The result compares directly with that of pton6.
std::string bytesOf(IpAddress const& a) {
    in6_addr ip = a.toIn6Addr();
    return std::string(reinterpret_cast<char const*>(ip.s6_addr), 16);
}

// The 16 bytes inet_pton gives for an IPv6 text.
std::string pton6(char const* text) {
    in6_addr ip;
    EXPECT_EQ(1, inet_pton(AF_INET6, text, &ip)) << text;
    return std::string(reinterpret_cast<char const*>(ip.s6_addr), 16);
}

} // namespace

// Accepted texts: the bytes (checked against inet_pton in the mapped or plain
// IPv6 form) and the printed form.
TEST(IpAddressTest, ParseAndPrint) {
    struct {
        char const* text;
        char const* asIpv6; // the same address as inet_pton reads it
        char const* printed;
    } const cases[] = {
        {"192.0.2.1", "::ffff:192.0.2.1", "192.0.2.1"},
        {"010.0.0.1", "::ffff:10.0.0.1", "10.0.0.1"},
        {"0.0.0.0", "::ffff:0.0.0.0", "0.0.0.0"},
        {"255.255.255.255", "::ffff:255.255.255.255", "255.255.255.255"},
        {"::ffff:192.0.2.1", "::ffff:192.0.2.1", "192.0.2.1"},
        {"::192.0.2.1", "::192.0.2.1", "::192.0.2.1"},
        {"::", "::", "::"},
        {"::1", "::1", "::1"},
        {"::0.0.0.1", "::1", "::1"},
        {"1::", "1::", "1::"},
        {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
        {"1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:1.2.3.4", "1:2:3:4:5:6:102:304"},
        {"1::1.2.3.4", "1::1.2.3.4", "1::102:304"},
        {"2001:db8:0:0:1:0:0:1", "2001:db8::1:0:0:1", "2001:db8::1:0:0:1"},
        {"2001:0:0:1:0:0:0:1", "2001::1:0:0:0:1", "2001::1:0:0:0:1"},
        {"fe80:0:0:0:0:0:0:1", "fe80::1", "fe80::1"},
        {"1:0:0:0:0:0:0:0", "1::", "1::"},
        {"1:2:3:4:5:6:7:0", "1:2:3:4:5:6:7::", "1:2:3:4:5:6:7::"},
        {"1:0:3:4:5:6:7:8", "1:0:3:4:5:6:7:8", "1::3:4:5:6:7:8"},
        {"0:1:0:0:0:0:0:0", "0:1::", "::1:0:0:0:0:0:0"},
        {"FE80::ABCD:00ef", "fe80::abcd:ef", "fe80::abcd:ef"},
        {"00000001::", "1::", "1::"},
        {"ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff",
         "ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        IpAddress a = IpAddress::parse(c.text);
        EXPECT_EQ(pton6(c.asIpv6), bytesOf(a));
        EXPECT_EQ(c.printed, str(a.toString()));
        EXPECT_TRUE(IpAddress(c.text).equals(a));
        // Shortening must lose nothing. In ::1:0:0:0:0:0:0 seven groups are written, so the double
        // colon can stand for one zero group only, and the text reads back as 0:1:0:0:0:0:0:0.
        EXPECT_TRUE(IpAddress(a.toString()).equals(a)) << "printed form reads back";
    }
}

TEST(IpAddressTest, ParseErrors) {
    struct {
        // A std::string, so that the expected message can be put together with + below.
        std::string text;
        // The reason depends on where reading stops. A hex group is limited by its value rather
        // than its digit count: 12345 exceeds 16 bits and is a syntax error, while the nine digits
        // of 123456789 exceed 32 bits and are a number too large. A double colon must stand for at
        // least one group, so 1::2:3:4:5:6:7:8, with eight groups written, fails. A dotted tail
        // counts as two groups.
        std::string reason;
    } const cases[] = {
        {"", "number missing"},
        {"1.2.3", "syntax error"},
        {"1.2.3x", "syntax error"},
        {"1.2.", "number missing"},
        {"1..2.3", "number missing"},
        {"1.2.3.4.5", "trailing characters"},
        {"1.2.3.4 ", "trailing characters"},
        {"256.1.1.1", "number too large"},
        {"1.2.3.256", "number too large"},
        {"99999999999.1.1.1", "number too large"},
        {"-1.2.3.4", "unsigned number expected"},
        {"+1.2.3.4", "number missing"},
        {" 1.2.3.4", "number missing"},
        {"1:2:3:4:5:6:7", "syntax error"},
        {"1:2:3:4:5:6:7:8:9", "syntax error"},
        {"1::2::3", "syntax error"},
        {":::", "syntax error"},
        {":1", "syntax error"},
        {"1::2:3:4:5:6:7:8", "syntax error"},
        {"::1:2:3:4:5:6:7:8", "syntax error"},
        {"12345::1", "syntax error"},
        {"1:", "syntax error"},
        {"1::2:", "syntax error"},
        {"1:2:3:4:5:6:7:8:", "syntax error"},
        {"123456789::1", "number too large"},
        {"12g4::1", "Illegal character 'g' in hex byte"},
        {"::1 ", "Illegal character ' ' in hex byte"},
        {"1:2:3:4:5:6:7:1.2.3.4", "syntax error"},
        {"1:2:3:4:5:6::1.2.3.4", "syntax error"},
        {"1.2.3.4::1", "syntax error"},
        {"::1.2.3", "syntax error"},
        {"::1.2.3.4.5", "trailing characters"},
        {"::256.0.0.1", "number too large"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        StringDsc text(c.text.data(), static_cast<int>(c.text.size()));
        // The message quotes the input unchanged, so a trailing space stays visible inside the
        // quotes.
        EXPECT_THROW_MSG(IpAddress::parse(text), ParseException,
                         "Error parsing IP address \"" + c.text + "\": " + c.reason);
    }
}

// A server's address and port in messages: IPv6 in brackets.
TEST(IpAddressTest, DescribeWithPort) {
    EXPECT_EQ("192.0.2.1 port 53", str(IpAddress::parse("192.0.2.1").describeWithPort(53)));
    EXPECT_EQ("[2001:db8::1] port 465", str(IpAddress::parse("2001:db8::1").describeWithPort(465)));
}

TEST(IpAddressTest, NamedValues) {
    // A default-constructed address is none(), all ones in IPv4, and not the zero address.
    EXPECT_EQ("255.255.255.255", str(IpAddress().toString()));
    EXPECT_TRUE(IpAddress().equals(IpAddress::none()));
    EXPECT_TRUE(IpAddress::none().isNone());
    EXPECT_EQ(pton6("::"), bytesOf(IpAddress::any()));
    EXPECT_EQ("127.0.0.1", str(IpAddress::localhost().toString()));
    EXPECT_TRUE(IpAddress(192, 0, 2, 1).equals(IpAddress("192.0.2.1")));
}

// Conversions to and from the system structures and network bytes.
TEST(IpAddressTest, Conversions) {
    in_addr v4;
    ASSERT_EQ(1, inet_pton(AF_INET, "192.0.2.1", &v4));
    IpAddress a = IpAddress::fromInAddr(v4);
    EXPECT_EQ("192.0.2.1", str(a.toString()));
    // Both sides are in network byte order, so they are compared without conversion.
    EXPECT_EQ(v4.s_addr, a.toInAddr().s_addr);
    // IPv4 gives 4 network bytes, not the 16 of the mapped form. The length is explicit because
    // the second byte is zero.
    EXPECT_EQ(std::string("\xC0\x00\x02\x01", 4), str(a.toNetwork()));
    // any() is not IPv4, yet toInAddr() accepts it as the one exception and gives 0.0.0.0.
    EXPECT_EQ(0u, IpAddress::any().toInAddr().s_addr);

    in6_addr v6;
    ASSERT_EQ(1, inet_pton(AF_INET6, "2001:db8::1", &v6));
    IpAddress b = IpAddress::fromIn6Addr(v6);
    EXPECT_EQ("2001:db8::1", str(b.toString()));
    EXPECT_EQ(0, memcmp(&v6, b.toIn6Addr().s6_addr, 16));
    EXPECT_EQ(pton6("2001:db8::1"), str(b.toNetwork()));

    // The number of bytes tells the kinds apart: 4 are read as IPv4 and 16 as IPv6.
    EXPECT_TRUE(IpAddress::fromNetwork(a.toNetwork()).equals(a));
    EXPECT_TRUE(IpAddress::fromNetwork(b.toNetwork()).equals(b));
    // The literal below has 17 characters, enough for the longest of these lengths.
    for (int length : {0, 5, 15, 17}) {
        SCOPED_TRACE(length);
        EXPECT_THROW_MSG(IpAddress::fromNetwork(StringDsc("0123456789abcdefg", length)), IOException,
                         "Invalid length for IP address (" + std::to_string(length) + ")");
    }
    EXPECT_ASSERT_MSG(b.toInAddr(), "`isIpv4() || isAny()' false", "src/net/IpAddress.cpp");
    EXPECT_ASSERT_MSG(IpAddress("::1").toInAddr(), "`isIpv4() || isAny()' false", "src/net/IpAddress.cpp");
}

// The two assertions report fixed lines of the source.
TEST(IpAddressTest, AssertionLines) {
    struct {
        char const* name;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*fails)();
        // Adding or removing lines above either assertion in src/net/IpAddress.cpp shifts these
        // numbers, and the table must then be changed with it.
        int line;
    } const cases[] = {
        {"toInAddr", [] { (void)IpAddress("fe80::1").toInAddr(); }, 240},
        {"octet", [] { (void)IpAddress("fe80::1").octet(0); }, 502},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.fails();
            // Reached only when the call returns normally.
            ADD_FAILURE() << "no AssertionError";
        } catch (AssertionError const& e) {
            EXPECT_STREQ("src/net/IpAddress.cpp", e.getFile());
            EXPECT_EQ(c.line, e.getLine());
        }
    }
}

TEST(IpAddressTest, ApplyMask) {
    EXPECT_EQ("10.1.0.0", str(IpAddress("10.1.2.3").applyMask(IpAddress("255.255.0.0")).toString()));
    // The mapped prefix must survive the masking, or the result would turn into an IPv6 address.
    EXPECT_TRUE(IpAddress("10.1.2.3").applyMask(IpAddress("255.255.0.0")).isIpv4());
    EXPECT_EQ("2001:db8::", str(IpAddress("2001:db8::1:2").applyMask(IpAddress("ffff:ffff::")).toString()));
}

// Comparison orders bytes unsigned and puts IPv4 before most IPv6 addresses.
TEST(IpAddressTest, CompareAndEquals) {
    struct {
        char const* a;
        char const* b;
        int sign;
    } const cases[] = {
        {"10.0.0.1", "10.0.0.1", 0},  {"10.0.0.1", "10.0.0.2", -1},     {"10.0.0.2", "9.255.255.255", 1},
        {"200.0.0.1", "10.0.0.1", 1}, {"255.0.0.0", "2001:db8::", -1},  {"::1", "10.0.0.1", -1},
        {"fe80::1", "fe80::2", -1},   {"::ffff:1.2.3.4", "1.2.3.4", 0},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        IpAddress a(c.a), b(c.b);
        int r = a.compareTo(b);
        // Reduces the result to -1, 0 or 1, as compareTo() may return a larger difference.
        EXPECT_EQ(c.sign, (r > 0) - (r < 0));
        // Swapping the operands must reverse the sign; sorting relies on this.
        EXPECT_EQ(-c.sign, (b.compareTo(a) > 0) - (b.compareTo(a) < 0));
        EXPECT_EQ(c.sign == 0, a.equals(b));
        // Only equal addresses must share a hash code; unequal ones may collide, so nothing is
        // checked for them.
        if (c.sign == 0) {
            EXPECT_EQ(a.hashCode(), b.hashCode());
        }
    }
    // The difference of the first differing bytes: 0x0A - 0x02.
    EXPECT_EQ(8, IpAddress("10.0.0.1").compareTo(IpAddress("2.0.0.1")));
}

TEST(IpAddressTest, HashCode) {
    EXPECT_EQ(0, IpAddress::any().hashCode());
    // ::1: only the last byte's low nibble counts, multiplied once by 5.
    EXPECT_EQ(5, IpAddress("::1").hashCode());
    // ::10: the high nibble is the last one added.
    EXPECT_EQ(1, IpAddress("::10").hashCode());
    EXPECT_NE(IpAddress("10.0.0.1").hashCode(), IpAddress("10.0.0.2").hashCode());
}

TEST(IpAddressTest, ImmediatelyPrecedes) {
    struct {
        char const* a;
        char const* b;
        bool precedes;
    } const cases[] = {
        {"10.0.0.1", "10.0.0.2", true},
        {"10.0.0.2", "10.0.0.1", false},
        {"10.0.0.1", "10.0.0.1", false},
        {"10.0.0.1", "10.0.0.3", false},
        {"10.0.0.255", "10.0.1.0", false},
        {"10.0.1.1", "10.0.2.2", false},
        {"fe80::1", "fe80::2", true},
        {"fe80::ff", "fe80::100", true},
        {"fe80::ffff", "fe80::1:0", false},
        {"fe80::1:1", "fe80::2:2", false},
        {"::ffff:0.0.0.1", "::ffff:0.0.0.2", true},
        // Different kinds never follow each other.
        {"::0.0.1.1", "0.0.1.2", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " -> " + c.b);
        EXPECT_EQ(c.precedes, IpAddress(c.a).immediatelyPrecedes(IpAddress(c.b)));
    }
}

// Each predicate, as a letter in `flags`: 4 isIpv4, N isNone, A isAny,
// L isLoopback, K isLinkLocal, S isSiteLocal, M isMulticast, G isGlobalUnicast.
TEST(IpAddressTest, Classification) {
    struct {
        char const* text;
        std::string flags;
    } const cases[] = {
        {"192.0.2.1", "4G"},
        {"10.1.2.3", "4G"},
        {"172.16.0.1", "4G"},
        {"192.168.1.1", "4G"},
        {"0.1.2.3", "4"},
        {"192.0.0.8", "4"},
        {"192.0.1.8", "4G"},
        {"240.0.0.1", "4"},
        {"169.254.1.1", "4K"},
        {"169.253.1.1", "4G"},
        {"127.0.0.1", "4L"},
        {"127.255.0.9", "4L"},
        {"224.0.0.1", "4M"},
        {"239.255.255.255", "4M"},
        {"223.255.255.255", "4G"},
        {"0.0.0.0", "4A"},
        {"255.255.255.255", "4N"},
        {"::", "A"},
        {"::1", "L"},
        {"::192.0.2.1", "G"},
        {"fe80::1", "K"},
        {"febf::1", "K"},
        {"fec0::1", "SG"},
        {"feff::1", "SG"},
        {"fd00::1", "G"},
        {"ff02::1", "M"},
        {"2001:db8::1", "G"},
        {"::ffff:255.255.255.255", "4N"},
        {"::255.255.255.255", "G"},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.text);
        IpAddress a(c.text);
        std::string flags;
        // Letters are appended in the fixed order 4NALKSMG and compared as a string, so each row
        // must list its letters in that order.
        if (a.isIpv4()) flags += '4';
        if (a.isNone()) flags += 'N';
        if (a.isAny()) flags += 'A';
        if (a.isLoopback()) flags += 'L';
        if (a.isLinkLocal()) flags += 'K';
        if (a.isSiteLocal()) flags += 'S';
        if (a.isMulticast()) flags += 'M';
        if (a.isGlobalUnicast()) flags += 'G';
        EXPECT_EQ(c.flags, flags);
    }
}

TEST(IpAddressTest, LastPortionAndOctet) {
    // The last portion is the last octet in decimal for IPv4, and the last group in lower-case hex
    // without leading zeros for IPv6. setToString() prints it as the end of a range.
    EXPECT_EQ("7", str(IpAddress("10.0.0.7").lastPortion()));
    EXPECT_EQ("255", str(IpAddress("10.0.0.255").lastPortion()));
    EXPECT_EQ("1f", str(IpAddress("fe80::1F").lastPortion()));
    EXPECT_EQ("0", str(IpAddress("fe80::").lastPortion()));
    EXPECT_EQ("abcd", str(IpAddress("::abcd").lastPortion()));

    IpAddress v4("192.0.2.1");
    // Not IPv4 to isIpv4(), but octet() also accepts this IPv4-compatible form, whose last four
    // bytes are the octets.
    IpAddress compat("::10.20.30.40");
    for (int i = 0; i < 4; ++i) {
        // Without the cast, 0xC0 would be -64 where char is signed, not the 192 that octet()
        // returns.
        EXPECT_EQ(static_cast<unsigned char>("\xC0\x00\x02\x01"[i]), v4.octet(i));
        EXPECT_EQ(10 * (i + 1), compat.octet(i));
    }
    // A bad position is reported as an IllegalArgumentException, whereas an address without octets
    // fails an assertion.
    EXPECT_THROW_MSG(v4.octet(4), IllegalArgumentException, "bad IP Address octet position (4)");
    EXPECT_THROW_MSG(v4.octet(-1), IllegalArgumentException, "bad IP Address octet position (-1)");
    EXPECT_ASSERT_MSG(IpAddress("fe80::1").octet(0), "`IN6_IS_ADDR_V4MAPPED(&_ip) || IN6_IS_ADDR_V4COMPAT(&_ip)' false",
                      "src/net/IpAddress.cpp");
}

TEST(IpAddressTest, ReverseDnsName) {
    EXPECT_EQ("1.2.0.192.in-addr.arpa", str(IpAddress("192.0.2.1").reverseDnsName()));
    std::string loopback = "1.";
    // An IPv6 name has 32 hex digits, lowest first: here the 1 and then 31 zeros.
    for (int i = 0; i < 31; ++i)
        loopback += "0.";
    EXPECT_EQ(loopback + "ip6.arpa", str(IpAddress("::1").reverseDnsName()));
    // Each group is padded to four digits before the reversal, so 567 becomes 7.6.5.0.
    EXPECT_EQ("b.a.9.8.7.6.5.0.4.0.0.0.3.0.0.0.2.0.0.0.1.0.0.0.0.0.0.0.1.2.3.4.ip6.arpa",
              str(IpAddress("4321:0:1:2:3:4:567:89ab").reverseDnsName()));
}

// Objects in a set: one entry per address, and the compact printout.
TEST(IpAddressTest, ObjectsInSetAndSetToString) {
    Ptr<HashSet> set(new HashSet());
    EXPECT_EQ("", str(IpAddress::setToString(set)));
    for (char const* a : {"10.0.0.3", "10.0.0.1", "10.0.0.2", "10.0.0.7", "10.0.0.2"})
        set->add(Ptr<Object>(new IpAddressObject(IpAddress(a))));
    EXPECT_EQ(4, set->size());
    EXPECT_TRUE(set->contains(Ptr<Object>(new IpAddressObject(IpAddress("10.0.0.7")))));
    EXPECT_EQ("10.0.0.1-3, 10.0.0.7", str(IpAddress::setToString(set)));

    for (char const* a : {"fe80::ff", "fe80::100", "10.0.0.8", "::1", "10.0.1.0", "10.0.0.255"})
        set->add(Ptr<Object>(new IpAddressObject(IpAddress(a))));
    EXPECT_EQ("::1, 10.0.0.1-3, 10.0.0.7-8, 10.0.0.255, 10.0.1.0, fe80::ff-100", str(IpAddress::setToString(set)));

    Ptr<HashSet> one(new HashSet());
    one->add(Ptr<Object>(new IpAddressObject(IpAddress("::1"))));
    EXPECT_EQ("::1", str(IpAddress::setToString(one)));
    one->add(StringObject::New("x"));
    // The set can hold any object, so an element of another type shows up only here, as a failed
    // cast.
    EXPECT_THROW(IpAddress::setToString(one), std::bad_cast);
}

TEST(IpAddressTest, ObjectEquality) {
    Ptr<IpAddressObject> a(new IpAddressObject(IpAddress("192.0.2.1")));
    Ptr<IpAddressObject> b(new IpAddressObject(IpAddress("::ffff:192.0.2.1")));
    Ptr<IpAddressObject> c(new IpAddressObject(IpAddress("192.0.2.2")));
    EXPECT_TRUE(a->equals(Ptr<Object>(b)));
    EXPECT_EQ(a->hashCode(), b->hashCode());
    // The wrapper must hash exactly as the address it holds.
    EXPECT_EQ(IpAddress("192.0.2.1").hashCode(), a->hashCode());
    EXPECT_FALSE(a->equals(Ptr<Object>(c)));
    EXPECT_TRUE(a->equals(Ptr<Object>(a)));
    // A null pointer compares as unequal instead of failing.
    EXPECT_FALSE(a->equals(Ptr<Object>()));
    // A string object with the same text is still another type, hence unequal.
    EXPECT_FALSE(a->equals(Ptr<Object>(StringObject::New("192.0.2.1"))));
    EXPECT_TRUE(a->equals(IpAddress("192.0.2.1")));
}
