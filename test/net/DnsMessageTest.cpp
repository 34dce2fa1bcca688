// Tests of DnsMessage: query bytes, answers read from crafted bytes.
#include "net/DnsMessage.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"
#include "net/DnsBytes.h"

using namespace dnsbytes;

namespace {

// wire() gives a pointer into `bytes`, and some tests pass a temporary and use the message
// afterwards, so the result must not depend on those bytes staying alive.
DnsMessage parseText(std::string const& bytes) { return DnsMessage::parse(wire(bytes), wireLength(bytes)); }

} // namespace

// A query is header, question and, with EDNS0, an OPT record for 4096 bytes.
TEST(DnsMessageTest, BuildsQueries) {
    // The additional count of 1 announces the OPT record, whose class field (4096) holds the size
    // of answer accepted and whose TTL field holds 0, for no extended code or flags.
    std::string const withEdns = header(0xABCD, RD, 1, 0, 0, 1) + question("s1._domainkey.a.b", 16) + name("") +
                                 u16(41) + u16(4096) + u32(0) + u16(0);
    // The final dot of the name given here must not add another label: the bytes equal those built
    // from the name without it.
    EXPECT_EQ(withEdns, str(DnsMessage::query(0xABCD, "s1._domainkey.a.b.", 16, true, true)));
    // With both switches off the flags are 0 and nothing follows the question.
    std::string const plain = header(7, 0, 1, 0) + question("a.b", 6);
    EXPECT_EQ(plain, str(DnsMessage::query(7, "a.b", 6, false, false)));

    // A label may have at most 63 bytes, as the top two bits of its length byte mark other things;
    // 64 is the first length refused.
    std::string const longLabel(64, 'x');
    std::string const longName = std::string(250, 'a') + ".a.b";
    EXPECT_THROW_MSG(DnsMessage::query(1, longLabel.c_str(), 16, true, true), ParseException, "name too long");
    EXPECT_THROW_MSG(DnsMessage::query(1, longName.c_str(), 16, true, true), ParseException, "name too long");
    // On the wire a label of length zero ends the name, so "a..b" would be cut to "a" if it were
    // let through.
    EXPECT_THROW_MSG(DnsMessage::query(1, "a..b", 16, true, true), ParseException, "empty label in name \"a..b\"");
}

// Header bits, the question, each record type read here, compressed names,
// and the extended response code of an OPT record.
TEST(DnsMessageTest, ReadsHeaderRecordsAndExtendedCode) {
    // SOA data is two names and five 32-bit numbers, the serial first. Offset 12 is the question's
    // name, right after the header, so the first name reads as A.b.
    std::string const soa = pointer(12) + name("hostmaster.a.b") + u32(2027) + u32(1) + u32(2) + u32(3) + u32(4);
    // The counts 1, 5, 1, 1 must match what follows: the question, five answers (A, AAAA, NS,
    // CNAME, TXT), the SOA as authority and the OPT as additional record. In the flags 0x0080 is
    // "recursion available" and 0x0001 the low part of the response code.
    std::string const bytes = header(0x4242, QR | AA | TC | RD | 0x0080 | 0x0001, 1, 5, 1, 1) + question("A.b", 1) +
                              recordAt(pointer(12), 1, std::string("\xC0\x00\x02\x01", 4)) +
                              record("v6.a.b", 28, std::string(15, '\0') + '\1') +
                              recordAt(pointer(12), 2, name("ns1")) + record("w.a.b", 5, name("x.a.b")) +
                              record("t.a.b", 16, txt("one", "") + txt("two")) + recordAt(pointer(12), 6, soa) + opt(1);
    DnsMessage const m = parseText(bytes);
    EXPECT_EQ(0x4242, m.id);
    EXPECT_TRUE(m.response && m.authoritative && m.truncated && m.recursionDesired && m.recursionAvailable);
    // The OPT record holds the upper eight bits of the code and the header the lower four: 1
    // shifted left by 4, plus 1, is 17.
    EXPECT_EQ(16 + 1, m.rcode);
    EXPECT_TRUE(m.hasEdns);
    EXPECT_EQ("A.b", str(m.questionName));
    // The size is asserted before the indexing below, which would otherwise read past the end of
    // the vector.
    ASSERT_EQ(5u, m.answers.size());
    // The owner was sent as a pointer, so it takes the spelling of the question it points to,
    // capital letter included.
    EXPECT_EQ("A.b", str(m.answers[0].owner));
    EXPECT_EQ("192.0.2.1", str(m.answers[0].address.toString()));
    EXPECT_EQ("::1", str(m.answers[1].address.toString()));
    EXPECT_EQ("ns1", str(m.answers[2].target));
    EXPECT_EQ("x.a.b", str(m.answers[3].target));
    // The strings stay separate and in order, not joined. The extra parentheses keep the commas in
    // the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<std::string>{"one", "", "two"}), strings(m.answers[4].strings));
    ASSERT_EQ(1u, m.authority.size());
    EXPECT_EQ("A.b", str(m.authority[0].owner));
    EXPECT_EQ(6, m.authority[0].type);
    // For an SOA record, target is the first of its two names.
    EXPECT_EQ("A.b", str(m.authority[0].target));
    EXPECT_EQ(2027u, m.authority[0].serial);
}

// Each record's data as bytes: as sent for the types without names, with the
// names of NS, CNAME and SOA data written out where the message points back.
TEST(DnsMessageTest, KeepsRecordDataWithNamesUncompressed) {
    std::string const times = u32(2027) + u32(1) + u32(2) + u32(3) + u32(4);
    std::string const tlsa("\x03\x01\x01\xAB\xCD", 5);
    // The NS data is the label ns1 and then a pointer to a.b at offset 12: 6 bytes on the wire, 9
    // once written out. The CNAME data is a pointer alone, 2 bytes that become 5.
    std::string const bytes = header(1, QR, 1, 5) + question("a.b", 2) +
                              recordAt(pointer(12), 2, "\x03ns1" + pointer(12)) + record("w.a.b", 5, pointer(12)) +
                              recordAt(pointer(12), 6, pointer(12) + name("h.a.b") + times) +
                              record("t.a.b", 16, txt("one") + txt("two")) + record("_25._tcp.a.b", 52, tlsa);
    DnsMessage const m = parseText(bytes);
    ASSERT_EQ(5u, m.answers.size());
    // The rows stand in the order of the records above, since the loop pairs them by index.
    struct Case {
        char const* what;
        std::string data;
    } const cases[] = {
        {"NS", name("ns1.a.b")},          {"CNAME", name("a.b")}, {"SOA", name("a.b") + name("h.a.b") + times},
        {"TXT", txt("one") + txt("two")}, {"TLSA", tlsa},
    };
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(cases[i].data, str(m.answers[i].data));
    }
    // The target is the readable form of the same name that `data` holds in wire form.
    EXPECT_EQ("ns1.a.b", str(m.answers[0].target));
}

// Every way a message can be cut or bent is a ParseException, never a read
// outside the bytes (the sanitizer builds and the fuzz target check that).
TEST(DnsMessageTest, MalformedMessages) {
    struct Case {
        char const* what;
        std::string bytes;
        char const* reason;
    };
    // This announces one answer and stops right after the question, so whatever a case appends is
    // read as that record.
    std::string const q = header(1, QR, 1, 1) + question("a.b", 16);
    // Each label has the permitted 63 bytes, so only the total can be refused: 5 times 64 is 320
    // bytes, over the limit of 255.
    std::string manyLabels;
    for (int i = 0; i < 5; ++i)
        manyLabels += static_cast<char>(63) + std::string(63, 'x');
    // The name in the question starts at offset 12, so pointer(12) there leads to itself and
    // pointer(14) to bytes after it; only pointers backwards are sure to end. "\x05" and "ab" are
    // separate literals because a hex escape would take in the letters a and b as digits. Where an
    // answer is missing, the reader meets the end at the owner's name, hence the reason "name runs
    // past the end".
    Case const cases[] = {
        {"empty", "", "truncated header"},
        {"short header", header(1, QR, 0, 0).substr(0, 11), "truncated header"},
        {"question missing", header(1, QR, 1, 0), "name runs past the end"},
        {"question cut", header(1, QR, 1, 0) + name("a.b") + u16(16), "question runs past the end"},
        {"label past the end",
         header(1, QR, 1, 0) + "\x05"
                               "ab",
         "name runs past the end"},
        {"pointer to itself", header(1, QR, 1, 0) + pointer(12) + u16(16) + u16(1), "compression loop"},
        {"pointer forwards", header(1, QR, 1, 0) + pointer(14) + name("a") + u16(16) + u16(1), "compression loop"},
        {"half a pointer", header(1, QR, 1, 0) + "\xC0", "name runs past the end"},
        {"label type 01", header(1, QR, 1, 0) + "\x41" + name("a"), "unknown label type"},
        {"name over 255 bytes", header(1, QR, 1, 0) + manyLabels + '\0' + u16(16) + u16(1), "name too long"},
        {"record cut", q + name("a.b") + u16(16), "record runs past the end"},
        {"data past the end", q + name("a.b") + u16(16) + u16(1) + u32(0) + u16(9) + txt("abc"),
         "record data runs past the end"},
        {"TXT string past its record",
         q + record("a.b", 16,
                    "\x05"
                    "abc"),
         "TXT string runs past its record"},
        {"CNAME with a byte over", q + record("a.b", 5, name("c.d") + "x"), "record data does not fill its length"},
        {"CNAME name past its data",
         q + record("a.b", 5,
                    "\x03"
                    "c"),
         "name runs past the end"},
        {"A of 5 bytes", q + record("a.b", 1, "12345"), "address of the wrong length"},
        {"AAAA of 4 bytes", q + record("a.b", 28, "1234"), "address of the wrong length"},
        {"SOA cut", q + record("a.b", 6, name("ns") + name("h") + u32(1)), "SOA data runs past its record"},
        {"two OPT records", header(1, QR, 1, 0, 0, 2) + question("a.b", 16) + opt(0) + opt(0),
         "more than one OPT record"},
        {"answer count too high", header(1, QR, 1, 2) + question("a.b", 16) + record("a.b", 16, txt("x")),
         "name runs past the end"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // The prefix common to all these messages is added here, so the table holds only the part
        // that differs.
        EXPECT_THROW_MSG(parseText(c.bytes), ParseException, std::string("Malformed DNS message: ") + c.reason);
    }
}

// Only an answer with the id, QR and the one question asked (name in any
// case, type, class IN) answers a query.
TEST(DnsMessageTest, AnswersOnlyTheQueryAsked) {
    struct Case {
        char const* what;
        std::string bytes;
        bool answers;
    };
    // The query is id 9, "a.b." and type 16. Each refused row departs from it in one point; the
    // row with two questions repeats the right one and is still no answer. The first row also
    // shows that case and the final dot do not matter.
    Case const cases[] = {
        {"same", header(9, QR, 1, 0) + question("A.B", 16), true},
        {"other id", header(8, QR, 1, 0) + question("a.b", 16), false},
        {"no QR", header(9, 0, 1, 0) + question("a.b", 16), false},
        {"other name", header(9, QR, 1, 0) + question("a.c", 16), false},
        {"other type", header(9, QR, 1, 0) + question("a.b", 1), false},
        {"class CH", header(9, QR, 1, 0) + question("a.b", 16, 3), false},
        {"no question", header(9, QR, 0, 0), false},
        {"two questions", header(9, QR, 2, 0) + question("a.b", 16) + question("a.b", 16), false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        // Each of these messages must parse without an exception; not answering the query is a
        // plain false.
        EXPECT_EQ(c.answers, parseText(c.bytes).answersQuery(9, "a.b.", 16));
    }
}

// The CNAME chain from a name: links in order, class IN only, loops and
// chains over 8 links refused with the names.
TEST(DnsMessageTest, FollowsAliasChains) {
    struct Case {
        char const* what;
        std::string records;
        // This becomes the answer count of the header, so it has to equal the number of records in
        // `records`.
        unsigned count;
        std::vector<std::string> chain;
        // Null when the chain is expected; otherwise the exception's text, and `chain` is not
        // looked at.
        char const* error;
    };
    // n0.a leads to n1.a and so on up to n9.a, nine links without a loop, one more than the limit.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += record("n" + std::to_string(i) + ".a", 5, name("n" + std::to_string(i + 1) + ".a"));
    // The chain holds the targets and not the name it starts from. In the second row the link from
    // n1.a stands before the one from N0.a, so links must be found by owner, in any case, and not
    // by position. The loop's text lists the whole path, with the repeated name at its end.
    Case const cases[] = {
        {"no alias", record("n0.a", 16, txt("x")), 1, {}, nullptr},
        {"two links, out of order",
         record("n1.a", 5, name("n2.a")) + record("N0.a", 5, name("n1.a")),
         2,
         {"n1.a", "n2.a"},
         nullptr},
        {"class CH ignored", record("n0.a", 5, name("n1.a"), 3), 1, {}, nullptr},
        {"other owner ignored", record("x.a", 5, name("n1.a")), 1, {}, nullptr},
        {"loop",
         record("n0.a", 5, name("n1.a")) + record("n1.a", 5, name("n0.a")),
         2,
         {},
         "CNAME loop: n0.a -> n1.a -> n0.a"},
        {"nine links", nine, 9, {}, "CNAME chain of n0.a longer than 8 links"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DnsMessage const m = parseText(header(1, QR, 1, c.count) + question("n0.a", 16) + c.records);
        // Reading the message works for the refused rows too; the exception comes only from
        // aliasChain().
        if (c.error) {
            EXPECT_THROW_MSG(m.aliasChain("n0.a"), CnameChainException, c.error);
        } else {
            EXPECT_EQ(c.chain, strings(m.aliasChain("n0.a")));
        }
    }
}

// A chain grown across answers: a name seen anywhere before, in any case,
// is a loop; the ninth link is too many.
TEST(DnsMessageTest, ExtendsAliasChains) {
    // The chain leaves out its first name, a.x, which is passed beside it.
    std::vector<String> chain = {"b.x", "c.x"};
    DnsMessage::extendAliasChain("a.x", chain, "d.x");
    EXPECT_EQ((std::vector<std::string>{"b.x", "c.x", "d.x"}), strings(chain));
    // C.X. equals c.x once case and final dot are set aside, but the message shows it as it was
    // given.
    EXPECT_THROW_MSG(DnsMessage::extendAliasChain("a.x", chain, "C.X."), CnameChainException,
                     "CNAME loop: a.x -> b.x -> c.x -> d.x -> C.X.");
    // The starting name counts as seen although the vector does not hold it.
    EXPECT_THROW_MSG(DnsMessage::extendAliasChain("a.x", chain, "A.x"), CnameChainException,
                     "CNAME loop: a.x -> b.x -> c.x -> d.x -> A.x");
    // Eight entries fill the chain, and z.x is none of them, so the length alone is the reason for
    // the refusal.
    std::vector<String> full(DnsMessage::MaxAliases, String("n.x"));
    EXPECT_THROW_MSG(DnsMessage::extendAliasChain("a.x", full, "z.x"), CnameChainException,
                     "CNAME chain of a.x longer than 8 links");
    // A refused link leaves the chain as it was.
    EXPECT_EQ((std::vector<std::string>{"b.x", "c.x", "d.x"}), strings(chain));
    EXPECT_EQ(static_cast<size_t>(DnsMessage::MaxAliases), full.size());
}

// Each failing response code has words of its own.
TEST(DnsMessageTest, ResponseCodeWords) {
    struct Case {
        int rcode;
        char const* text;
    };
    // Code 16 does not fit the four bits of the header and can arise only with an OPT record (1
    // shifted left by 4). The last row shows the fallback, which puts the number into the text.
    Case const cases[] = {
        {0, ""},
        {3, ""},
        {1, "the server could not read the query (FORMERR)"},
        {2, "server failure"},
        {4, "the server does not implement this query (NOTIMP)"},
        {5, "query refused"},
        {6, "a name that should not exist exists (YXDOMAIN)"},
        {9, "the server is not authoritative for the zone (NOTAUTH)"},
        {16, "the server does not support EDNS version 0 (BADVERS)"},
        {23, "unknown response code 23"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.rcode);
        EXPECT_EQ(c.text, str(DnsMessage::rcodeText(c.rcode)));
    }
}

// Names compare without ASCII case and a final dot; a zone holds its own
// name and the names below it, not a name that merely ends like it.
TEST(DnsMessageTest, NameComparisons) {
    EXPECT_TRUE(sameDnsName("A.b.", "a.B"));
    // One name is the beginning of the other, so comparing only the shorter length would wrongly
    // find them equal.
    EXPECT_FALSE(sameDnsName("a.b", "a.bc"));
    // The lengths are given because the names contain a zero byte: a comparison that stopped there
    // would see "a" twice and miss the b and c after it.
    EXPECT_FALSE(sameDnsName(StringDsc("a\0b", 3), StringDsc("a\0c", 3)));
    EXPECT_TRUE(isInDnsZone("x.A.b", "a.b."));
    EXPECT_TRUE(isInDnsZone("a.b", "a.b"));
    // The text ends in "a.b", but an x stands before it where a dot would have to be.
    EXPECT_FALSE(isInDnsZone("xa.b", "a.b"));
    // The name above a zone is not in it.
    EXPECT_FALSE(isInDnsZone("b", "a.b"));
    EXPECT_TRUE(isInDnsZone("a.b", ""));
}
