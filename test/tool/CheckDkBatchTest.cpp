// Tests of checkdk --batch's rules, and black-box tests of a batch of hundreds of records at a local named.
#include "tool/CheckDkBatch.h"

#include <string>
#include <sys/socket.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "lang/Exception.h"
#include "net/NamedServer.h"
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

// The selectors of the big batch, by what the zone holds for them.
enum Kind { Match, OtherKey, Missing };

Kind kindOf(int i) { return i % 5 == 1 ? OtherKey : i % 5 == 3 ? Missing : Match; }

// One named serves a zone of 300 selectors of one key; every fifth publishes
// another key, every fifth none. The key files are links to the one key.
class CheckDkBatchTest : public ScratchDirTest {
protected:
    static constexpr int Selectors = 300;

    void SetUp() override {
        ScratchDirTest::SetUp();
        ASSERT_EQ(0, shell(std::string("\"") + TVLOKEYTOOL_PATH +
                           "\" newdk key a.b 1024 >/dev/null && mkdir other && cd other && \"" + TVLOKEYTOOL_PATH +
                           "\" newdk key a.b 1024 >/dev/null")
                         .exitStatus);
        std::string const key = recordKey(readFile(path("key.a.b.dns")));
        std::string const otherKey = recordKey(readFile(path("other/key.a.b.dns")));
        std::string records;
        std::string links;
        for (int i = 0; i < Selectors; ++i) {
            std::string const selector = "s" + std::to_string(i);
            if (kindOf(i) != Missing)
                records += selector +
                           "._domainkey IN TXT \"v=DKIM1; k=rsa; p=" + (kindOf(i) == Match ? key : otherKey) + "\"\n";
            links += "ln -s key.a.b.pem " + selector + ".a.b.pem && ";
        }
        ASSERT_EQ(0, shell(links + "true").exitStatus);
        ASSERT_TRUE(_named.start("a.b", records)) << _named.log();
    }

    std::string server() const { return "--server=127.0.0.1:" + std::to_string(_named.port()); }

    NamedServer _named;
};

// The line that the single check of selector sN gives, as the batch writes it.
std::string expectedLine(int i) {
    std::string const name = "s" + std::to_string(i) + "._domainkey.a.b";
    std::string const pem = "s" + std::to_string(i) + ".a.b.pem";
    switch (kindOf(i)) {
    case Match:
        return "DKIM record " + name + " matches the key in " + pem;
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

// A single check's message tells its status by its first words.
TEST(CheckDkBatchRulesTest, MessageStatus) {
    struct Case {
        char const* message;
        int status;
    } const cases[] = {
        {"Invalid selector: Error in \"-x\": bad label", ExitUsage},
        {"Invalid domain: Error in \"a\": single label", ExitUsage},
        {"Invalid server: Error in \"x\": bad address", ExitUsage},
        {"Error reading key: Error opening s.a.b.pem: file not found, status = ENOENT", ExitUsage},
        {"DNS lookup of s._domainkey.a.b at 127.0.0.1 port 1 failed: connection refused", ExitLookupFailed},
        {"No DKIM record at s._domainkey.a.b: no such name", ExitFailure},
        {"DKIM record s._domainkey.a.b holds another key than s.a.b.pem", ExitFailure},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.status, checkDkMessageStatus(c.message));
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
    int const silent = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_NE(-1, silent);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address));
    socklen_t length = sizeof address;
    ASSERT_EQ(0, getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length));
    std::string const port = std::to_string(ntohs(address.sin_port));
    std::string list;
    std::vector<std::string> expected;
    for (int i = 0; i < 40; ++i) {
        list += "s" + std::to_string(i) + " a.b\n";
        expected.push_back("DNS lookup of s" + std::to_string(i) + "._domainkey.a.b at 127.0.0.1 port " + port +
                           " failed: no answer (timed out)");
    }
    writeFile(path("list"), list);
    ProgramResult const r = runTool({"checkdk", "--batch=list", "--jobs=40", "--server=127.0.0.1:" + port});
    close(silent);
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
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.error);
        ProgramResult const r = runTool(c.args);
        EXPECT_EQ(c.error, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(ExitUsage, r.exitStatus);
    }
}
