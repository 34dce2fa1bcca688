// Tests of parseTxtAnswer on crafted answers.
#include "net/DnsTxtAnswer.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "lang/Exception.h"
#include "net/DnsBytes.h"

using namespace dnsbytes;

namespace {

DnsTxtAnswer parse(std::string const& bytes) { return parseTxtAnswer(wire(bytes), wireLength(bytes), "s.a.b", 0x1234); }

} // namespace

// Records of the name asked, or of the last name of its CNAME chain, in
// answer order with their strings joined; every other record is left out.
TEST(DnsTxtAnswerTest, TakesOnlyTheRecordsOfTheNameAsked) {
    struct Case {
        char const* what;
        unsigned count;
        std::string records;
        std::vector<std::string> texts;
        std::vector<std::string> chain;
    };
    std::string const cname = record("s.a.b", 5, name("k.c.d"));
    Case const cases[] = {
        {"two records",
         2,
         record("s.a.b", 16, txt("v=DKIM1; ", "p=AB")) + record("S.A.B", 16, txt("second")),
         {"v=DKIM1; p=AB", "second"},
         {}},
        {"owner from the question", 1, recordAt(pointer(12), 16, txt("x")), {"x"}, {}},
        {"another owner", 2, record("evil.a.b", 16, txt("p=EVIL")) + record("s.a.b.x", 16, txt("p=EVIL")), {}, {}},
        {"class CH", 1, record("s.a.b", 16, txt("p=CH"), 3), {}, {}},
        {"type A", 1, record("s.a.b", 1, std::string("\x7f\0\0\1", 4)), {}, {}},
        {"CNAME then TXT", 2, cname + record("k.c.d", 16, txt("p=K")), {"p=K"}, {"k.c.d"}},
        {"TXT of the alias itself ignored", 2, cname + record("s.a.b", 16, txt("p=S")), {}, {"k.c.d"}},
        // CNAME data that would read as strings is still a name.
        {"CNAME alone", 1, cname, {}, {"k.c.d"}},
        {"two links",
         3,
         cname + record("k.c.d", 5, name("z.e")) + record("z.e", 16, txt("p=Z")),
         {"p=Z"},
         {"k.c.d", "z.e"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        DnsTxtAnswer const answer = parse(txtAnswer("s.a.b", c.count, c.records));
        EXPECT_EQ(c.texts, strings(answer.records));
        EXPECT_EQ(c.chain, strings(answer.chain));
        EXPECT_TRUE(answer.authoritative);
        EXPECT_EQ(0, answer.rcode);
    }
}

// The response code and the AA bit come through for the caller to judge.
TEST(DnsTxtAnswerTest, KeepsCodeAndAuthority) {
    DnsTxtAnswer const failed = parse(txtAnswer("s.a.b", 0, "", QR | 2));
    EXPECT_EQ(2, failed.rcode);
    EXPECT_FALSE(failed.authoritative);
    EXPECT_EQ("server failure", str(DnsMessage::rcodeText(failed.rcode)));
    DnsTxtAnswer const missing = parse(txtAnswer("s.a.b", 0, "", QR | AA | 3));
    EXPECT_EQ(3, missing.rcode);
    EXPECT_TRUE(missing.records.empty());
}

// An answer to another query, malformed bytes and a loop are refused.
TEST(DnsTxtAnswerTest, RefusesOtherAndBrokenAnswers) {
    struct Case {
        char const* what;
        std::string bytes;
        char const* error;
    };
    std::string const good = question("s.a.b", 16) + record("s.a.b", 16, txt("x"));
    Case const cases[] = {
        {"wrong id", header(0x1235, QR | AA, 1, 1) + good, "Answer to another query"},
        {"a query", header(0x1234, AA, 1, 1) + good, "Answer to another query"},
        {"wrong question", txtAnswer("t.a.b", 1, record("s.a.b", 16, txt("x"))), "Answer to another query"},
        {"truncated record", txtAnswer("s.a.b", 1, record("s.a.b", 16, txt("xyz")).substr(0, 20)),
         "Malformed DNS message: record data runs past the end"},
        {"compression loop", txtAnswer("s.a.b", 1, recordAt(pointer(35), 16, txt("x"))),
         "Malformed DNS message: compression loop"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW_MSG(parse(c.bytes), ParseException, c.error);
    }
    EXPECT_THROW_MSG(
        parse(txtAnswer("s.a.b", 2, record("s.a.b", 5, name("k.c.d")) + record("k.c.d", 5, name("s.a.b")))),
        CnameChainException, "CNAME loop: s.a.b -> k.c.d -> s.a.b");
}
