// Tests of checkdk's rules, and black-box tests of checkdk against BIND's
// named serving records newdk wrote.
#include "tool/CheckDk.h"

#include <chrono>
#include <string>
#include <sys/socket.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "lang/Exception.h"
#include "net/NamedServer.h"
#include "util/LinkedList.h"

namespace {

// The keys and the zone are made once: newdk writes the keys of the suite's
// selectors into one directory, named serves a zone made of what it wrote.
class CheckDkTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/tvlokeytool-checkdk-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        gDir = new std::string(pattern);
        gServer = new NamedServer();

        // Keys of their own, published as newdk wrote them.
        for (auto const& key :
             {std::pair<char const*, char const*>{"s2048", "2048"}, {"s4096", "4096"}, {"s1", "1024"}})
            ASSERT_EQ(0, tool({"newdk", key.first, "a.b", key.second}).exitStatus);
        // "other" publishes the record of a key made elsewhere.
        ASSERT_EQ(0, run("mkdir elsewhere && cd elsewhere && \"$0\" newdk other a.b 1024 >/dev/null").exitStatus);
        ASSERT_EQ(0, tool({"newdk", "other", "a.b", "1024"}).exitStatus);
        // The other selectors share the key of s1 and publish it in other forms.
        for (char const* selector : {"escaped", "revoked", "two", "versioned", "testing", "spf", "nodata", "missing",
                                     "webform", "ed", "hashes", "service", "eckey", "garbled", "badbase64"})
            ASSERT_EQ(0, run(std::string("cp s1.a.b.pem ") + selector + ".a.b.pem").exitStatus);

        std::string const key = recordKey(readFile(*gDir + "/s1.a.b.dns"));
        std::string const otherKey = recordKey(readFile(*gDir + "/elsewhere/other.a.b.dns"));
        ProgramResult ec = run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 | "
                               "openssl pkey -pubout -outform DER | base64 -w0");
        ASSERT_EQ(0, ec.exitStatus) << ec.err;
        gRecords = new std::string(
            readFile(*gDir + "/s2048.a.b.dns") + readFile(*gDir + "/s4096.a.b.dns") + readFile(*gDir + "/s1.a.b.dns") +
            readFile(*gDir + "/elsewhere/other.a.b.dns") +
            // what a web form stores when the zone-file text is pasted into it
            "escaped._domainkey IN TXT \"k=rsa\\\\; p=" + key + "\"\n" +
            "revoked._domainkey IN TXT \"v=DKIM1; k=rsa; p=\"\n" + "two._domainkey IN TXT \"v=DKIM1; k=rsa; p=" + key +
            "\"\n" + "two._domainkey IN TXT \"v=DKIM1; k=rsa; p=" + otherKey + "\"\n" +
            "two._domainkey IN TXT \"some other text\"\n" + "versioned._domainkey IN TXT \"v=DKIM1; k=rsa; \" \"p=" +
            key + "\"\n" + "testing._domainkey IN TXT \"v=DKIM1; t=y; k=rsa; p=" + key + "\"\n" +
            "spf._domainkey IN TXT \"v=spf1 -all\"\n" + "nodata._domainkey IN HINFO \"x\" \"y\"\n" +
            "ed._domainkey IN TXT \"v=DKIM1; k=ed25519; p=" + key + "\"\n" +
            "hashes._domainkey IN TXT \"v=DKIM1; h=sha1; p=" + key + "\"\n" +
            "service._domainkey IN TXT \"v=DKIM1; s=other; p=" + key + "\"\n" +
            "eckey._domainkey IN TXT \"v=DKIM1; k=rsa; p=" + ec.out + "\"\n" +
            "garbled._domainkey IN TXT \"v=DKIM1; k=rsa; p=QUJD\"\n" +
            "badbase64._domainkey IN TXT \"v=DKIM1; k=rsa; p=" + key.substr(1) + "\"\n");
        // UDP answers of at most 512 bytes: the 4096-bit record comes by TCP.
        ASSERT_TRUE(gServer->start("a.b", *gRecords, "max-udp-size 512;")) << gServer->log();
    }
    static void TearDownTestSuite() {
        delete gServer;
        gServer = nullptr;
        runProgram("/bin/rm", {"-rf", *gDir});
        delete gDir;
        delete gRecords;
    }

    static ProgramResult tool(std::vector<std::string> const& args) {
        ProgramOptions options;
        options.cwd = *gDir;
        return runProgram(TVLOKEYTOOL_PATH, args, options);
    }
    // A shell script in the keys' directory; "$0" is the tool.
    static ProgramResult run(std::string const& script) {
        ProgramOptions options;
        options.cwd = *gDir;
        return runProgram("/bin/sh", {"-c", script, TVLOKEYTOOL_PATH}, options);
    }
    static ProgramResult checkdk(std::string const& selector, std::string const& server = gServer->address()) {
        return tool({"checkdk", "--server=" + server, selector, "a.b"});
    }
    // What checkdk prints for a web form, for the key of `selector`.
    static std::string toPublish(std::string const& selector) {
        ProgramResult pub = run("openssl pkey -in " + selector + ".a.b.pem -pubout -outform DER | base64 -w0");
        return "Record name:  " + selector + "._domainkey.a.b\nRecord value: k=rsa; p=" + pub.out + "\n";
    }

    static std::string* gDir;
    static std::string* gRecords;
    static NamedServer* gServer;
};

std::string* CheckDkTest::gDir = nullptr;
std::string* CheckDkTest::gRecords = nullptr;
NamedServer* CheckDkTest::gServer = nullptr;

} // namespace

// Each kind of published record, and what checkdk makes of it: one line on
// standard output and status 0 for a match, one line on standard error and
// status 1 otherwise, with the record to publish when none or another key is
// there.
TEST_F(CheckDkTest, ChecksThePublishedRecord) {
    struct Case {
        char const* selector;
        int status;
        std::string out; // "publish": the record to publish
        std::string err;
    };
    std::string const invalid = "Invalid DKIM record at ";
    Case const cases[] = {
        {"s2048", 0, "DKIM record s2048._domainkey.a.b matches the key in s2048.a.b.pem\n", ""},
        {"s4096", 0, "DKIM record s4096._domainkey.a.b matches the key in s4096.a.b.pem\n", ""},
        {"s1", 0, "DKIM record s1._domainkey.a.b matches the key in s1.a.b.pem\n", ""},
        {"versioned", 0, "DKIM record versioned._domainkey.a.b matches the key in versioned.a.b.pem\n", ""},
        {"testing", 0, "DKIM record testing._domainkey.a.b matches the key in testing.a.b.pem, in testing mode (t=y)\n",
         ""},
        {"other", 1, "publish", "DKIM record other._domainkey.a.b holds another key than other.a.b.pem\n"},
        {"missing", 1, "publish", "No DKIM record at missing._domainkey.a.b: no such name\n"},
        {"nodata", 1, "publish", "No DKIM record at nodata._domainkey.a.b: no TXT record\n"},
        {"spf", 1, "publish", "No DKIM record at spf._domainkey.a.b: the TXT record there is not a DKIM key record\n"},
        {"two", 1, "", "2 DKIM records at two._domainkey.a.b: there must be only one\n"},
        {"revoked", 1, "", "DKIM record revoked._domainkey.a.b is revoked (empty \"p=\")\n"},
        {"escaped", 1, "",
         invalid + "escaped._domainkey.a.b: a backslash before \";\" (\"\\;\" is a zone-file escape: in a web form, "
                   "write \";\" alone)\n"},
        {"ed", 1, "", invalid + "ed._domainkey.a.b: key type \"k=ed25519\" is not RSA\n"},
        {"hashes", 1, "", invalid + "hashes._domainkey.a.b: hash algorithms \"h=sha1\" exclude sha256\n"},
        {"service", 1, "", invalid + "service._domainkey.a.b: service type \"s=other\" excludes e-mail\n"},
        {"eckey", 1, "", invalid + "eckey._domainkey.a.b: the key in \"p=\" is not an RSA key\n"},
        {"garbled", 1, "", invalid + "garbled._domainkey.a.b: \"p=\" holds no public key\n"},
        {"badbase64", 1, "", invalid + "badbase64._domainkey.a.b: invalid base64 in \"p=\"\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.selector);
        ProgramResult r = checkdk(c.selector);
        EXPECT_EQ(c.status, r.exitStatus);
        EXPECT_EQ(c.out == "publish" ? toPublish(c.selector) : c.out, r.out);
        EXPECT_EQ(c.err, r.err);
    }
    // The 4096-bit record did not fit the server's UDP answers.
    EXPECT_TRUE(gServer->waitForLog("query: s4096._domainkey.a.b IN TXT +E(0)T (127.0.0.1)", 10)) << gServer->log();
}

// The value printed for a web form, published as one string, passes.
TEST_F(CheckDkTest, PrintedValuePublishedAsOneStringPasses) {
    ProgramResult before = checkdk("webform");
    ASSERT_EQ(1, before.exitStatus);
    std::vector<std::string> lines = splitLines(before.out);
    ASSERT_EQ(2u, lines.size()) << before.out;
    std::string const prefix = "Record value: ";
    ASSERT_EQ(prefix, lines[1].substr(0, prefix.size()));
    std::string const value = lines[1].substr(prefix.size());

    NamedServer server;
    ASSERT_TRUE(server.start("a.b", "webform._domainkey IN TXT \"" + value + "\"\n")) << server.log();
    ProgramResult after = checkdk("webform", server.address());
    EXPECT_EQ("DKIM record webform._domainkey.a.b matches the key in webform.a.b.pem\n", after.out);
    EXPECT_EQ("", after.err);
    EXPECT_EQ(0, after.exitStatus);
}

// A server that has stopped, or never answers, fails in bounded time with
// one line.
TEST_F(CheckDkTest, ServerThatDoesNotAnswer) {
    NamedServer stopped;
    ASSERT_TRUE(stopped.start("a.b", *gRecords)) << stopped.log();
    std::string const address = stopped.address();
    ASSERT_EQ(0, checkdk("s1", address).exitStatus);
    stopped.stop();
    EXPECT_FAILED_WITH(checkdk("s1", address),
                       "DNS lookup of s1._domainkey.a.b at " + address.substr(0, address.find(':')) + " port " +
                           address.substr(address.find(':') + 1) + " failed: connection refused\n");

    // A bound UDP socket that nobody reads: the queries go unanswered.
    int silent = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_LE(0, silent);
    sockaddr_in6 bound = {};
    bound.sin6_family = AF_INET6;
    bound.sin6_addr = in6addr_loopback;
    socklen_t length = sizeof bound;
    ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&bound), sizeof bound));
    ASSERT_EQ(0, getsockname(silent, reinterpret_cast<sockaddr*>(&bound), &length));
    std::string const port = std::to_string(ntohs(bound.sin6_port));
    auto const start = std::chrono::steady_clock::now();
    ProgramResult r = checkdk("s1", "[::1]:" + port);
    auto const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(silent);
    EXPECT_FAILED_WITH(r, "DNS lookup of s1._domainkey.a.b at [::1] port " + port + " failed: no answer (timed out)\n");
    EXPECT_LT(seconds, 12.0) << "the wait is bounded";
}

// Errors found before any query: the names, the server, the key file.
TEST_F(CheckDkTest, ChecksItsArgumentsFirst) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    Case const cases[] = {
        {{"checkdk", "s 1", "a.b"}, "Invalid selector: Error in \"s 1\": invalid character (' ', 0x20) in domain\n"},
        {{"checkdk", "s1", "mail"}, "Invalid domain: Error in \"mail\": domain not fully qualified\n"},
        {{"checkdk", "--server=192.0.2.1:0", "s1", "a.b"},
         "Invalid server: Error in port \"0\": not between 1 and 65535\n"},
        {{"checkdk", "--server=ns.a.b", "s1", "a.b"},
         "Invalid server: Error parsing IP address \"ns.a.b\": number missing\n"},
        {{"checkdk", "--server=" + gServer->address(), "nokey", "a.b"},
         "Error reading key: Error opening nokey.a.b.pem: file not found, status = ENOENT\n"},
        {{"checkdk", "--server=" + gServer->address(), "s1", "a.b", "x"}, "Extraneous parameter \"x\" specified\n"},
        {{"checkdk", "s1"}, "Required parameter \"domain\" missing\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_FAILED_WITH(tool(c.args), c.err);
    }
    // A file that holds no key.
    ASSERT_EQ(0, run("echo no key > garbage.a.b.pem").exitStatus);
    ProgramResult r = tool({"checkdk", "--server=" + gServer->address(), "garbage", "a.b"});
    EXPECT_EQ(0u, r.err.find("Error reading key: SSL error: error reading private key: ")) << r.err;
    EXPECT_EQ(1, r.exitStatus);
}

#ifdef TVLO_SWAPSHIM_PATH
// No block the run gives back to the C library holds any part of the key
// file it read: the shim lists every run of 16 or more Base64 characters in
// a freed block, and none of them may come from a line of the key (OpenSSL's
// Base64 decoder frees its context, a part of a line, without clearing it).
TEST_F(CheckDkTest, KeyFileTextIsWipedFromFreedMemory) {
    std::string const dump = *gDir + "/freed";
    ProgramOptions options;
    options.cwd = *gDir;
    options.environment = {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, "TVLO_FREED_DUMP=" + dump,
                           "TVLO_FREED_MIN_RUN=16"};
    ProgramResult r =
        runProgram(TVLOKEYTOOL_PATH, {"checkdk", "--server=" + gServer->address(), "s2048", "a.b"}, options);
    ASSERT_EQ(0, r.exitStatus) << r.err;
    std::string const freed = readFile(dump);
    std::string found;
    std::vector<std::string> const keyLines = splitLines(readFile(*gDir + "/s2048.a.b.pem"));
    for (std::string const& run : splitLines(freed))
        for (std::string const& line : keyLines)
            if (run.size() >= 16 && line.find(run) != std::string::npos) found += run + "\n";
    EXPECT_EQ("", found);
    unlink(dump.c_str());
}
#endif

// Without --server the name servers of /etc/resolv.conf are asked. Needs root
// for a network and mount namespace of its own, where named listens on
// 127.0.0.1 port 53 and the resolver file names it.
TEST_F(CheckDkTest, AsksTheSystemResolver) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for unshare --net --mount";
    ProgramResult probe = runProgram("/usr/bin/unshare", {"--net", "--mount", "--pid", "--fork", "/bin/true"});
    if (probe.exitStatus != 0) GTEST_SKIP() << "unshare --net --mount --pid is not permitted here: " << probe.err;
    std::string const dir = *gDir + "/system";
    ASSERT_EQ(0, run("mkdir system && echo 'nameserver 127.0.0.1' > system/resolv.conf").exitStatus);
    NamedServer::writeConfig(dir, 53, "a.b", *gRecords);
    // named's log comes through a pipe up to its "running" line; the shell
    // is the namespace's first process, so named ends with it.
    std::string const script = "set -e; ip link set lo up; mount --bind " + dir +
                               "/resolv.conf /etc/resolv.conf\n"
                               "exec 3< <(exec /usr/sbin/named -g -n 1 -c " +
                               dir +
                               "/named.conf 2>&1)\n"
                               "while read -r line <&3; do case \"$line\" in *' running') break;; esac; done\n"
                               "for s in s2048 missing; do \"$0\" checkdk $s a.b || echo \"status $?\"; done";
    ProgramOptions options;
    options.cwd = *gDir;
    ProgramResult r =
        runProgram("/usr/bin/unshare",
                   {"--net", "--mount", "--pid", "--fork", "/bin/bash", "-c", script, TVLOKEYTOOL_PATH}, options);
    EXPECT_EQ("DKIM record s2048._domainkey.a.b matches the key in s2048.a.b.pem\n" + toPublish("missing") +
                  "status 1\n",
              r.out);
    EXPECT_EQ("No DKIM record at missing._domainkey.a.b: no such name\n", r.err);
    EXPECT_EQ(0, r.exitStatus);
}

namespace {

Ptr<LinkedList> textsOf(std::vector<char const*> const& texts) {
    Ptr<LinkedList> list = new LinkedList();
    for (char const* text : texts)
        list->addLast(StringObject::New(text));
    return list;
}

} // namespace

// The one key record is chosen among other TXT records; none or several is
// a problem whose message says why, and only when none is there is the
// record to publish shown.
TEST(CheckDkRulesTest, FindKeyRecord) {
    struct Case {
        bool exists;
        std::vector<char const*> texts;
        char const* chosen; // nullptr: none
        char const* problem;
        bool show;
    };
    char const key[] = "v=DKIM1; k=rsa; p=QUJD";
    Case const cases[] = {
        {true, {key}, key, "", false},
        {true, {"v=spf1 -all", key, "other"}, key, "", false},
        {true, {"p=QUJD"}, "p=QUJD", "", false},
        {false, {}, nullptr, "No DKIM record at n: no such name", true},
        {true, {}, nullptr, "No DKIM record at n: no TXT record", true},
        {true, {"v=spf1 -all"}, nullptr, "No DKIM record at n: the TXT record there is not a DKIM key record", true},
        {true,
         {"v=spf1 -all", "x", "y"},
         nullptr,
         "No DKIM record at n: none of the 3 TXT records there is a DKIM key record",
         true},
        {true, {key, "x", "v=DKIM1; p=REVG"}, nullptr, "2 DKIM records at n: there must be only one", false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.problem);
        KeyRecordChoice const choice = findKeyRecord("n", c.exists, *textsOf(c.texts));
        if (c.chosen == nullptr) {
            EXPECT_EQ(nullptr, choice.record);
        } else {
            ASSERT_NE(nullptr, choice.record);
            EXPECT_EQ(c.chosen, str(*choice.record));
        }
        EXPECT_EQ(c.problem, str(choice.problem));
        EXPECT_EQ(c.show, choice.showRecordToPublish);
    }
}

// A record is usable when a verifier can check RSA and SHA-256 signatures of
// mail with it; each refusal names the tag that excludes it.
TEST(CheckDkRulesTest, ReadUsableRecord) {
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
TEST(CheckDkRulesTest, MatchReport) {
    struct Case {
        char const* flags;
        char const* tail;
    };
    Case const cases[] = {
        {"", "\n"},
        {"t=y; ", ", in testing mode (t=y)\n"},
        {"t=s; ", ", for the domain itself only (t=s)\n"},
        {"t=s:y; ", ", in testing mode (t=y), for the domain itself only (t=s)\n"},
        {"t=x; ", "\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.flags);
        std::string const text = std::string("v=DKIM1; ") + c.flags + "p=QUJD";
        DkimRecord const record(StringDsc(text.c_str()));
        EXPECT_EQ(std::string("DKIM record n matches the key in s.a.b.pem") + c.tail,
                  str(matchReport("n", "s.a.b.pem", record)));
    }
}
