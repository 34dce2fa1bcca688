// Tests of checkdk's rules, and black-box tests of checkdk against BIND's
// named serving records newdk wrote.
#include "tool/CheckDk.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "lang/Exception.h"
#include "net/DnsBytes.h"
#include "net/HostileDnsServer.h"
#include "net/NamedServer.h"
#include "net/NetworkNamespace.h"
#include "net/SilentDnsServer.h"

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
            "badbase64._domainkey IN TXT \"v=DKIM1; k=rsa; p=" + key.substr(1) + "\"\n" +
            "aliased._domainkey IN CNAME s2048._domainkey\n");
        ASSERT_EQ(0, run("cp s2048.a.b.pem aliased.a.b.pem").exitStatus);
        // A trust anchor of a zone no test uses: every name here is outside
        // it, not signed, and named (no recursion) is asked for nothing above.
        writeFile(*gDir + "/unrelated.ds", "unrelated.example. 3600 IN DS 12345 8 2 " + std::string(64, '0') + "\n");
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
    // What checkdk prints for a web form, for the record of `selector` in
    // `domain` and the key in `keyFile` (by default selector.domain.pem).
    static std::string toPublish(std::string const& selector, std::string const& domain = "a.b",
                                 std::string const& keyFile = "") {
        std::string const key = keyFile.empty() ? selector + "." + domain + ".pem" : keyFile;
        ProgramResult pub = run("openssl pkey -in " + key + " -pubout -outform DER | base64 -w0");
        return "Record name:  " + selector + "._domainkey." + domain + "\nRecord value: k=rsa; p=" + pub.out + "\n";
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
// standard output and status 0 for a match (with a warning for a 1024-bit
// key, and the alias named), one line on standard error and status 1
// otherwise (an alias loop included), with the record to publish.
TEST_F(CheckDkTest, ChecksThePublishedRecord) {
    struct Case {
        char const* selector;
        int status;
        std::string out; // "publish": the record to publish
        std::string err;
    };
    std::string const invalid = "Invalid DKIM record at ";
    std::string const one = "; 1 of 1 server agrees; DNSSEC: not checked (one server asked)\n";
    auto const small = [](char const* selector) {
        return std::string("DKIM record ") + selector +
               "._domainkey.a.b holds a 1024-bit key: RFC 8301 recommends at least 2048 bits\n";
    };
    Case const cases[] = {
        {"s2048", 0, "DKIM record s2048._domainkey.a.b matches the key in s2048.a.b.pem" + one, ""},
        {"s4096", 0, "DKIM record s4096._domainkey.a.b matches the key in s4096.a.b.pem" + one, ""},
        {"s1", 0, "DKIM record s1._domainkey.a.b matches the key in s1.a.b.pem" + one, small("s1")},
        {"versioned", 0, "DKIM record versioned._domainkey.a.b matches the key in versioned.a.b.pem" + one,
         small("versioned")},
        {"testing", 0,
         "DKIM record testing._domainkey.a.b matches the key in testing.a.b.pem, in testing mode (t=y)" + one,
         small("testing")},
        {"other", 1, "publish", "DKIM record other._domainkey.a.b holds another key than other.a.b.pem\n"},
        {"missing", 1, "publish", "No DKIM record at missing._domainkey.a.b: no such name\n"},
        {"nodata", 1, "publish", "No DKIM record at nodata._domainkey.a.b: no TXT record\n"},
        {"spf", 1, "publish", "No DKIM record at spf._domainkey.a.b: the TXT record there is not a DKIM key record\n"},
        {"two", 1, "publish", "2 DKIM records at two._domainkey.a.b: there must be only one\n"},
        {"revoked", 1, "publish", "DKIM record revoked._domainkey.a.b is revoked (empty \"p=\")\n"},
        {"escaped", 1, "publish",
         invalid + "escaped._domainkey.a.b: a backslash before \";\" (\"\\;\" is a zone-file escape: in a web form, "
                   "write \";\" alone)\n"},
        {"ed", 1, "publish", invalid + "ed._domainkey.a.b: key type \"k=ed25519\" is not RSA\n"},
        {"hashes", 1, "publish", invalid + "hashes._domainkey.a.b: hash algorithms \"h=sha1\" exclude sha256\n"},
        {"service", 1, "publish", invalid + "service._domainkey.a.b: service type \"s=other\" excludes e-mail\n"},
        {"eckey", 1, "publish", invalid + "eckey._domainkey.a.b: the key in \"p=\" is not an RSA key\n"},
        {"garbled", 1, "publish", invalid + "garbled._domainkey.a.b: \"p=\" holds no public key\n"},
        {"badbase64", 1, "publish", invalid + "badbase64._domainkey.a.b: invalid base64 in \"p=\"\n"},
        {"aliased", 0,
         "DKIM record aliased._domainkey.a.b matches the key in aliased.a.b.pem; aliased._domainkey.a.b is an alias "
         "of s2048._domainkey.a.b" +
             one,
         ""},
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
    EXPECT_EQ("DKIM record webform._domainkey.a.b matches the key in webform.a.b.pem; 1 of 1 server agrees; DNSSEC: "
              "not checked (one server asked)\n",
              after.out);
    EXPECT_EQ("DKIM record webform._domainkey.a.b holds a 1024-bit key: RFC 8301 recommends at least 2048 bits\n",
              after.err);
    EXPECT_EQ(0, after.exitStatus);
}

// A server that has stopped, or never answers, fails in bounded time with
// one line and status 2; the record to publish is offered all the same.
TEST_F(CheckDkTest, ServerThatDoesNotAnswer) {
    NamedServer stopped;
    ASSERT_TRUE(stopped.start("a.b", *gRecords)) << stopped.log();
    std::string const address = stopped.address();
    ASSERT_EQ(0, checkdk("s1", address).exitStatus);
    stopped.stop();
    ProgramResult refused = checkdk("s1", address);
    EXPECT_EQ("DNS lookup of s1._domainkey.a.b at " + address.substr(0, address.find(':')) + " port " +
                  address.substr(address.find(':') + 1) + " failed: connection refused\n",
              refused.err);
    EXPECT_EQ(toPublish("s1"), refused.out);
    EXPECT_EQ(2, refused.exitStatus);

    UnreadUdpSocket const silent;
    std::string const& port = silent.port();
    ASSERT_NE("", port);
    auto const start = std::chrono::steady_clock::now();
    ProgramResult r = checkdk("s1", "[::1]:" + port);
    auto const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ("DNS lookup of s1._domainkey.a.b at [::1] port " + port + " failed: no answer (timed out)\n", r.err);
    EXPECT_EQ(toPublish("s1"), r.out);
    EXPECT_EQ(2, r.exitStatus);
    EXPECT_LT(seconds, 12.0) << "the wait is bounded";
}

// Errors found before any query: the names, the servers, the files; each is
// one line, nothing on standard output and status 3, and a FIFO or a device
// in place of a file is refused at once instead of waited on.
TEST_F(CheckDkTest, ChecksItsArgumentsFirst) {
    ASSERT_EQ(0, run("mkfifo fifo.a.b.pem anchor.fifo && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 "
                     "-aes-128-cbc -pass pass:x -out locked.a.b.pem 2>/dev/null && echo no key > garbage.a.b.pem")
                     .exitStatus);
    std::string const server = "--server=" + gServer->address();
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
        {{"checkdk", "--resolver=192.0.2.1:x", "s1", "a.b"}, "Invalid resolver: Error in port \"x\": number missing\n"},
        {{"checkdk", server, "nokey", "a.b"},
         "Error reading key: Error opening nokey.a.b.pem: file not found, status = ENOENT\n"},
        {{"checkdk", server, "--key=elsewhere/none.pem", "s1", "a.b"},
         "Error reading key: Error opening elsewhere/none.pem: file not found, status = ENOENT\n"},
        {{"checkdk", server, "fifo", "a.b"}, "Error reading key: Error opening fifo.a.b.pem: not a regular file\n"},
        {{"checkdk", server, "--key=/dev/zero", "s1", "a.b"},
         "Error reading key: Error opening /dev/zero: not a regular file\n"},
        {{"checkdk", server, "locked", "a.b"},
         "Error reading key: locked.a.b.pem is encrypted: checkdk needs the unencrypted key newdk writes\n"},
        {{"checkdk", "--trust-anchor=anchor.fifo", "s1", "a.b"},
         "Error reading trust anchor: Error opening anchor.fifo: not a regular file\n"},
        {{"checkdk", server, "s1", "a.b", "x"}, "Extraneous parameter \"x\" specified\n"},
        {{"checkdk", "s1"}, "Required parameter \"domain\" missing\n"},
        {{"checkd", "--k", "s1", "a.b"}, "Value missing for \"--key\"\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.err);
        // A run that waits on a FIFO is cut by timeout, whose status fails the case.
        std::vector<std::string> args = {"10", TVLOKEYTOOL_PATH};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProgramOptions options;
        options.cwd = *gDir;
        ProgramResult r = runProgram("/usr/bin/timeout", args, options);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(3, r.exitStatus);
    }
    // A file that holds no key.
    ProgramResult r = tool({"checkdk", server, "garbage", "a.b"});
    EXPECT_EQ(0u, r.err.find("Error reading key: SSL error: error reading private key: ")) << r.err;
    EXPECT_EQ(3, r.exitStatus);
}

// In the default mode the validation starts before the key file is read; a
// key file that cannot be used ends the run at once all the same, instead of
// after the validator's wait for a resolver that never answers (5 s).
TEST_F(CheckDkTest, KeyFaultDoesNotWaitForTheValidator) {
    UnreadUdpSocket const silent;
    ASSERT_NE("", silent.port());
    for (char const* selector : {"nokey", "garbage"}) {
        SCOPED_TRACE(selector);
        auto const start = std::chrono::steady_clock::now();
        ProgramResult r = tool({"checkdk", "--resolver=[::1]:" + silent.port(), selector, "a.b"});
        auto const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(0u, r.err.find("Error reading key: ")) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ(3, r.exitStatus);
        EXPECT_LT(seconds, 3.0) << "the run waited for the validator";
    }
}

// A server whose aliases loop (x -> y -> x, one answer each): the loop is
// the record's fault, status 1, with the record to publish.
TEST_F(CheckDkTest, AliasLoopAtOneServer) {
    HostileDnsServer const looping(
        [](std::string const& query) {
            bool const x = query.find(std::string("\x01x\x0a_domainkey")) != std::string::npos;
            std::string const target = dnsbytes::name(x ? "y._domainkey.a.b" : "x._domainkey.a.b");
            return std::vector<std::string>{
                HostileDnsServer::answer(query, dnsbytes::QR | dnsbytes::AA | dnsbytes::RD | 0x80, 1,
                                         dnsbytes::recordAt(dnsbytes::pointer(12), 5, target))};
        },
        [](std::string const&) { return std::vector<std::string>(); });
    std::string const port = std::to_string(looping.port());
    ProgramResult r = tool({"checkdk", "--server=127.0.0.1:" + port, "--key=s1.a.b.pem", "x", "a.b"});
    EXPECT_EQ("DNS lookup of x._domainkey.a.b at 127.0.0.1 port " + port +
                  " failed: CNAME loop: x._domainkey.a.b -> y._domainkey.a.b -> x._domainkey.a.b\n",
              r.err);
    EXPECT_EQ(toPublish("x", "a.b", "s1.a.b.pem"), r.out);
    EXPECT_EQ(1, r.exitStatus);
}

// --key names the key file anywhere; a key the signer cannot use (EC) is
// checked like any other, and instead of the record to publish one line says
// what the signer takes.
TEST_F(CheckDkTest, KeyFileElsewhere) {
    ProgramResult moved =
        tool({"checkdk", "--server=" + gServer->address(), "--key=elsewhere/other.a.b.pem", "other", "a.b"});
    EXPECT_EQ("DKIM record other._domainkey.a.b matches the key in elsewhere/other.a.b.pem; 1 of 1 server agrees; "
              "DNSSEC: not checked (one server asked)\n",
              moved.out);
    EXPECT_EQ(0, moved.exitStatus);

    ASSERT_EQ(0, run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem").exitStatus);
    ProgramResult ec = tool({"checkdk", "--server=" + gServer->address(), "--key=ec.pem", "missing", "a.b"});
    EXPECT_EQ("No DKIM record at missing._domainkey.a.b: no such name\n"
              "The key in ec.pem is an EC key: the Tarvello signer takes RSA keys\n",
              ec.err);
    EXPECT_EQ("", ec.out);
    EXPECT_EQ(1, ec.exitStatus);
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

// Without --server the name server of /etc/resolv.conf finds the zone's
// servers, which are asked; a FIFO there is refused at once, and with
// --server the file is not read. Needs root for a network and mount namespace of
// its own, where named listens on 127.0.0.1 port 53 and the resolver file
// names it.
TEST_F(CheckDkTest, AsksTheSystemResolver) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for unshare --net --mount";
    // A /proc of the namespace's own: the leak checker of the sanitized
    // build reads the tool's threads there by the tool's own pid.
    ProgramResult probe =
        runProgram("/usr/bin/unshare", {"--net", "--mount", "--pid", "--fork", "--mount-proc", "/bin/true"});
    if (probe.exitStatus != 0) GTEST_SKIP() << "unshare --net --mount --pid is not permitted here: " << probe.err;
    std::string const dir = *gDir + "/system";
    ASSERT_EQ(0, run("mkdir system && echo 'nameserver 127.0.0.1' > system/resolv.conf").exitStatus);
    NamedServer::writeConfig(dir, 53, "a.b", *gRecords);
    // named's log comes through a pipe up to its "running" line; the shell
    // is the namespace's first process, so named ends with it.
    std::string const script =
        "set -e; ip link set lo up; mount --bind " + dir +
        "/resolv.conf /etc/resolv.conf\n"
        "exec 3< <(exec /usr/sbin/named -g -n 1 -c " +
        dir +
        "/named.conf 2>&1)\n"
        "while read -r line <&3; do case \"$line\" in *' running') break;; esac; done\n"
        "for s in s2048 missing; do \"$0\" checkdk --trust-anchor=unrelated.ds $s a.b || echo \"status "
        "$?\"; done\n"
        // A FIFO as the resolver file: refused at once, and never read with --server.
        "mkfifo " +
        dir + "/fifo; mount --bind " + dir +
        "/fifo /etc/resolv.conf\n"
        "timeout 10 \"$0\" checkdk --trust-anchor=unrelated.ds s2048 a.b || echo \"status $?\"\n"
        "timeout 10 \"$0\" checkdk --server=127.0.0.1 s2048 a.b";
    ProgramOptions options;
    options.cwd = *gDir;
    ProgramResult r = runProgram(
        "/usr/bin/unshare",
        {"--net", "--mount", "--pid", "--fork", "--mount-proc", "/bin/bash", "-c", script, TVLOKEYTOOL_PATH}, options);
    EXPECT_EQ(
        "DKIM record s2048._domainkey.a.b matches the key in s2048.a.b.pem; 1 of 1 server agrees; DNSSEC: not "
        "signed\n" +
            toPublish("missing") + "status 1\n" + toPublish("s2048") + "status 2\n" +
            "DKIM record s2048._domainkey.a.b matches the key in s2048.a.b.pem; 1 of 1 server agrees; DNSSEC: not "
            "checked (one server asked)\n",
        r.out);
    EXPECT_EQ("ns.a.b (127.0.0.1): No DKIM record at missing._domainkey.a.b: no such name\n"
              "Error reading the resolver file: Error opening /etc/resolv.conf: not a regular file\n",
              r.err);
    EXPECT_EQ(0, r.exitStatus);
}

namespace {

// A TXT record publishing the Base64 key `key`, in strings of at most 255
// bytes as zone files need.
std::string txtOf(std::string const& owner, std::string const& key) {
    return owner + " TXT (" + quotedStrings("v=DKIM1; k=rsa; p=" + key) + " )\n";
}

std::vector<std::string> sortedLines(std::string const& text) {
    std::vector<std::string> lines = splitLines(text);
    std::sort(lines.begin(), lines.end());
    return lines;
}

} // namespace

// Without --server every authoritative server of the zone is asked, and of
// every zone an alias leads to: each failing server is a line of its own
// that names it, the worst failure sets the status, and a match says how
// many servers agree. Keys of 512, 1024, 2048 and 8192 bits are published.
// (test/tool/data/big.a.test.pem is a test key of 8192 bits, kept because
// making one takes many seconds.)
TEST_F(CheckDkTest, AsksEveryAuthoritativeServer) {
    std::string const dir = *gDir + "/servers";
    ASSERT_EQ(0, run("mkdir servers elsewhere2 && cd servers && for k in good:2048 small:1024 weak:512; do "
                     "\"$0\" newdk ${k%:*} a.test ${k#*:} >/dev/null 2>&1; done && cd ../elsewhere2 && "
                     "\"$0\" newdk old x.test 2048 >/dev/null && cd ../servers && "
                     "for s in alias chain aliasbad loop; do cp good.a.test.pem $s.a.test.pem; done && "
                     "for z in old lame silent; do cp good.a.test.pem s.$z.test.pem; done && cp " TVLO_TOOL_DATA
                     "/big.a.test.pem . ")
                     .exitStatus);
    std::string const good = recordKey(readFile(dir + "/good.a.test.dns"));
    std::string const old = recordKey(readFile(*gDir + "/elsewhere2/old.x.test.dns"));
    std::string const big = run("openssl pkey -in servers/big.a.test.pem -pubout -outform DER | base64 -w0").out;
    std::string const twoServers = "@ NS ns1\n@ NS ns2\nns1 A 127.0.0.2\nns2 A 127.0.0.3\n";
    std::string const a = zoneOf(twoServers + txtOf("good._domainkey", good) + readFile(dir + "/small.a.test.dns") +
                                 readFile(dir + "/weak.a.test.dns") + txtOf("big._domainkey", big) +
                                 "alias._domainkey CNAME good.c.test.\nchain._domainkey CNAME two.c.test.\n"
                                 "aliasbad._domainkey CNAME old.c.test.\nloop._domainkey CNAME l.c.test.\n");
    std::string const c = zoneOf("@ NS ns1\nns1 A 127.0.0.3\n" + txtOf("good", good) + txtOf("old", old) +
                                 "two CNAME good.e.test.\nl CNAME loop._domainkey.a.test.\n");
    std::string const e = zoneOf("@ NS ns1\nns1 A 127.0.0.3\n" + txtOf("good", good));
    auto const sKey = [&](std::string const& key) { return twoServers + txtOf("s._domainkey", key); };
    std::string const silent = "@ NS ns1\n@ NS ns2\nns1 A 127.0.0.2\nns2 A 127.0.0.4\n" + txtOf("s._domainkey", good);

    // named on 127.0.0.2 (every zone, and the resolver) and 127.0.0.3, a
    // silent server on 127.0.0.4, all at port 53.
    NamespaceRun ran = inOwnNetworkNamespace(kThreeLoopbackAddresses, [&] {
        NamedServer first, second;
        if (!first.startZones("127.0.0.2", 53,
                              {{"a.test", a},
                               {"c.test", c},
                               {"e.test", e},
                               {"old.test", zoneOf(sKey(good))},
                               {"lame.test", zoneOf(sKey(good))},
                               {"silent.test", zoneOf(silent)}}))
            return "named: " + first.log();
        if (!second.startZones("127.0.0.3", 53,
                               {{"a.test", a}, {"c.test", c}, {"e.test", e}, {"old.test", zoneOf(sKey(old))}}))
            return "named: " + second.log();
        SilentDnsServer const quiet("127.0.0.4", 53);
        if (!quiet.ok()) return std::string("no silent server at 127.0.0.4");
        std::string text;
        for (char const* check :
             {"good a.test", "small a.test", "weak a.test", "big a.test", "alias a.test", "chain a.test",
              "aliasbad a.test", "loop a.test", "s old.test", "s lame.test", "s silent.test"}) {
            ProgramResult r =
                run(std::string("cd servers && \"$0\" checkdk --resolver=127.0.0.2 --trust-anchor=../unrelated.ds ") +
                    check);
            text +=
                std::string(check) + "\x1e" + std::to_string(r.exitStatus) + "\x1e" + r.out + "\x1e" + r.err + "\x1f";
        }
        return text;
    });
    if (!ran.skipReason.empty()) GTEST_SKIP() << ran.skipReason;

    auto const publish = [](std::string const& selector, std::string const& domain) {
        return toPublish(selector, domain, "servers/" + selector + "." + domain + ".pem");
    };
    std::string const notChecked = "DNSSEC: not signed\n";
    struct Case {
        char const* check;
        int status;
        std::string out;
        std::vector<std::string> err;
    };
    Case const cases[] = {
        {"good a.test",
         0,
         "DKIM record good._domainkey.a.test matches the key in good.a.test.pem; 2 of 2 servers agree; " + notChecked,
         {}},
        {"small a.test",
         0,
         "DKIM record small._domainkey.a.test matches the key in small.a.test.pem; 2 of 2 servers agree; " + notChecked,
         {"DKIM record small._domainkey.a.test holds a 1024-bit key: RFC 8301 recommends at least 2048 bits"}},
        {"weak a.test",
         1,
         "",
         {"ns1.a.test (127.0.0.2): DKIM record weak._domainkey.a.test holds a 512-bit key: verifiers ignore keys under "
          "1024 bits (RFC 8301)",
          "ns2.a.test (127.0.0.3): DKIM record weak._domainkey.a.test holds a 512-bit key: verifiers ignore keys under "
          "1024 bits (RFC 8301)"}},
        {"big a.test",
         0,
         "DKIM record big._domainkey.a.test matches the key in big.a.test.pem; 2 of 2 servers agree; " + notChecked,
         {"DKIM record big._domainkey.a.test holds an 8192-bit key: verifiers need not take keys over 4096 bits (RFC "
          "8301)"}},
        {"alias a.test",
         0,
         "DKIM record alias._domainkey.a.test matches the key in alias.a.test.pem; alias._domainkey.a.test is an "
         "alias of good.c.test; 3 of 3 servers agree; " +
             notChecked,
         {}},
        {"chain a.test",
         0,
         "DKIM record chain._domainkey.a.test matches the key in chain.a.test.pem; chain._domainkey.a.test is an "
         "alias of two.c.test, which is an alias of good.e.test; 4 of 4 servers agree; " +
             notChecked,
         {}},
        {"aliasbad a.test",
         1,
         publish("aliasbad", "a.test"),
         {"ns1.c.test (127.0.0.3): aliasbad._domainkey.a.test is an alias of old.c.test: DKIM record old.c.test holds "
          "another key than aliasbad.a.test.pem"}},
        {"loop a.test",
         1,
         publish("loop", "a.test"),
         {"CNAME loop: loop._domainkey.a.test -> l.c.test -> loop._domainkey.a.test"}},
        {"s old.test",
         1,
         publish("s", "old.test"),
         {"ns2.old.test (127.0.0.3): DKIM record s._domainkey.old.test holds another key than s.old.test.pem"}},
        {"s lame.test", 2, publish("s", "lame.test"), {"ns2.lame.test (127.0.0.3): query refused"}},
        {"s silent.test", 2, publish("s", "silent.test"), {"ns2.silent.test (127.0.0.4): no answer (timed out)"}},
    };
    std::vector<std::string> const results = splitEnded(ran.output, '\x1f');
    ASSERT_EQ(std::size(cases), results.size()) << ran.output;
    for (size_t i = 0; i < results.size(); ++i) {
        Case const& expected = cases[i];
        SCOPED_TRACE(expected.check);
        std::vector<std::string> const fields = splitEnded(results[i] + '\x1e', '\x1e');
        ASSERT_EQ(4u, fields.size());
        EXPECT_EQ(expected.check, fields[0]);
        EXPECT_EQ(std::to_string(expected.status), fields[1]);
        EXPECT_EQ(expected.out, fields[2]);
        std::vector<std::string> err = expected.err;
        std::sort(err.begin(), err.end());
        EXPECT_EQ(err, sortedLines(fields[3]));
    }
}

// --json: one object on standard output instead of the sentences, and
// nothing on standard error, for a match, a wrong record and a bad key file
// alike; the exit status is the one the object names.
TEST_F(CheckDkTest, Json) {
    struct Case {
        char const* selector;
        int status;
        char const* verdict;
        char const* error; // the one error line, or nullptr
        bool publish;
    };
    Case const cases[] = {
        {"s1", 0, "match", nullptr, false},
        {"other", 1, "record_wrong", "DKIM record other._domainkey.a.b holds another key than other.a.b.pem", true},
        {"nokey", 3, "bad_input", "Error reading key: Error opening nokey.a.b.pem: file not found, status = ENOENT",
         false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.selector);
        ProgramResult r = tool({"checkdk", "--json", "--server=" + gServer->address(), c.selector, "a.b"});
        EXPECT_EQ("", r.err);
        EXPECT_EQ(c.status, r.exitStatus);
        nlohmann::json const json = nlohmann::json::parse(r.out);
        EXPECT_EQ(std::string(c.selector) + "._domainkey.a.b", json["record"]);
        EXPECT_EQ(std::string(c.selector) + ".a.b.pem", json["key_file"]);
        EXPECT_EQ(c.verdict, json["verdict"]);
        EXPECT_EQ(c.status, json["exit_status"]);
        EXPECT_EQ(c.error == nullptr ? nlohmann::json::array() : nlohmann::json::array({c.error}), json["errors"]);
        EXPECT_EQ(c.publish, !json["record_to_publish"].is_null());
        if (c.status != 3) {
            ASSERT_EQ(1u, json["servers"].size());
            EXPECT_EQ("127.0.0.1", json["servers"][0]["address"]);
            EXPECT_EQ(c.status == 0 ? "agrees" : c.verdict, json["servers"][0]["result"]);
        }
    }
    // The 1024-bit key's warning is a member, not a line.
    ProgramResult r = tool({"checkdk", "--json", "--server=" + gServer->address(), "s1", "a.b"});
    EXPECT_EQ(nlohmann::json::array({"DKIM record s1._domainkey.a.b holds a 1024-bit key: RFC 8301 recommends at "
                                     "least 2048 bits"}),
              nlohmann::json::parse(r.out)["warnings"]);
}
