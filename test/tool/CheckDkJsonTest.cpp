// Tests of checkdk's JSON report: every member in its place, for a match and
// for failures, and text that is not UTF-8.
#include "tool/CheckDkJson.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"

namespace {

using Json = nlohmann::ordered_json;

// Port, passedOn and chain keep their defaults here, so a test that needs others sets them on the
// result; the JSON expected of a match shows the default port as 53.
ServerResult server(char const* name, char const* address, int status, char const* problem) {
    ServerResult result;
    result.nsName = name;
    result.address = address;
    result.status = status;
    result.problem = problem;
    return result;
}

} // namespace

// A match and a failure with every kind of member; the object is one line
// with the members in their documented order.
TEST(CheckDkJsonTest, Members) {
    CheckReport match;
    match.name = "s1._domainkey.a.b";
    match.keyPath = "s1.a.b.pem";
    match.servers.push_back(server("ns1.a.b", "192.0.2.1", 0, ""));
    ServerResult alias = server("ns2.a.b", "2001:db8::2", 0, "");
    // With status 0, passedOn turns the server's result from "agrees" into "alias", and the
    // chain's names become its "aliases".
    alias.passedOn = true;
    alias.chain.push_back(String("s1.c.d"));
    match.servers.push_back(alias);
    match.dnssec.state = DnssecResolver::Secure;
    match.warnings.push_back(String("w"));
    // The same text stands in both lists, and the report is expected to give it once: under
    // "warnings", with "errors" empty.
    match.errors.push_back(String("w"));
    std::string const line = str(checkReportJson(match));
    // The first newline must be the last byte, so the object has no line break inside: in a text
    // of 10 bytes it is found at index 9.
    EXPECT_EQ(line.size() - 1, line.find('\n')) << line;
    ASSERT_EQ('\n', line.back());
    // An ordered_json compares its members in sequence, so a member out of place fails here too;
    // white space in the literal is lost in parsing.
    EXPECT_EQ(Json::parse(R"({"record":"s1._domainkey.a.b","key_file":"s1.a.b.pem","verdict":"match","exit_status":0,
        "servers":[{"name":"ns1.a.b","address":"192.0.2.1","port":53,"result":"agrees","message":null,"aliases":[]},
                   {"name":"ns2.a.b","address":"2001:db8::2","port":53,"result":"alias","message":null,
                    "aliases":["s1.c.d"]}],
        "dnssec":{"status":"secure","reason":null},"warnings":["w"],"errors":[],"record_to_publish":null})"),
              Json::parse(line));

    CheckReport failed;
    // The report's own status gives "verdict" and "exit_status"; each server's status gives only
    // that server's "result", here 1 and 2 side by side.
    failed.status = 2;
    failed.name = "s1._domainkey.a.b";
    failed.keyPath = "k.pem";
    failed.servers.push_back(server("ns1.a.b", "192.0.2.1", 1, "DKIM record s1._domainkey.a.b holds another key"));
    // An empty server name is written as null, not as "".
    failed.servers.push_back(server("", "192.0.2.2", 2, "query refused"));
    failed.servers.back().port = 5353;
    failed.dnssec.state = DnssecResolver::Bogus;
    failed.dnssec.reason = "signature expired";
    failed.errors = {String("a"), String("b")};
    // A value here makes "record_to_publish" an object named after the record; the match above
    // sets none and gets null.
    failed.publishValue = "k=rsa; p=QUJD";
    Json const parsed = Json::parse(str(checkReportJson(failed)));
    EXPECT_EQ("lookup_failed", parsed["verdict"]);
    EXPECT_EQ(2, parsed["exit_status"]);
    EXPECT_EQ("record_wrong", parsed["servers"][0]["result"]);
    EXPECT_EQ("DKIM record s1._domainkey.a.b holds another key", parsed["servers"][0]["message"]);
    EXPECT_TRUE(parsed["servers"][1]["name"].is_null());
    EXPECT_EQ(5353, parsed["servers"][1]["port"]);
    EXPECT_EQ("lookup_failed", parsed["servers"][1]["result"]);
    EXPECT_EQ(Json::parse(R"({"status":"bogus","reason":"signature expired"})"), parsed["dnssec"]);
    EXPECT_EQ(Json::parse(R"(["a","b"])"), parsed["errors"]);
    EXPECT_EQ(Json::parse(R"({"name":"s1._domainkey.a.b","value":"k=rsa; p=QUJD"})"), parsed["record_to_publish"]);
}

// Quotes, control bytes and bytes that are not UTF-8 (a record's text) keep
// the object valid JSON.
TEST(CheckDkJsonTest, Escapes) {
    CheckReport report;
    report.status = 1;
    report.name = "n";
    // The space after \xff ends the escape: the "e" of "end" is a hex digit and would be read into
    // it.
    report.errors.push_back(String("a \"q\" \\ \x01 \xff end"));
    std::string const line = str(checkReportJson(report));
    Json const parsed = Json::parse(line);
    // The lone byte 0xff comes back as U+FFFD, which is EF BF BD in UTF-8; the other characters
    // return unchanged.
    EXPECT_EQ("a \"q\" \\ \x01 \xef\xbf\xbd end", parsed["errors"][0].get<std::string>());
    // Parsing undoes the escape, so the raw line is searched for its six characters.
    EXPECT_NE(std::string::npos, line.find("\\u0001")) << line;
}
