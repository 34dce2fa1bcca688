// Tests of checkdk's rules: the record choice, the record checks, key sizes,
// aliases, and the report judged from several servers' answers.
#include "tool/DkimVerdict.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "crypto/PrivateKey.h"
#include "lang/Exception.h"
#include "tool/DkimPublishing.h"
#include "tool/ExitStatus.h"

namespace {

std::vector<String> textsOf(std::vector<char const*> const& texts) {
    std::vector<String> list;
    for (char const* text : texts)
        list.push_back(String(text));
    return list;
}

// A made-up EC key of the tests, P-256.
char const kEcPem[] = "-----BEGIN PRIVATE KEY-----\n"
                      "MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgzobBPKzXw+bJ1+XF\n"
                      "OlsuMtNSNiEJildz2LKSggBR0ZehRANCAASEbGqZuSItmsTF7cIhMCcPAAEI/b9z\n"
                      "Hbw+35bnYuqDAsMYfFXMY38HEjJjsa0+TZZFkjEDo2tl3Y+577Tpd7Pr\n"
                      "-----END PRIVATE KEY-----\n";

// Keys made once for the suite: 512 bits for speed where size does not matter.
class DkimVerdictTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gKey = new Ptr<PrivateKey>(PrivateKey::newRsa(1024));
        gOther = new Ptr<PrivateKey>(PrivateKey::newRsa(2048));
        gWeak = new Ptr<PrivateKey>(PrivateKey::newRsa(512));
    }
    static void TearDownTestSuite() {
        for (Ptr<PrivateKey>* key : {gKey, gOther, gWeak})
            delete key;
    }

    // The web-form value that publishes `key`.
    static std::string recordOf(PrivateKey const& key) { return str(webFormValue(key.getPublicKeyPem())); }
    static ServerAnswer answer(char const* server, std::vector<std::string> const& records,
                               std::vector<std::string> const& chain = {}) {
        ServerAnswer a;
        a.server = server;
        for (std::string const& r : records)
            a.records.push_back(String(r.c_str()));
        for (std::string const& c : chain)
            a.chain.push_back(String(c.c_str()));
        return a;
    }
    static ServerAnswer failedAnswer(char const* server, char const* failure) {
        ServerAnswer a;
        a.server = server;
        a.failure = failure;
        return a;
    }

    static Ptr<PrivateKey>* gKey;
    static Ptr<PrivateKey>* gOther;
    static Ptr<PrivateKey>* gWeak;
};

Ptr<PrivateKey>* DkimVerdictTest::gKey = nullptr;
Ptr<PrivateKey>* DkimVerdictTest::gOther = nullptr;
Ptr<PrivateKey>* DkimVerdictTest::gWeak = nullptr;

} // namespace

// The one key record is chosen among other TXT records; none or several is
// a problem whose message says why.
TEST(DkimVerdictRulesTest, FindKeyRecord) {
    struct Case {
        bool exists;
        std::vector<char const*> texts;
        char const* chosen; // nullptr: none
        char const* problem;
    };
    char const key[] = "v=DKIM1; k=rsa; p=QUJD";
    Case const cases[] = {
        {true, {key}, key, ""},
        {true, {"v=spf1 -all", key, "other"}, key, ""},
        {true, {"p=QUJD"}, "p=QUJD", ""},
        {false, {}, nullptr, "No DKIM record at n: no such name"},
        {true, {}, nullptr, "No DKIM record at n: no TXT record"},
        {true, {"v=spf1 -all"}, nullptr, "No DKIM record at n: the TXT record there is not a DKIM key record"},
        {true,
         {"v=spf1 -all", "x", "y"},
         nullptr,
         "No DKIM record at n: none of the 3 TXT records there is a DKIM key record"},
        {true, {key, "x", "v=DKIM1; p=REVG"}, nullptr, "2 DKIM records at n: there must be only one"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.problem);
        KeyRecordChoice const choice = findKeyRecord("n", c.exists, textsOf(c.texts));
        EXPECT_EQ(c.chosen != nullptr, choice.found);
        EXPECT_EQ(c.chosen != nullptr ? c.chosen : "", str(choice.record));
        EXPECT_EQ(c.problem, str(choice.problem));
    }
}

// A record is usable when a verifier can check RSA and SHA-256 signatures of
// mail with it; each refusal names the tag that excludes it.
TEST(DkimVerdictRulesTest, ReadUsableRecord) {
    struct Case {
        char const* text;
        char const* error; // nullptr: usable
    };
    Case const cases[] = {
        {"v=DKIM1; k=rsa; p=QUJD", nullptr},
        {"p=QUJD", nullptr},
        {"v=DKIM1; h=sha1:sha256; s=email; p=QUJD", nullptr},
        {"v=DKIM1; s=*; p=QUJD", nullptr},
        {"k=rsa\\; p=QUJD",
         "Invalid DKIM record at n: a backslash before \";\" (\"\\;\" is a zone-file escape: in a web form, write "
         "\";\" alone)"},
        {"v=DKIM1; p=Q!UJD", "Invalid DKIM record at n: invalid base64 in \"p=\""},
        {"v=DKIM1; p=", "DKIM record n is revoked (empty \"p=\")"},
        {"v=DKIM1; k=ed25519; p=QUJD", "Invalid DKIM record at n: key type \"k=ed25519\" is not RSA"},
        {"v=DKIM1; s=other; p=QUJD", "Invalid DKIM record at n: service type \"s=other\" excludes e-mail"},
        {"v=DKIM1; h=sha1; p=QUJD", "Invalid DKIM record at n: hash algorithms \"h=sha1\" exclude sha256"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        if (c.error == nullptr)
            EXPECT_EQ("ABC", str(readUsableRecord("n", c.text).getPublicKey()));
        else
            EXPECT_THROW_MSG(readUsableRecord("n", c.text), CommandException, c.error);
    }
}

// The report names the flags that change how verifiers use the record.
TEST(DkimVerdictRulesTest, MatchReport) {
    struct Case {
        char const* flags;
        char const* tail;
    };
    Case const cases[] = {
        {"", ""},
        {"t=y; ", ", in testing mode (t=y)"},
        {"t=s; ", ", for the domain itself only (t=s)"},
        {"t=s:y; ", ", in testing mode (t=y), for the domain itself only (t=s)"},
        {"t=x; ", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.flags);
        std::string const text = std::string("v=DKIM1; ") + c.flags + "p=QUJD";
        DkimRecord const record(StringDsc(text.c_str()));
        EXPECT_EQ(std::string("DKIM record n matches the key in s.a.b.pem") + c.tail,
                  str(matchReport("n", "s.a.b.pem", record)));
    }
}

// RFC 8301's sizes: under 1024 a failure, 1024 to 2047 and over 4096 a
// warning, with the article as the number is spoken.
TEST(DkimVerdictRulesTest, KeySizeLine) {
    struct Case {
        int bits;
        bool weak;
        char const* line;
    };
    Case const cases[] = {
        {512, true, "DKIM record n holds a 512-bit key: verifiers ignore keys under 1024 bits (RFC 8301)"},
        {1016, true, "DKIM record n holds a 1016-bit key: verifiers ignore keys under 1024 bits (RFC 8301)"},
        {1024, false, "DKIM record n holds a 1024-bit key: RFC 8301 recommends at least 2048 bits"},
        {2040, false, "DKIM record n holds a 2040-bit key: RFC 8301 recommends at least 2048 bits"},
        {2048, false, ""},
        {4096, false, ""},
        {4104, false, "DKIM record n holds a 4104-bit key: verifiers need not take keys over 4096 bits (RFC 8301)"},
        {8192, false, "DKIM record n holds an 8192-bit key: verifiers need not take keys over 4096 bits (RFC 8301)"},
        {18000, false, "DKIM record n holds an 18000-bit key: verifiers need not take keys over 4096 bits (RFC 8301)"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bits);
        EXPECT_EQ(c.weak, isTooWeak(c.bits));
        EXPECT_EQ(c.line, str(keySizeLine("n", c.bits)));
    }
}

TEST(DkimVerdictRulesTest, AliasText) {
    EXPECT_EQ("a is an alias of b", str(aliasText("a", textsOf({"b"}))));
    EXPECT_EQ("a is an alias of b, which is an alias of c", str(aliasText("a", textsOf({"b", "c"}))));
}

// What the whole check reports from several servers: every one must match;
// each failing server is one line that names it, the worst status wins, and
// the record to publish comes unless every failing server holds the key.
TEST_F(DkimVerdictTest, JudgeCheck) {
    std::string const ours = recordOf(**gKey);
    std::string const other = recordOf(**gOther);
    std::string const publish = str(recordToPublish("n", (*gKey)->getPublicKeyPem()));
    std::string const match = "DKIM record n matches the key in k.pem";
    std::string const warning = "DKIM record n holds a 1024-bit key: RFC 8301 recommends at least 2048 bits";
    DnssecStatus secure;
    secure.state = DnssecResolver::Secure;
    struct Case {
        char const* what;
        std::vector<ServerAnswer> answers;
        int status;
        std::string out;
        std::vector<std::string> errors;
    };
    Case const cases[] = {
        {"all match",
         {answer("ns1 (192.0.2.1)", {ours}), answer("ns2 (192.0.2.2)", {"v=spf1 -all", ours})},
         0,
         match + "; 2 of 2 servers agree; DNSSEC: secure\n",
         {warning}},
        {"one old key",
         {answer("ns1 (192.0.2.1)", {ours}), answer("ns2 (192.0.2.2)", {other})},
         1,
         publish,
         {warning, "ns2 (192.0.2.2): DKIM record n holds another key than k.pem"}},
        {"one refusing, one missing",
         {failedAnswer("ns1 (192.0.2.1)", "query refused"), answer("ns2 (192.0.2.2)", {})},
         2,
         publish,
         {"ns1 (192.0.2.1): query refused", "ns2 (192.0.2.2): No DKIM record at n: no TXT record"}},
        {"through an alias",
         {answer("ns1 (192.0.2.1)", {ours}, {"s.c.d"})},
         0,
         match + "; n is an alias of s.c.d; 1 of 1 server agrees; DNSSEC: secure\n",
         {"DKIM record s.c.d holds a 1024-bit key: RFC 8301 recommends at least 2048 bits"}},
        {"an alias to another key",
         {answer("ns1 (192.0.2.1)", {other}, {"s.c.d"})},
         1,
         publish,
         {"ns1 (192.0.2.1): n is an alias of s.c.d: DKIM record s.c.d holds another key than k.pem"}},
        {"no server", {}, 2, "", {"No name server answered for n"}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        CheckReport const report = judgeCheck("n", "k.pem", **gKey, c.answers, {}, secure);
        EXPECT_EQ(c.status, report.status);
        EXPECT_EQ(c.out, str(report.out));
        std::vector<std::string> errors;
        for (String const& line : report.errors)
            errors.push_back(str(line));
        EXPECT_EQ(c.errors, errors);
    }
}

// A weak published key fails; the record to publish comes only when it is
// not the key of the file, since publishing that again would not help.
TEST_F(DkimVerdictTest, WeakKeyFails) {
    std::string const weakLine = "DKIM record n holds a 512-bit key: verifiers ignore keys under 1024 bits (RFC 8301)";
    CheckReport mine = judgeCheck("n", "k.pem", **gWeak, {answer("", {recordOf(**gWeak)})}, {}, DnssecStatus());
    EXPECT_EQ(ExitFailure, mine.status);
    EXPECT_EQ("", str(mine.out));
    ASSERT_EQ(1u, mine.errors.size());
    EXPECT_EQ(weakLine, str(mine.errors[0]));

    CheckReport other = judgeCheck("n", "k.pem", **gKey, {answer("", {recordOf(**gWeak)})}, {}, DnssecStatus());
    EXPECT_EQ(ExitFailure, other.status);
    EXPECT_EQ(str(recordToPublish("n", (*gKey)->getPublicKeyPem())), str(other.out));
}

// Failures of no one server and a bogus DNSSEC answer are lines of their own
// with their statuses; a key the signer cannot use gets a line instead of
// the record to publish.
TEST_F(DkimVerdictTest, OtherFailures) {
    DnssecStatus bogus;
    bogus.state = DnssecResolver::Bogus;
    bogus.reason = "signature expired";
    CheckReport r = judgeCheck("n", "k.pem", **gOther, {answer("ns1 (192.0.2.1)", {recordOf(**gOther)})},
                               {{"CNAME loop: n -> m -> n", ExitFailure}}, bogus);
    EXPECT_EQ(ExitLookupFailed, r.status);
    ASSERT_EQ(2u, r.errors.size());
    EXPECT_EQ("CNAME loop: n -> m -> n", str(r.errors[0]));
    EXPECT_EQ("DNSSEC validation of n failed: signature expired", str(r.errors[1]));
    EXPECT_EQ(str(recordToPublish("n", (*gOther)->getPublicKeyPem())), str(r.out));

    Ptr<PrivateKey> ec = PrivateKey::readPem(kEcPem, "");
    CheckReport e = judgeCheck("n", "ec.pem", *ec, {answer("", {})}, {}, DnssecStatus());
    EXPECT_EQ(ExitFailure, e.status);
    EXPECT_EQ("", str(e.out));
    ASSERT_EQ(2u, e.errors.size());
    EXPECT_EQ("The key in ec.pem is an EC key: the Tarvello signer takes RSA keys", str(e.errors[1]));
}

TEST(DkimVerdictRulesTest, DnssecWords) {
    DnssecStatus status;
    status.reason = "one server asked";
    EXPECT_EQ("DNSSEC: not checked (one server asked)", str(status.words()));
    status.state = DnssecResolver::Secure;
    EXPECT_EQ("DNSSEC: secure", str(status.words()));
    status.state = DnssecResolver::Insecure;
    EXPECT_EQ("DNSSEC: not signed", str(status.words()));
}
