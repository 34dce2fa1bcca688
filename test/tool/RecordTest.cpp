// Tests of the record command's rules, and black-box tests of its forms with
// the programs that read them: named-checkzone, Python's json, nsupdate
// against BIND's named, and checkdk after the update.
#include "tool/Record.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "net/NamedServer.h"
#include "tool/DkimPublishing.h"
#include "tool/ExitStatus.h"

namespace {

// A made-up public-key PEM whose body is the two lines QUJD and REVG.
char const kPem[] = "-----BEGIN PUBLIC KEY-----\nQUJD\nREVG\n-----END PUBLIC KEY-----\n";

// The quoted strings of a line: joined, their count and the longest length.
struct QuotedStrings {
    std::string joined;
    size_t count = 0;
    size_t longest = 0;
};

QuotedStrings quotedStringsOf(std::string const& line) {
    QuotedStrings strings;
    for (size_t open = line.find('"'); open != std::string::npos; open = line.find('"', open)) {
        size_t const close = line.find('"', open + 1);
        if (close == std::string::npos) break;
        strings.joined += line.substr(open + 1, close - open - 1);
        strings.longest = std::max(strings.longest, close - open - 1);
        ++strings.count;
        open = close + 1;
    }
    return strings;
}

class RecordTest : public ScratchDirTest {
protected:
    // newdk's key of `bits` bits for the selector s<bits> of a.b.
    std::string makeKey(int bits) {
        std::string const selector = "s" + std::to_string(bits);
        ProgramResult made = runTool({"newdk", selector, "a.b", std::to_string(bits)});
        EXPECT_EQ(0, made.exitStatus) << made.err;
        return selector;
    }
};

} // namespace

// Format names in any case; anything else is refused as a bad command line.
TEST(RecordRulesTest, ParseRecordFormat) {
    struct Case {
        char const* text;
        RecordFormat format;
    };
    Case const cases[] = {
        {"zone", RecordFormat::Zone},         {"value", RecordFormat::Value}, {"strings", RecordFormat::Strings},
        {"nsupdate", RecordFormat::Nsupdate}, {"json", RecordFormat::Json},   {"JSON", RecordFormat::Json},
        {"NsUpdate", RecordFormat::Nsupdate},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.format, parseRecordFormat(c.text));
    }
    for (char const* bad : {"", "ns", "zones", "txt", "bind"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW_MSG(parseRecordFormat(bad), ExitStatusException,
                         "Unknown format \"" + std::string(bad) + "\": zone, value, strings, nsupdate or json");
        try {
            parseRecordFormat(bad);
        } catch (ExitStatusException const& e) {
            EXPECT_EQ(ExitUsage, e.exitStatus());
        }
    }
}

// A TTL is a whole number of seconds from 1 to 2^31 - 1 (RFC 2181).
TEST(RecordRulesTest, ParseRecordTtl) {
    EXPECT_EQ(1, parseRecordTtl("1"));
    EXPECT_EQ(3600, parseRecordTtl("3600"));
    EXPECT_EQ(2147483647, parseRecordTtl("2147483647"));
    struct Case {
        char const* text;
        char const* reason;
    };
    Case const cases[] = {
        {"0", "not from 1 to 2147483647"},  {"2147483648", "not from 1 to 2147483647"},
        {"4294967296", "number too large"}, {"", "number missing"},
        {"-1", "unsigned number expected"}, {"5m", "trailing characters after value"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_THROW_MSG(parseRecordTtl(c.text), ExitStatusException,
                         "Invalid TTL \"" + std::string(c.text) + "\": " + c.reason);
    }
}

// Each form of one key: the zone entry is newdk's, the others carry the
// value on one line, the absolute name, and the TTL where the form has one.
TEST(RecordRulesTest, FormatRecord) {
    struct Case {
        RecordFormat format;
        std::string text;
    };
    Case const cases[] = {
        {RecordFormat::Zone, str(dnsRecord("s1", kPem))},
        {RecordFormat::Value, "k=rsa; p=QUJDREVG\n"},
        {RecordFormat::Strings, "\"k=rsa; p=QUJDREVG\"\n"},
        {RecordFormat::Nsupdate, "update add s1._domainkey.a.b. 300 IN TXT \"k=rsa; p=QUJDREVG\"\nsend\n"},
        {RecordFormat::Json, "{\"name\":\"s1._domainkey.a.b.\",\"type\":\"TXT\",\"ttl\":300,"
                             "\"value\":\"k=rsa; p=QUJDREVG\",\"strings\":[\"k=rsa; p=QUJDREVG\"]}\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, str(formatRecord(c.format, "s1", "a.b", 300, kPem)));
    }
}

// The zone form is the .dns file newdk wrote for the key, byte for byte, at
// the sizes in use; the value and the strings carry the same key, the
// strings at most 255 bytes each (one string at 1024 bits, two at 2048,
// three at 4096).
TEST_F(RecordTest, FormsOfNewdksKeys) {
    struct Case {
        int bits;
        size_t strings;
    };
    for (Case const& c : {Case{1024, 1}, Case{2048, 2}, Case{4096, 3}}) {
        SCOPED_TRACE(c.bits);
        std::string const selector = makeKey(c.bits);
        std::string const dns = readFile(path(selector + ".a.b.dns"));
        ProgramResult zone = runTool({"record", selector, "a.b"});
        EXPECT_EQ(dns, zone.out);
        EXPECT_EQ("", zone.err);
        EXPECT_EQ(0, zone.exitStatus);
        EXPECT_EQ(dns, runTool({"rec", "--f=ZONE", selector, "a.b"}).out);

        std::string const value = "k=rsa; p=" + recordKey(dns);
        EXPECT_EQ(value + "\n", runTool({"record", "--format=value", selector, "a.b"}).out);
        ProgramResult strings = runTool({"record", "--format=strings", selector, "a.b"});
        EXPECT_EQ(0, strings.exitStatus);
        ASSERT_EQ(1u, splitLines(strings.out).size());
        QuotedStrings const quoted = quotedStringsOf(strings.out);
        EXPECT_EQ(value, quoted.joined);
        EXPECT_EQ(c.strings, quoted.count);
        EXPECT_LE(quoted.longest, 255u);
    }
}

// named-checkzone loads a zone whose record is the strings form, and the
// record it loaded holds the value again.
TEST_F(RecordTest, StringsLoadIntoAZone) {
    for (int bits : {1024, 4096}) {
        SCOPED_TRACE(bits);
        std::string const selector = makeKey(bits);
        ProgramResult strings = runTool({"record", "--format=strings", selector, "a.b"});
        ASSERT_EQ(0, strings.exitStatus) << strings.err;
        writeFile(path("zone"), "$TTL 60\n@ IN SOA ns hostmaster 1 3600 600 86400 60\n@ IN NS ns\n"
                                "ns IN A 192.0.2.1\n" +
                                    selector + "._domainkey IN TXT " + strings.out);
        ProgramResult loaded = shell("named-checkzone -q -D -o - a.b zone");
        ASSERT_EQ(0, loaded.exitStatus) << loaded.out << loaded.err;
        std::string record;
        for (std::string const& line : splitLines(loaded.out))
            if (line.find(selector + "._domainkey.a.b.") == 0 && line.find("TXT") != std::string::npos) record = line;
        EXPECT_EQ(runTool({"record", "--format=value", selector, "a.b"}).out, quotedStringsOf(record).joined + "\n");
    }
}

// Python's json module reads the object; its fields are the name, the type,
// the TTL, the value and the strings that join to it.
TEST_F(RecordTest, JsonReadByPython) {
    std::string const selector = makeKey(4096);
    std::string const value = "k=rsa; p=" + recordKey(readFile(path(selector + ".a.b.dns")));
    std::string const fields = "import json, sys\n"
                               "r = json.load(sys.stdin)\n"
                               "print(list(r))\n"
                               "print(r['name'], r['type'], r['ttl'], type(r['ttl']).__name__)\n"
                               "print(r['value'])\n"
                               "print(''.join(r['strings']) == r['value'], [len(s) for s in r['strings']])\n";
    writeFile(path("fields.py"), fields);
    struct Case {
        std::vector<std::string> ttl;
        std::string ttlText;
    };
    for (Case const& c : {Case{{}, "3600"}, Case{{"--ttl=300"}, "300"}}) {
        SCOPED_TRACE(c.ttlText);
        std::string script = "\"$0\" record --format=json";
        for (std::string const& flag : c.ttl)
            script += " " + flag;
        script += " " + selector + " a.b | python3 fields.py";
        ProgramResult r = shell(script);
        EXPECT_EQ("['name', 'type', 'ttl', 'value', 'strings']\n"
                  "s4096._domainkey.a.b. TXT " +
                      c.ttlText + " int\n" + value + "\nTrue [255, 255, " + std::to_string(value.size() - 510) + "]\n",
                  r.out);
        EXPECT_EQ("", r.err);
    }
}

// The nsupdate form, with the server line in front, adds the record through
// a TSIG-signed update to named, and checkdk then finds the key there; the
// value form is the value checkdk offered before.
TEST_F(RecordTest, NsupdateAddsWhatCheckdkFinds) {
    std::string const selector = makeKey(2048);
    ProgramResult key = shell("tsig-keygen -a hmac-sha256 upd > upd.key && cat upd.key");
    ASSERT_EQ(0, key.exitStatus) << key.err;
    // The key's statement belongs at the top of named.conf, after the options
    // block that the server's text goes into: the text closes that block,
    // adds the key and opens an empty logging block for the closing brace.
    NamedServer server;
    ASSERT_TRUE(server.start("a.b", "", "allow-update { key \"upd\"; };\n};\n" + key.out + "logging {"))
        << server.log();
    std::vector<std::string> const check = {"checkdk", "--server=" + server.address(), selector, "a.b"};
    // Before the update, checkdk offers the record: its value is record's.
    ProgramResult missing = runTool(check);
    EXPECT_EQ(1, missing.exitStatus);
    std::string::size_type const offered = missing.out.find("Record value: ");
    ASSERT_NE(std::string::npos, offered) << missing.out;
    EXPECT_EQ(runTool({"record", "--format=value", selector, "a.b"}).out,
              missing.out.substr(offered + 14, missing.out.find('\n', offered) + 1 - offered - 14));

    ProgramResult update = shell("{ echo 'server 127.0.0.1 " + std::to_string(server.port()) + "'; \"$0\"" +
                                 " record --format=nsupdate --ttl=600 " + selector + " a.b; } | nsupdate -k upd.key");
    ASSERT_EQ(0, update.exitStatus) << update.out << update.err;
    ProgramResult checked = runTool(check);
    EXPECT_EQ(0, checked.exitStatus) << checked.err;
    EXPECT_EQ(
        0u, checked.out.find("DKIM record " + selector + "._domainkey.a.b matches the key in " + selector + ".a.b.pem"))
        << checked.out;
    ProgramResult answer = shell("dig +norec +noall +answer -p " + std::to_string(server.port()) + " @127.0.0.1 " +
                                 selector + "._domainkey.a.b TXT");
    EXPECT_EQ(0, answer.exitStatus);
    EXPECT_EQ(0u, answer.out.find(selector + "._domainkey.a.b.\t600\tIN\tTXT\t\"k=rsa; p=")) << answer.out;
}

// A bad command line or key file is one line on standard error, nothing on
// standard output, and status 3; a failed write of the record is status 1.
TEST_F(RecordTest, ErrorsAndTheirStatuses) {
    std::string const selector = makeKey(1024);
    ASSERT_EQ(0, shell("mkfifo fifo.pem && openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem"
                       " && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -aes-128-cbc -pass pass:x"
                       " -out locked.pem 2>/dev/null && echo junk > junk.pem")
                     .exitStatus);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    Case const cases[] = {
        {{"record", "--format=bind", selector, "a.b"},
         "Unknown format \"bind\": zone, value, strings, nsupdate or json"},
        {{"record", "--ttl=60", selector, "a.b"}, "Flag \"--ttl\" needs --format=nsupdate or --format=json"},
        {{"record", "--format=value", "--ttl=60", selector, "a.b"},
         "Flag \"--ttl\" needs --format=nsupdate or --format=json"},
        {{"record", "--format=json", "--ttl=0", selector, "a.b"}, "Invalid TTL \"0\": not from 1 to 2147483647"},
        {{"record", "--format=nsupdate", "--ttl=1h", selector, "a.b"},
         "Invalid TTL \"1h\": trailing characters after value"},
        {{"record", "s 1", "a.b"}, "Invalid selector: Error in \"s 1\": invalid character (' ', 0x20) in domain"},
        {{"record", selector, "b"}, "Invalid domain: Error in \"b\": domain not fully qualified"},
        {{"record", selector}, "Required parameter \"domain\" missing"},
        {{"rec", "--bits=1", selector, "a.b"}, "Unknown flag \"--bits\""},
        {{"record", "--format", selector, "a.b"}, "Value missing for \"--format\""},
        {{"record", "s9", "a.b"}, "Error reading key: Error opening s9.a.b.pem: file not found, status = ENOENT"},
        {{"record", "--key=fifo.pem", selector, "a.b"},
         "Error reading key: Error opening fifo.pem: not a regular file"},
        {{"record", "--key=/dev/zero", selector, "a.b"},
         "Error reading key: Error opening /dev/zero: not a regular file"},
        {{"record", "--key=locked.pem", selector, "a.b"},
         "Error reading key: locked.pem is encrypted: record needs the unencrypted key newdk writes"},
        {{"record", "--key=ec.pem", selector, "a.b"},
         "The key in ec.pem is an EC key: the Tarvello signer takes RSA keys"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.err);
        ProgramResult r = runTool(c.args);
        EXPECT_EQ(c.err + "\n", r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(3, r.exitStatus);
    }
    ProgramResult junk = runTool({"record", "--key=junk.pem", selector, "a.b"});
    EXPECT_EQ(0u, junk.err.find("Error reading key: SSL error: error reading private key")) << junk.err;
    EXPECT_EQ(3, junk.exitStatus);

    ProgramOptions full;
    full.stdoutPath = "/dev/full";
    ProgramResult unwritten = runTool({"record", selector, "a.b"}, full);
    EXPECT_EQ("Error writing to standard output, status = ENOSPC\n", unwritten.err);
    EXPECT_EQ(1, unwritten.exitStatus);
}
