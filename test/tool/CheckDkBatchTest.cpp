// Tests of checkdk --batch's rules, and black-box tests of a batch of hundreds of records at a local named.
#include "tool/CheckDkBatch.h"

#include <fstream>
#include <string>
#include <sys/socket.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "lang/Exception.h"
#include "net/NamedServer.h"
#include "net/SilentDnsServer.h"
#include "tool/DkimVerdict.h"
#include "tool/ExitStatus.h"

namespace {

std::string summaryOf(long long match, long long wrong, long long failed, long long bad) {
    BatchSummary summary;
    summary.byStatus[0] = match;
    summary.byStatus[1] = wrong;
    summary.byStatus[2] = failed;
    summary.byStatus[3] = bad;
    summary.results = match + wrong + failed + bad;
    return str(batchSummaryLine(summary));
}

// The quoted strings of a zone file's TXT record for the key `key` (Base64),
// none longer than 255 bytes.
std::string txtStrings(std::string const& key) { return quotedStrings("v=DKIM1; k=rsa; p=" + key, 200); }

// The selectors of the big batch, by what the zone holds for them.
enum Kind { Match, OtherKey, Missing };

Kind kindOf(int i) { return i % 5 == 1 ? OtherKey : i % 5 == 3 ? Missing : Match; }

// One named serves a zone of 300 selectors of one 2048-bit key (a size
// without warnings); every fifth publishes another key, every fifth none.
// The key files are links to the one key; other/key.a.b.pem is the other.
class CheckDkBatchTest : public ScratchDirTest {
protected:
    static constexpr int Selectors = 300;

    void SetUp() override {
        ScratchDirTest::SetUp();
        ASSERT_EQ(0,
                  shell("\"$0\" newdk key a.b 2048 >/dev/null && mkdir other && cd other && \"$0\" newdk key a.b 2048 "
                        ">/dev/null")
                      .exitStatus);
        std::string const key = recordKey(readFile(path("key.a.b.dns")));
        std::string const otherKey = recordKey(readFile(path("other/key.a.b.dns")));
        std::string records;
        std::string links;
        for (int i = 0; i < Selectors; ++i) {
            std::string const selector = "s" + std::to_string(i);
            if (kindOf(i) != Missing)
                records += selector + "._domainkey IN TXT" + txtStrings(kindOf(i) == Match ? key : otherKey) + "\n";
            links += "ln -s key.a.b.pem " + selector + ".a.b.pem && ";
        }
        ASSERT_EQ(0, shell(links + "true").exitStatus);
        ASSERT_TRUE(_named.start("a.b", records)) << _named.log();
    }

    std::string server() const { return "--server=127.0.0.1:" + std::to_string(_named.port()); }

    NamedServer _named;
};

// The line that the single check of selector sN gives, as the batch writes
// it, with the key file `pem` (default sN.a.b.pem).
std::string expectedLine(int i, std::string pem = "") {
    std::string const name = "s" + std::to_string(i) + "._domainkey.a.b";
    if (pem.empty()) pem = "s" + std::to_string(i) + ".a.b.pem";
    switch (kindOf(i)) {
    case Match:
        return "DKIM record " + name + " matches the key in " + pem +
               "; 1 of 1 server agrees; DNSSEC: not checked (one server asked)";
    case OtherKey:
        return "DKIM record " + name + " holds another key than " + pem;
    case Missing:
        return "No DKIM record at " + name + ": no such name";
    }
    return "";
}

} // namespace

// The summary counts each kind of result, in the singular for one.
TEST(CheckDkBatchRulesTest, SummaryLine) {
    EXPECT_EQ("checked 1000 lines: 990 match, 8 missing or wrong, 1 lookup failed, 1 bad line or key file\n",
              summaryOf(990, 8, 1, 1));
    EXPECT_EQ("checked 1 line: 1 match, 0 missing or wrong, 0 lookups failed, 0 bad lines or key files\n",
              summaryOf(1, 0, 0, 0));
    EXPECT_EQ("checked 0 lines: 0 match, 0 missing or wrong, 0 lookups failed, 0 bad lines or key files\n",
              summaryOf(0, 0, 0, 0));
}

// --jobs takes 1 to MaxJobs; anything else is a bad command line.
TEST(CheckDkBatchRulesTest, Jobs) {
    EXPECT_EQ(1, batchJobs("1"));
    EXPECT_EQ(BatchRunner::MaxJobs, batchJobs("128"));
    struct Case {
        char const* text;
        char const* message;
    } const cases[] = {
        {"0", "Invalid --jobs: 0 is not from 1 to 128"},
        {"129", "Invalid --jobs: 129 is not from 1 to 128"},
        {"4294967295", "Invalid --jobs: 4294967295 is not from 1 to 128"},
        {"", "Invalid --jobs: number missing"},
        {"8x", "Invalid --jobs: trailing characters after value"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        try {
            batchJobs(c.text);
            ADD_FAILURE() << "no exception";
        } catch (ExitStatusException const& e) {
            EXPECT_EQ(c.message, std::string(e.what()));
            EXPECT_EQ(ExitUsage, e.exitStatus());
        }
    }
}

// A report as one line: a match with its warnings, the failures joined,
// control characters escaped.
TEST(CheckDkBatchRulesTest, BatchLine) {
    struct Case {
        char const* name;
        int status;
        char const* out;
        std::vector<String> errors;
        char const* line;
    } const cases[] = {
        {"match",
         0,
         "DKIM record n matches the key in k; 1 of 1 server agrees\n",
         {},
         "DKIM record n matches the key in k; 1 of 1 server agrees\n"},
        {"match with a warning",
         0,
         "DKIM record n matches\n",
         {"DKIM record n holds a 1024-bit key"},
         "DKIM record n matches; DKIM record n holds a 1024-bit key\n"},
        {"two failing servers, the record to publish left out",
         1,
         "Record name:  n\nRecord value: k=rsa; p=QUJD\n",
         {"ns1 (192.0.2.1): no record", "ns2 (192.0.2.2): another key"},
         "ns1 (192.0.2.1): no record; ns2 (192.0.2.2): another key\n"},
        {"a bad key file", 3, "", {"Error reading key: k is encrypted"}, "Error reading key: k is encrypted\n"},
        {"control characters from outside", 1, "", {"record \"a\nb\x7F\tc\""}, "record \"a\\x0Ab\\x7F\\x09c\"\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        CheckReport report;
        report.status = c.status;
        report.out = c.out;
        report.errors = c.errors;
        EXPECT_EQ(c.line, str(batchLine(report)));
    }
}

// Hundreds of lines, comments and bad lines among them, give one result
// each in input order, the summary counts them, and the status is the worst.
TEST_F(CheckDkBatchTest, HundredsOfRecordsInInputOrder) {
    std::string list = "# every selector of a.b\n\n";
    std::vector<std::string> expected;
    for (int i = 0; i < Selectors; ++i) {
        list += "s" + std::to_string(i) + " a.b\n";
        expected.push_back(expectedLine(i));
    }
    writeFile(path("list"), list);
    for (char const* jobs : {"--jobs=1", "--jobs=7", "--jobs=128"}) {
        SCOPED_TRACE(jobs);
        ProgramResult const r = runTool({"checkdk", "--batch=list", jobs, server()});
        EXPECT_EQ(expected, splitLines(r.out));
        EXPECT_EQ("checked 300 lines: 180 match, 120 missing or wrong, 0 lookups failed, 0 bad lines or key files\n",
                  r.err);
        EXPECT_EQ(ExitFailure, r.exitStatus);
    }

    // Bad lines and a missing key file, read from standard input, make the
    // status 3 and stand in their places.
    writeFile(path("mixed"), "s0 a.b\nnot-a-line\ns1 a.b\n  # a comment\nnokey a.b\ns2 a..b\n");
    std::string const mixed = path("mixed");
    ProgramOptions options;
    options.stdinPath = mixed.c_str();
    ProgramResult const r = runTool({"checkdk", server(), "--batch=-"}, options);
    EXPECT_EQ(std::vector<std::string>({
                  expectedLine(0),
                  "line 2: expected \"selector domain [keyfile]\", found 1 word",
                  expectedLine(1),
                  "Error reading key: Error opening nokey.a.b.pem: file not found, status = ENOENT",
                  "Invalid domain: Error in \"a..b\": empty label",
              }),
              splitLines(r.out));
    EXPECT_EQ("checked 5 lines: 1 match, 1 missing or wrong, 0 lookups failed, 3 bad lines or key files\n", r.err);
    EXPECT_EQ(ExitUsage, r.exitStatus);
}

// A line's third word is its key file.
TEST_F(CheckDkBatchTest, KeyFileOfTheLine) {
    writeFile(path("list"), "s0 a.b other/key.a.b.pem\ns1 a.b other/key.a.b.pem\ns2 a.b\n");
    ProgramResult const r = runTool({"checkdk", "--batch=list", server()});
    EXPECT_EQ("DKIM record s0._domainkey.a.b holds another key than other/key.a.b.pem\n"
              "DKIM record s1._domainkey.a.b matches the key in other/key.a.b.pem; 1 of 1 server agrees; DNSSEC: not "
              "checked (one server asked)\n" +
                  expectedLine(2) + "\n",
              r.out);
    EXPECT_EQ(ExitFailure, r.exitStatus);
}

// With --json each line is the JSON object of checkdk --json, a bad line
// one of the same form; Python's json module reads each and finds the
// fields of each line in input order.
TEST_F(CheckDkBatchTest, JsonLines) {
    writeFile(path("list"), "s0 a.b\ns1 a.b\nbad\ns3 a.b\n");
    ProgramResult const r = runTool({"checkdk", "--batch=list", "--json", server()});
    EXPECT_EQ(ExitUsage, r.exitStatus);
    EXPECT_EQ("checked 4 lines: 1 match, 2 missing or wrong, 0 lookups failed, 1 bad line or key file\n", r.err);
    writeFile(path("out.json"), r.out);
    ProgramResult const fields = shell("python3 -c 'import json, sys\n"
                                       "for line in open(\"out.json\"):\n"
                                       "    o = json.loads(line)\n"
                                       "    print(o[\"record\"], o[\"key_file\"], o[\"verdict\"], o[\"exit_status\"], "
                                       "(o[\"record_to_publish\"] or {}).get(\"name\"), \"|\".join(o[\"errors\"]))\n'");
    EXPECT_EQ(0, fields.exitStatus) << fields.err;
    EXPECT_EQ("s0._domainkey.a.b s0.a.b.pem match 0 None \n"
              "s1._domainkey.a.b s1.a.b.pem record_wrong 1 s1._domainkey.a.b DKIM record s1._domainkey.a.b holds "
              "another key than s1.a.b.pem\n"
              "None None bad_input 3 None line 3: expected \"selector domain [keyfile]\", found 1 word\n"
              "s3._domainkey.a.b s3.a.b.pem record_wrong 1 s3._domainkey.a.b No DKIM record at s3._domainkey.a.b: no "
              "such name\n",
              fields.out);
}

// Every line matching: status 0, the summary on standard error all the same.
TEST_F(CheckDkBatchTest, AllMatching) {
    writeFile(path("list"), "s0 a.b\ns2 a.b\ns4 a.b\n");
    ProgramResult const r = runTool({"checkdk", "--batch=list", server()});
    EXPECT_EQ(expectedLine(0) + "\n" + expectedLine(2) + "\n" + expectedLine(4) + "\n", r.out);
    EXPECT_EQ("checked 3 lines: 3 match, 0 missing or wrong, 0 lookups failed, 0 bad lines or key files\n", r.err);
    EXPECT_EQ(ExitSuccess, r.exitStatus);
}

// A server that never answers fails every line's lookup, each within the
// single check's deadline, and the lines after it still get their result.
TEST_F(CheckDkBatchTest, SilentServer) {
    UnreadUdpSocket const silent(AF_INET);
    std::string const port = silent.port();
    ASSERT_NE("", port);
    std::string list;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        list += "s" + std::to_string(i) + " a.b\n";
        expected.push_back("DNS lookup of s" + std::to_string(i) + "._domainkey.a.b at 127.0.0.1 port " + port +
                           " failed: no answer (timed out)");
    }
    writeFile(path("list"), list);
    ProgramResult const r = runTool({"checkdk", "--batch=list", "--jobs=40", "--server=127.0.0.1:" + port});
    EXPECT_EQ(expected, splitLines(r.out));
    EXPECT_EQ("checked 40 lines: 0 match, 0 missing or wrong, 40 lookups failed, 0 bad lines or key files\n", r.err);
    EXPECT_EQ(ExitLookupFailed, r.exitStatus);
}

// What is wrong with the command line is status 3 with one error line.
TEST_F(CheckDkBatchTest, CommandLineErrors) {
    writeFile(path("list"), "s0 a.b\n");
    struct Case {
        std::vector<std::string> args;
        char const* error;
    } const cases[] = {
        {{"checkdk", "--batch=nothing-here"}, "Error opening nothing-here: file not found, status = ENOENT\n"},
        {{"checkdk", "--batch=."}, "Error reading ., status = EISDIR\n"},
        {{"checkdk", "--batch=list", "s0", "a.b"},
         "checkdk takes either --batch=FILE or a selector and a domain, not both\n"},
        {{"checkdk", "--batch=list", "--jobs=0"}, "Invalid --jobs: 0 is not from 1 to 128\n"},
        {{"checkdk", "--jobs=2", "s0", "a.b"}, "--jobs is an option of checkdk --batch\n"},
        {{"checkdk", "--batch=list", "--key=s0.a.b.pem"},
         "--key names the key file of one record: in a batch each line names its own\n"},
        {{"checkdk", "--batch=list", "--server=nowhere"},
         "Invalid server: Error parsing IP address \"nowhere\": number missing\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        ProgramResult const r = runTool(c.args);
        EXPECT_EQ(c.error, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(ExitUsage, r.exitStatus);
    }
}
