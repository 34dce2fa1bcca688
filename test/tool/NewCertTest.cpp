// Tests of newcert's default subject, and black-box tests of newcert: the
// certificate, its key, subjects and the default.
#include "tool/NewCert.h"

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "ToolTestSupport.h"
#include "net/NamedServer.h"

namespace {

class NewCertTest : public ScratchDirTest {
protected:
    // Runs newcert with `args` and keeps its output in out.pem.
    ProgramResult newcert(std::vector<std::string> args) {
        args.insert(args.begin(), "newcert");
        ProgramResult r = runTool(args);
        writeFile(path("out.pem"), r.out);
        return r;
    }

    // What `openssl x509` prints with `options` about out.pem.
    std::string x509(std::string const& options) {
        ProgramResult r = shell("openssl x509 -in out.pem -noout " + options);
        EXPECT_EQ(0, r.exitStatus) << r.err;
        return r.out;
    }

    // Runs newcert without a subject as the host "mail", with `setUp` run
    // first inside a mount namespace of its own; empty when not root.
    ProgramResult defaultSubject(std::string const& setUp) {
        std::string const script = "hostname mail && " + setUp + " && exec \"$0\" newcert";
        ProgramResult r =
            runProgram("/usr/bin/unshare", {"--uts", "--mount", "/bin/sh", "-c", script, TVLOKEYTOOL_PATH});
        writeFile(path("out.pem"), r.out);
        return r;
    }
};

// Seconds since the epoch of an openssl date such as "Dec 20 05:55:00 2026 GMT".
time_t opensslTime(std::string const& text) {
    struct tm tm = {};
    char const* end = strptime(text.c_str(), "%b %d %H:%M:%S %Y GMT", &tm);
    EXPECT_NE(nullptr, end) << text;
    return timegm(&tm);
}

std::string afterEquals(std::string const& line) {
    std::string value = line.substr(line.find('=') + 1);
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
}

} // namespace

// The defaults: version 1, serial 1, SHA-256 with RSA, a 1024-bit key valid
// for exactly 10000 days, subject equal to issuer, self-signed, and the key
// printed after it is the certificate's own.
TEST_F(NewCertTest, SelfSignedCertificateAndKey) {
    time_t const before = time(nullptr);
    ProgramResult r = newcert({"--subject=/CN=mail.a.b"});
    time_t const after = time(nullptr);
    ASSERT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ(0u, r.out.find("-----BEGIN CERTIFICATE-----\n"));
    std::string::size_type const keyStart = r.out.find("-----END CERTIFICATE-----\n-----BEGIN PRIVATE KEY-----\n");
    EXPECT_NE(std::string::npos, keyStart);
    std::string const tail = "-----END PRIVATE KEY-----\n";
    ASSERT_GT(r.out.size(), tail.size());
    EXPECT_EQ(tail, r.out.substr(r.out.size() - tail.size()));

    std::string const text = x509("-text");
    EXPECT_NE(std::string::npos, text.find("Version: 1 (0x0)")) << text;
    EXPECT_NE(std::string::npos, text.find("Serial Number: 1 (0x1)")) << text;
    EXPECT_NE(std::string::npos, text.find("Signature Algorithm: sha256WithRSAEncryption")) << text;
    EXPECT_NE(std::string::npos, text.find("Public-Key: (1024 bit)")) << text;
    EXPECT_EQ("subject=CN = mail.a.b\n", x509("-subject"));
    EXPECT_EQ("issuer=CN = mail.a.b\n", x509("-issuer"));

    time_t const notBefore = opensslTime(afterEquals(x509("-startdate")));
    time_t const notAfter = opensslTime(afterEquals(x509("-enddate")));
    EXPECT_LE(before - 1, notBefore);
    EXPECT_GE(after + 1, notBefore);
    EXPECT_EQ(10000LL * 86400, static_cast<long long>(notAfter - notBefore));

    ProgramResult verify = shell("openssl verify -check_ss_sig -CAfile out.pem out.pem");
    EXPECT_EQ("out.pem: OK\n", verify.out) << verify.err;

    ProgramResult certKey = shell("openssl x509 -in out.pem -noout -pubkey");
    ProgramResult ownKey = shell("openssl pkey -in out.pem -pubout");
    ASSERT_EQ(0, ownKey.exitStatus) << ownKey.err;
    EXPECT_EQ(certKey.out, ownKey.out);
}

// Subject texts as typed after --subject (or an abbreviation of it), and the
// names openssl reads back, or the error line.
TEST_F(NewCertTest, Subjects) {
    struct Case {
        std::string arg;
        std::string subject; // empty: the command fails with `err`
        std::string err;
    };
    std::string const syntax = "Syntax error in certificate subject \"";
    Case const cases[] = {
        {"--subject=/C=DE/O=Org/CN=host", "subject=C = DE, O = Org, CN = host\n", ""},
        {"--sub=/CN=a/cn=b", "subject=CN = b\n", ""},
        {"--subject=/CN=a\\/b", "subject=CN = a/b\n", ""},
        {"--subject=/CN=x/", "subject=CN = x\n", ""},
        {"--subject=/O=M\xC3\xBCller/CN=x", "subject=O = M\xC3\xBCller, CN = x\n", ""},
        {"--subject=/CN=a=b", "", syntax + "/CN=a=b\": '/' missing\n"},
        {"--subject=CN=x", "", syntax + "CN=x\": '/' missing\n"},
        {"--subject=/CN", "", syntax + "/CN\": '=' missing\n"},
        {"--subject=//CN=x", "", syntax + "//CN=x\": '=' missing\n"},
        {"--subject=/", "", syntax + "/\": empty subject\n"},
        {"--subject=/XX=1", "", syntax + "/XX=1\": unknown type \"XX\"\n"},
        {"--subject=/CN=x\\", "", "dangling backslash\n"},
        {"--subject=", "", "Certificate subject not set\n"},
        {"--subject=/C=Germany", "", "SSL error: Error generating certificate. Unable to add subject/issuer\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.arg);
        ProgramResult r = newcert({c.arg});
        if (c.subject.empty()) {
            EXPECT_FAILED_WITH(r, c.err);
        } else {
            EXPECT_EQ("", r.err);
            EXPECT_EQ(0, r.exitStatus);
            EXPECT_EQ(c.subject, x509("-subject -nameopt utf8,sep_comma_plus_space,space_eq"));
        }
    }
}

// Without --subject the certificate names the host, qualified by the
// resolver's search domain, or localhost when the resolver file is missing
// or cannot be parsed. Needs root for a host name and mounts of its own.
TEST_F(NewCertTest, DefaultSubjectNamesTheHost) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for unshare --uts --mount";
    ProgramResult probe = runProgram("/usr/bin/unshare", {"--uts", "--mount", "/bin/true"});
    if (probe.exitStatus != 0) GTEST_SKIP() << "unshare --uts --mount is not permitted here: " << probe.err;
    writeFile(path("search"), "search a.b\n");
    writeFile(path("bad"), "nameserver not-an-address\n");
    struct Case {
        std::string setUp;
        char const* subject;
    };
    Case const cases[] = {
        {"mount --bind " + path("search") + " /etc/resolv.conf", "subject=CN = mail.a.b\n"},
        {"mount --bind " + path("bad") + " /etc/resolv.conf", "subject=CN = localhost\n"},
        {"mount -t tmpfs none /etc", "subject=CN = localhost\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.setUp);
        ProgramResult r = defaultSubject(c.setUp);
        ASSERT_EQ(0, r.exitStatus) << r.err;
        EXPECT_EQ(c.subject, x509("-subject"));
        EXPECT_EQ(std::string(c.subject).replace(0, 7, "issuer"), x509("-issuer"));
    }
}

namespace {

// `openssl s_server` with the certificate and key of out.pem on a free
// loopback port, at the library's default security level. up() is false
// when it refused to start; its output is then in `output`.
class TlsServer {
public:
    explicit TlsServer(std::string const& pem) {
        _port = NamedServer::freePort();
        int out[2];
        if (_port == 0 || pipe2(out, O_CLOEXEC) != 0) return;
        std::string const port = std::to_string(_port);
        _pid = fork();
        if (_pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            if (in < 0 || dup2(in, 0) < 0 || dup2(out[1], 1) < 0 || dup2(out[1], 2) < 0) _exit(126);
            execl("/usr/bin/openssl", "openssl", "s_server", "-accept", port.c_str(), "-cert", pem.c_str(), "-key",
                  pem.c_str(), "-naccept", "1", "-www", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        // s_server says ACCEPT once it listens, or ends with its error.
        char buffer[4096];
        ssize_t n;
        while (output.find("ACCEPT\n") == std::string::npos && (n = read(out[0], buffer, sizeof buffer)) > 0)
            output.append(buffer, static_cast<size_t>(n));
        _up = output.find("ACCEPT\n") != std::string::npos;
        _log = out[0];
    }
    ~TlsServer() {
        if (_pid > 0) {
            kill(_pid, SIGTERM);
            waitpid(_pid, nullptr, 0);
        }
        if (_log >= 0) close(_log);
    }
    bool up() const { return _up; }
    int port() const { return _port; }

    std::string output;

private:
    int _port = 0;
    pid_t _pid = -1;
    int _log = -1;
    bool _up = false;
};

} // namespace

// --bits=2048 makes a certificate that OpenSSL 3 servers and verifying
// clients accept at their default security level; the 1024-bit one of the
// default is refused by the server, so the check can fail.
TEST_F(NewCertTest, KeySizeForTlsServers) {
    ASSERT_EQ(0, newcert({"--subject=/CN=localhost", "--bits=2048"}).exitStatus);
    EXPECT_NE(std::string::npos, x509("-text").find("Public-Key: (2048 bit)"));
    {
        TlsServer server(path("out.pem"));
        ASSERT_TRUE(server.up()) << server.output;
        ProgramResult client = shell("openssl s_client -connect 127.0.0.1:" + std::to_string(server.port()) +
                                     " -verify_return_error -CAfile out.pem -servername localhost </dev/null 2>&1");
        EXPECT_EQ(0, client.exitStatus) << client.out;
        EXPECT_NE(std::string::npos, client.out.find("Verify return code: 0 (ok)")) << client.out;
        EXPECT_NE(std::string::npos, client.out.find("New, TLSv1.3, Cipher is ")) << client.out;
    }

    ASSERT_EQ(0, newcert({"--subject=/CN=localhost"}).exitStatus);
    EXPECT_NE(std::string::npos, x509("-text").find("Public-Key: (1024 bit)"));
    TlsServer refused(path("out.pem"));
    EXPECT_FALSE(refused.up());
    EXPECT_NE(std::string::npos, refused.output.find("ee key too small")) << refused.output;
}

// Bit counts the scanner refuses, and one the library refuses.
TEST_F(NewCertTest, BadKeySizes) {
    struct Case {
        char const* arg;
        char const* err;
    };
    Case const cases[] = {
        {"--bits=", "number missing\n"},
        {"--bits=-1", "unsigned number expected\n"},
        {"--bits=2048x", "trailing characters after value\n"},
        {"--bits=99999999999", "number too large\n"},
        {"--bits=2147483648", "2147483648 bits are more than the largest key size, 2147483647\n"},
        {"--bits", "Value missing for \"--bits\"\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.arg);
        EXPECT_FAILED_WITH(newcert({"--subject=/CN=x", c.arg}), c.err);
    }
    ProgramResult small = newcert({"--b=100", "--subject=/CN=x"});
    EXPECT_EQ(0u, small.err.find("SSL error: error generating private key: ")) << small.err;
    EXPECT_EQ("", small.out);
    EXPECT_EQ(1, small.exitStatus);
}

// Written to a regular file, the key loses the access of others before it is
// written there; the owner's and the group's bits stay.
TEST_F(NewCertTest, OutputFileLosesOthersAccess) {
    struct Case {
        mode_t before;
        int after;
    };
    Case const cases[] = {{0644, 0640}, {0664, 0660}, {0606, 0600}, {0600, 0600}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.before);
        std::string const file = path("mail.pem");
        writeFile(file, "");
        ASSERT_EQ(0, chmod(file.c_str(), c.before));
        ProgramOptions options;
        options.stdoutPath = file.c_str();
        ProgramResult r = runTool({"newcert", "--subject=/CN=x"}, options);
        ASSERT_EQ(0, r.exitStatus) << r.err;
        EXPECT_EQ(c.after, permissionBits(file));
        EXPECT_NE(std::string::npos, readFile(file).find("-----BEGIN PRIVATE KEY-----\n"));
    }
}

// Text in the resolver file never adds or changes subject fields, nor fails
// the command: a name that is no domain name, or too long for a common name,
// gives localhost; a bare host name stays bare; a resolver "file" that is no
// regular file (a FIFO would block) is not read. Needs root for a host name
// and mounts of its own.
TEST_F(NewCertTest, ResolverTextCannotChangeTheSubject) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root for unshare --uts --mount";
    ProgramResult probe = runProgram("/usr/bin/unshare", {"--uts", "--mount", "/bin/true"});
    if (probe.exitStatus != 0) GTEST_SKIP() << "unshare --uts --mount is not permitted here: " << probe.err;
    struct Case {
        std::string resolver;
        char const* subject;
    };
    Case const cases[] = {
        {"search evil.example/O=Injected\n", "subject=CN = localhost\n"},
        {"domain ex.com/CN=www.bank.com\n", "subject=CN = localhost\n"},
        {"search a.b\\\n", "subject=CN = localhost\n"},
        {"search a\x1b.b\n", "subject=CN = localhost\n"},
        {"search " + std::string(30, 'a') + "." + std::string(30, 'b') + "\n", "subject=CN = localhost\n"},
        {"search " + std::string(29, 'a') + "." + std::string(29, 'b') + "\n",
         "subject=CN = mail.aaaaaaaaaaaaaaaaaaaaaaaaaaaaa.bbbbbbbbbbbbbbbbbbbbbbbbbbbbb\n"},
        {"options ndots:1\n", "subject=CN = mail\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.resolver);
        writeFile(path("resolv"), c.resolver);
        ProgramResult r = defaultSubject("mount --bind " + path("resolv") + " /etc/resolv.conf");
        ASSERT_EQ(0, r.exitStatus) << r.err;
        EXPECT_EQ(c.subject, x509("-subject"));
        EXPECT_EQ(std::string(c.subject).replace(0, 7, "issuer"), x509("-issuer"));
    }

    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
    std::string const script =
        "hostname mail && mount --bind " + path("fifo") + " /etc/resolv.conf && exec timeout 60 \"$0\" newcert";
    ProgramResult r = runProgram("/usr/bin/unshare", {"--uts", "--mount", "/bin/sh", "-c", script, TVLOKEYTOOL_PATH});
    writeFile(path("out.pem"), r.out);
    ASSERT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("subject=CN = localhost\n", x509("-subject"));
}

// A reader that has gone is a write error: one line and status 1, not death
// by SIGPIPE.
TEST_F(NewCertTest, BrokenPipeIsAnError) {
    ProgramResult r = runToolIntoClosedPipe({"newcert", "--subject=/CN=x"});
    EXPECT_EQ(0, r.termSignal);
    EXPECT_EQ("Error writing to standard output, status = EPIPE\n", r.err);
    EXPECT_EQ(1, r.exitStatus);
}

// A write to a regular file that fails part-way (the file-size limit) cuts
// the file back to the size it had, so no part of the key stays there; what
// was in it before stays.
TEST_F(NewCertTest, FailedWriteToAFileLeavesNoPartOfTheKey) {
    struct Case {
        char const* redirection;
        char const* before;
    };
    Case const cases[] = {{">", ""}, {">>", "old\n"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.redirection);
        writeFile(path("out.pem"), c.before);
        ProgramOptions options;
        options.cwd = _dir;
        ProgramResult r = runProgram(
            "/bin/sh",
            {"-c",
             std::string("exec prlimit --fsize=1000 \"$0\" newcert --subject=/CN=x ") + c.redirection + " out.pem",
             TVLOKEYTOOL_PATH},
            options);
        EXPECT_EQ("Error writing to standard output, status = EFBIG\n", r.err);
        EXPECT_EQ(1, r.exitStatus);
        EXPECT_EQ(c.before, readFile(path("out.pem")));
    }
}

#ifdef TVLO_SWAPSHIM_PATH
// No block the run gives back to the C library holds the key's PEM text.
TEST_F(NewCertTest, KeyTextIsWipedFromFreedMemory) {
    ProgramOptions options;
    options.environment = {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, "TVLO_FREED_DUMP=" + path("freed")};
    ProgramResult r = runTool({"newcert", "--subject=/CN=x"}, options);
    ASSERT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ("", keyTextIn(readFile(path("freed")), r.out));
}

// Standard output's buffer holds no key text when the process ends, also
// when the output went to a file (where the C library's buffer would keep
// the last block of the key).
TEST_F(NewCertTest, StdoutBufferIsWipedAtExit) {
    writeFile(path("out.pem"), "");
    std::string const out = path("out.pem");
    ProgramOptions options;
    options.stdoutPath = out.c_str();
    options.environment = {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, "TVLO_STDOUT_DUMP=" + path("dump")};
    ProgramResult r = runTool({"newcert", "--subject=/CN=x"}, options);
    ASSERT_EQ(0, r.exitStatus) << r.err;
    std::string const written = readFile(out);
    ASSERT_NE(std::string::npos, written.find("-----BEGIN PRIVATE KEY-----\n"));
    ASSERT_EQ(0, access(path("dump").c_str(), F_OK)) << "the shim made no dump";
    EXPECT_EQ("", keyTextIn(readFile(path("dump")), written));
}
#endif

// The host's name stands as the common name when it is a domain name of at
// most 64 bytes; anything else, and every special character of the subject
// syntax with it, gives localhost.
TEST(NewCertRulesTest, SubjectOfHost) {
    std::string const longest = std::string(60, 'a') + ".b.c";
    struct Case {
        std::string host;
        char const* subject;
    };
    Case const cases[] = {
        {"mail.a.b", "/CN=mail.a.b"},     {"mail", "/CN=mail"},        {longest, nullptr},
        {longest + "d", "/CN=localhost"}, {"", "/CN=localhost"},       {"a..b", "/CN=localhost"},
        {"a/O=x.b", "/CN=localhost"},     {"a\\b.c", "/CN=localhost"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.host);
        std::string const expected = c.subject != nullptr ? c.subject : "/CN=" + c.host;
        EXPECT_EQ(expected, str(subjectOfHost(StringDsc(c.host.c_str()))));
    }
}
