// Tests of the TLSA record forms, and black-box tests of tlsa: the digest against openssl, the forms
// read back by BIND and Python, and the failures with their exit statuses.
#include "tool/Tlsa.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "tool/ExitStatus.h"
#include "tool/TlsaPublishing.h"

namespace {

class TlsaTest : public ScratchDirTest {
protected:
    // newcert's output with a key of `bits` bits in cert.pem.
    void makeCertificate(int bits) {
        ProgramResult r = runTool({"newcert", "--bits=" + std::to_string(bits), "--subject=/CN=mail.example.com"});
        ASSERT_EQ(0, r.exitStatus) << r.err;
        writeFile(path("cert.pem"), r.out);
    }

    // tlsa with `args` and cert.pem on standard input.
    ProgramResult tlsaFromStdin(std::vector<std::string> args) {
        args.insert(args.begin(), "tlsa");
        ProgramOptions options;
        std::string const input = path("cert.pem");
        options.stdinPath = input.c_str();
        return runTool(args, options);
    }

    // The SHA-256 of cert.pem's key as the openssl pipeline prints it.
    std::string opensslDigest() {
        ProgramResult r =
            shell("openssl x509 -in cert.pem -pubkey -noout | openssl pkey -pubin -outform DER | sha256sum");
        EXPECT_EQ(0, r.exitStatus) << r.err;
        return r.out.substr(0, r.out.find(' '));
    }
};

TEST(TlsaPublishingTest, Forms) {
    std::string const hex(64, 'a');
    TlsaRecord const record = TlsaRecord::fromRdata(StringDsc("\x03\x01\x01"
                                                              "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa"
                                                              "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa"
                                                              "\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa\xaa",
                                                              35));
    std::string const owner = "_25._tcp.mail.example.com.";
    struct Case {
        TlsaFormat format;
        std::string text;
    };
    Case const cases[] = {
        {TlsaFormat::Zone, owner + " IN TLSA 3 1 1 " + hex + "\n"},
        {TlsaFormat::Value, "3 1 1 " + hex + "\n"},
        {TlsaFormat::Nsupdate, "update add " + owner + " 3600 IN TLSA 3 1 1 " + hex + "\nsend\n"},
        {TlsaFormat::Json, "{\"name\":\"" + owner +
                               "\",\"type\":\"TLSA\",\"usage\":3,\"selector\":1,\"matching_type\":1,\"data\":\"" + hex +
                               "\",\"value\":\"3 1 1 " + hex + "\"}\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.text, str(publishTlsa(c.format, owner.c_str(), record)));
    }
}

TEST(TlsaPublishingTest, ParseFormat) {
    EXPECT_EQ(TlsaFormat::Zone, parseTlsaFormat("zone"));
    EXPECT_EQ(TlsaFormat::Value, parseTlsaFormat("VALUE"));
    EXPECT_EQ(TlsaFormat::Nsupdate, parseTlsaFormat("nsupdate"));
    EXPECT_EQ(TlsaFormat::Json, parseTlsaFormat("Json"));
    EXPECT_THROW_MSG(parseTlsaFormat("zon"), ExitStatusException,
                     "Unknown format \"zon\": zone, value, nsupdate or json");
    EXPECT_THROW_MSG(parseTlsaFormat(""), ExitStatusException, "Unknown format \"\": zone, value, nsupdate or json");
}

TEST(TlsaOwnerTest, PortAndHost) {
    int port = 0;
    EXPECT_EQ("_25._tcp.mail.example.com.", str(tlsaOwner(nullptr, "mail.example.com", port)));
    EXPECT_EQ(25, port);
    StringDsc const submission("587");
    EXPECT_EQ("_587._tcp.mail.example.com.", str(tlsaOwner(&submission, "mail.example.com.", port)));
    EXPECT_EQ(587, port);
    EXPECT_THROW_MSG(tlsaOwner(nullptr, "mail", port), ExitStatusException,
                     "Invalid host: Error in \"mail\": domain not fully qualified");
}

// The hex of the record is what the openssl pipeline prints for the key,
// for every key size newcert makes, read from standard input or a file; a
// private key in the input never reaches the output.
TEST_F(TlsaTest, DigestMatchesOpensslPipeline) {
    for (int bits : {1024, 2048, 4096}) {
        SCOPED_TRACE(bits);
        makeCertificate(bits);
        std::string const digest = opensslDigest();
        ASSERT_EQ(64u, digest.size());
        ProgramResult const fromStdin = tlsaFromStdin({"--format=value", "mail.example.com"});
        EXPECT_EQ("3 1 1 " + digest + "\n", fromStdin.out);
        EXPECT_EQ("", fromStdin.err);
        EXPECT_EQ(0, fromStdin.exitStatus);
        ProgramResult const fromFile = runTool({"tlsa", "--cert=cert.pem", "mail.example.com"});
        EXPECT_EQ("_25._tcp.mail.example.com. IN TLSA 3 1 1 " + digest + "\n", fromFile.out);
        EXPECT_EQ(0, fromFile.exitStatus);
    }
}

// The zone line loads into a zone as the record it means.
TEST_F(TlsaTest, ZoneLineLoadsInBind) {
    makeCertificate(1024);
    std::string const digest = opensslDigest();
    ProgramResult const zone = tlsaFromStdin({"--port=465", "mail.example.com."});
    ASSERT_EQ(0, zone.exitStatus) << zone.err;
    writeFile(path("example.com.zone"),
              "$TTL 300\n@ IN SOA ns hostmaster 1 3600 600 86400 60\n@ IN NS ns\nns IN A 192.0.2.1\n" + zone.out);
    ProgramResult const loaded = shell("named-checkzone -D -q -o - example.com example.com.zone");
    ASSERT_EQ(0, loaded.exitStatus) << loaded.out << loaded.err;
    // BIND prints the data in upper case, split into groups.
    std::string record;
    for (std::string const& line : splitLines(loaded.out))
        if (line.find("TLSA") != std::string::npos) record += line;
    record.erase(std::remove_if(record.begin(), record.end(), [](char c) { return c == ' ' || c == '\t'; }),
                 record.end());
    std::string upper = digest;
    for (char& c : upper)
        c = static_cast<char>(toupper(c));
    EXPECT_EQ("_465._tcp.mail.example.com.300INTLSA311" + upper, record) << loaded.out;
}

// The JSON form, read back field by field by Python's json module.
TEST_F(TlsaTest, JsonReadsBack) {
    makeCertificate(1024);
    std::string const digest = opensslDigest();
    ProgramResult const json = tlsaFromStdin({"--format=json", "--port=587", "mail.example.com"});
    ASSERT_EQ(0, json.exitStatus) << json.err;
    writeFile(path("record.json"), json.out);
    ProgramResult const fields = shell("/usr/bin/python3 -c 'import json; r = json.load(open(\"record.json\")); "
                                       "print(r[\"name\"], r[\"type\"], r[\"usage\"], r[\"selector\"], "
                                       "r[\"matching_type\"], r[\"data\"], r[\"value\"], len(r))'");
    EXPECT_EQ("_587._tcp.mail.example.com. TLSA 3 1 1 " + digest + " 3 1 1 " + digest + " 7\n", fields.out)
        << fields.err;
}

// Each failure is one line on standard error, nothing on standard output,
// and the status of a bad command line or certificate file.
TEST_F(TlsaTest, Failures) {
    makeCertificate(1024);
    std::string const key = readFile(path("cert.pem")).substr(readFile(path("cert.pem")).find("-----BEGIN PRIVATE"));
    writeFile(path("key.pem"), key);
    mkfifo(path("fifo").c_str(), 0600);
    struct Case {
        std::vector<std::string> args;
        std::string line;
        int status;
    };
    Case const cases[] = {
        {{"tlsa", "--format=txt", "mail.example.com"}, "Unknown format \"txt\": zone, value, nsupdate or json", 3},
        {{"tlsa", "--port=0", "mail.example.com"}, "Error in port \"0\": not between 1 and 65535", 3},
        {{"tlsa", "--port=x", "mail.example.com"}, "Error in port \"x\": number missing", 3},
        {{"tlsa", "mail"}, "Invalid host: Error in \"mail\": domain not fully qualified", 3},
        {{"tlsa", "[192.0.2.1]"}, "Invalid host: Error in \"[192.0.2.1]\": an address is not a host name", 3},
        {{"tlsa", "--cert=key.pem", "mail.example.com"},
         "Error reading certificate: no \"-----BEGIN CERTIFICATE-----\" line",
         3},
        {{"tlsa", "--cert=missing.pem", "mail.example.com"},
         "Error reading certificate: Error opening missing.pem: file not found, status = ENOENT",
         3},
        {{"tlsa", "--cert=fifo", "mail.example.com"}, "Error reading certificate: fifo is not a regular file", 3},
        {{"tlsa", "mail.example.com"}, "Error reading certificate: no \"-----BEGIN CERTIFICATE-----\" line", 3},
        {{"tlsa", "--nope", "mail.example.com"}, "Unknown flag \"--nope\"", 3},
        {{"tlsa"}, "Required parameter \"host\" missing", 3},
        {{"tls", "a.b", "c"}, "Extraneous parameter \"c\" specified", 3},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        ProgramResult const r = runTool(c.args);
        EXPECT_EQ(c.line + "\n", r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(c.status, r.exitStatus);
    }
}

#ifdef TVLO_SWAPSHIM_PATH
// The private key read with the certificate from standard input is in no
// block the run gives back to the C library.
TEST_F(TlsaTest, KeyTextIsWipedFromFreedMemory) {
    makeCertificate(1024);
    ProgramOptions options;
    options.environment = {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, "TVLO_FREED_DUMP=" + path("freed")};
    std::string const input = path("cert.pem");
    options.stdinPath = input.c_str();
    ProgramResult r = runTool({"tlsa", "mail.example.com"}, options);
    ASSERT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("", keyTextIn(readFile(path("freed")), readFile(path("cert.pem"))));
}
#endif

} // namespace
