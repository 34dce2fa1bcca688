// Black-box test of checkdk --batch against the DNS rig: every authoritative server of two zones asked for each line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"
#include "net/DnsRig.h"
#include "net/SilentDnsServer.h"

namespace {

// What the zones hold for a line.
enum Kind { Match, OtherKey, Missing, Silent };

// example.com, signed and served by two servers, publishes 200 selectors:
// every fifth another key, every fifth none. example.org publishes its 8 selectors with
// the right key, but one of its two name servers never answers.
struct Line {
    std::string selector;
    std::string domain;
    Kind kind;
};

std::vector<Line> batchLines() {
    std::vector<Line> lines;
    for (int i = 0; i < 200; ++i) {
        if (i == 100)
            for (int j = 0; j < 8; ++j)
                lines.push_back({"t" + std::to_string(j), "example.org", Silent});
        Kind const kind = i % 5 == 1 ? OtherKey : i % 5 == 3 ? Missing : Match;
        lines.push_back({"s" + std::to_string(i), "example.com", kind});
    }
    return lines;
}

// The strings of a TXT record of `value`, none longer than 255 bytes.
std::string txt(std::string const& value) { return "IN TXT (" + quotedStrings(value) + " )\n"; }

class CheckDkBatchRigTest : public ScratchDirTest {
protected:
    void SetUp() override {
        std::string const skip = DnsRig::enterNamespace();
        if (!skip.empty()) GTEST_SKIP() << skip;
        ScratchDirTest::SetUp();
        ASSERT_EQ(0, shell("\"$0\" newdk key x.example 2048 >/dev/null && mkdir other && cd other && \"$0\" newdk "
                           "key x.example 2048 >/dev/null")
                         .exitStatus);
        _key = recordKey(readFile(path("key.x.example.dns")));
        _otherKey = recordKey(readFile(path("other/key.x.example.dns")));
    }

    std::string _key;
    std::string _otherKey;
};

} // namespace

// Each line's verdict as the JSON line says it, in input order: matches,
// other keys and missing records at both servers of example.com, and a
// lookup failure for the lines of example.org, whose silent server holds
// back only the lines around them; the summary counts them, status 2.
TEST_F(CheckDkBatchRigTest, TwoZonesOneServerSilent) {
    std::vector<Line> const lines = batchLines();
    std::string com;
    std::string org = "@ IN NS ns9\nns9 IN A " + std::string(DnsRig::SpareAddress) + "\n";
    std::string list;
    std::string links;
    for (Line const& line : lines) {
        std::string const key = line.kind == OtherKey ? _otherKey : _key;
        if (line.kind != Missing)
            (line.domain == "example.com" ? com : org) +=
                line.selector + "._domainkey " + txt("v=DKIM1; k=rsa; p=" + key);
        list += line.selector + " " + line.domain + "\n";
        links += "ln -s key.x.example.pem " + line.selector + "." + line.domain + ".pem && ";
    }
    ASSERT_EQ(0, shell(links + "true").exitStatus);
    writeFile(path("list"), list);
    SilentDnsServer silent(DnsRig::SpareAddress, 53);
    ASSERT_TRUE(silent.ok());
    DnsRig rig;
    DnsRig::Zone comZone("example.com", com);
    comZone.servers = {0, 1};
    comZone.sign = true;
    DnsRig::Zone orgZone("example.org", org);
    ASSERT_TRUE(rig.start({comZone, orgZone})) << rig.log();

    std::vector<std::string> const options = {"--resolver=" + std::string(DnsRig::ResolverAddress),
                                              "--trust-anchor=" + rig.trustAnchorFile()};
    std::vector<std::string> args = {"checkdk", "--batch=list", "--json"};
    args.insert(args.end(), options.begin(), options.end());
    ProgramResult const json = runTool(args);
    EXPECT_EQ("checked 208 lines: 120 match, 80 missing or wrong, 8 lookups failed, 0 bad lines or key files\n",
              json.err);
    EXPECT_EQ(2, json.exitStatus);
    writeFile(path("out.json"), json.out);
    ProgramResult const verdicts = shell("python3 -c 'import json\n"
                                         "for line in open(\"out.json\"):\n"
                                         "    o = json.loads(line)\n"
                                         "    print(o[\"record\"], o[\"verdict\"], o[\"exit_status\"])\n'");
    ASSERT_EQ(0, verdicts.exitStatus) << verdicts.err;
    std::string expected;
    char const* const words[] = {"match 0", "record_wrong 1", "record_wrong 1", "lookup_failed 2"};
    for (Line const& line : lines)
        expected += line.selector + "._domainkey." + line.domain + " " + words[line.kind] + "\n";
    EXPECT_EQ(expected, verdicts.out);

    // The same in sentences: the success line of each match, and for the
    // silent server its own words.
    args = {"checkdk", "--batch=list"};
    args.insert(args.end(), options.begin(), options.end());
    ProgramResult const sentences = runTool(args);
    std::vector<std::string> const out = splitLines(sentences.out);
    ASSERT_EQ(lines.size(), out.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(out[i]);
        std::string const name = lines[i].selector + "._domainkey." + lines[i].domain;
        if (lines[i].kind == Match) {
            EXPECT_EQ("DKIM record " + name + " matches the key in " + lines[i].selector + "." + lines[i].domain +
                          ".pem; 2 of 2 servers agree; DNSSEC: secure",
                      out[i]);
        } else if (lines[i].kind == Silent) {
            EXPECT_NE(std::string::npos, out[i].find("ns9.example.org (" + std::string(DnsRig::SpareAddress) +
                                                     "): no answer (timed out)"));
        }
    }
    EXPECT_EQ(json.err, sentences.err);
    EXPECT_EQ(2, sentences.exitStatus);
}
