// Black-box tests of newdk: the key files, the DNS record, failures and clean-up.
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

namespace {

// Signs a message with the private key and verifies it against the TXT
// record joined from the .dns file as a resolver joins the quoted strings.
// Prints "verified" or "failed".
char const kDkimScript[] = R"PY(
import re, sys, dkim
pem = open(sys.argv[1], 'rb').read()
dns = open(sys.argv[2]).read()
body = dns[dns.index('(') + 1:dns.rindex(')')]
txt = ''.join(re.findall(r'"((?:[^"\\]|\\.)*)"', body)).replace('\\;', ';')
msg = b"From: a@a.b\r\nTo: b@example.com\r\nSubject: test\r\n\r\nHello.\r\n"
sig = dkim.sign(msg, b"s1", b"a.b", pem, include_headers=[b"from", b"to", b"subject"])
def dnsfunc(name, timeout=5):
    return txt.encode() if name.rstrip(b".") == b"s1._domainkey.a.b" else None
print("verified" if dkim.verify(sig + msg, dnsfunc=dnsfunc) else "failed")
)PY";

// A minimal zone a.b for named-checkzone, with the record file included.
std::string zoneText(std::string const& recordPath) {
    return "$TTL 3600\n"
           "@ IN SOA ns.a.b. hostmaster.a.b. 1 3600 600 86400 3600\n"
           "@ IN NS ns.a.b.\n"
           "ns IN A 192.0.2.1\n"
           "$INCLUDE " +
           recordPath + "\n";
}

// The Base64 body of a PEM block, without its lines breaks.
std::string pemBody(std::string const& pem) {
    std::string body;
    for (std::string const& line : splitLines(pem))
        if (line.compare(0, 5, "-----") != 0) body += line;
    return body;
}

class NewDkTest : public ScratchDirTest {};

} // namespace

// A key of each common size: the two report lines, 0600 files, a PEM that the
// openssl command reads, and a record in the exact layout with the key's own
// public half.
TEST_F(NewDkTest, WritesKeyAndRecord) {
    struct Case {
        char const* bits;
        std::vector<size_t> base64Lengths;
        char const* err;
    };
    Case const cases[] = {
        // Under 1024 bits one warning line, and all the rest as for any size.
        {"512", {64, 64}, "Warning: a 512-bit key: verifiers ignore DKIM keys under 1024 bits (RFC 8301)\n"},
        {"1024", {64, 64, 64, 24}, ""},
        {"2048", {64, 64, 64, 64, 64, 64, 8}, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bits);
        shell("rm -f s1.a.b.pem s1.a.b.dns");
        ProgramResult r = runTool({"newdk", "s1", "a.b", c.bits});
        ASSERT_EQ(0, r.exitStatus) << r.err;
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("Private key saved to      s1.a.b.pem\nDNS (BIND) entry saved to s1.a.b.dns\n", r.out);
        EXPECT_EQ(0600, permissionBits(path("s1.a.b.pem")));
        EXPECT_EQ(0600, permissionBits(path("s1.a.b.dns")));

        std::string const pem = readFile(path("s1.a.b.pem"));
        EXPECT_EQ(0u, pem.find("-----BEGIN PRIVATE KEY-----\n"));
        ProgramResult text = shell("openssl pkey -in s1.a.b.pem -noout -text");
        EXPECT_EQ(0, text.exitStatus) << text.err;
        EXPECT_NE(std::string::npos, text.out.find(std::string("Private-Key: (") + c.bits + " bit"));

        std::string const dns = readFile(path("s1.a.b.dns"));
        std::vector<std::string> lines = splitLines(dns);
        ASSERT_EQ(c.base64Lengths.size() + 1, lines.size()) << dns;
        EXPECT_EQ("s1._domainkey\tIN TXT (\"k=rsa\\; p=\"", lines[0]);
        for (size_t i = 0; i < c.base64Lengths.size(); ++i) {
            std::string const& line = lines[i + 1];
            bool const last = i + 1 == c.base64Lengths.size();
            std::string const tail = last ? "\")" : "\"";
            ASSERT_EQ(3 + 1 + c.base64Lengths[i] + tail.size(), line.size()) << line;
            EXPECT_EQ("\t\t\t\"", line.substr(0, 4));
            EXPECT_EQ(tail, line.substr(line.size() - tail.size()));
            EXPECT_EQ(std::string::npos, line.find("PUBLIC KEY"));
        }
        EXPECT_EQ(")\n", dns.substr(dns.size() - 2));

        ProgramResult pub = shell("openssl pkey -in s1.a.b.pem -pubout");
        ASSERT_EQ(0, pub.exitStatus) << pub.err;
        EXPECT_EQ(pemBody(pub.out), recordKey(dns));
    }
}

// A real DKIM implementation signs with the .pem and verifies against the
// record; against the record of another key it fails, so the check can fail.
TEST_F(NewDkTest, RecordVerifiesDkimSignatures) {
    writeFile(path("verify.py"), kDkimScript);
    ASSERT_EQ(0, runTool({"newdk", "s1", "a.b", "1024"}).exitStatus);
    ProgramResult ok = shell("/usr/bin/python3 verify.py s1.a.b.pem s1.a.b.dns");
    EXPECT_EQ("verified\n", ok.out) << ok.err;

    ASSERT_EQ(0, runTool({"newdk", "s2", "a.b", "1024"}).exitStatus);
    ProgramResult other = shell("/usr/bin/python3 verify.py s1.a.b.pem s2.a.b.dns");
    EXPECT_EQ("failed\n", other.out) << other.err;
}

// The record is valid zone-file syntax and loads as one TXT record of the
// selector whose strings are the tag list; a record without its closing
// parenthesis is refused, so the check can fail.
TEST_F(NewDkTest, RecordLoadsIntoAZone) {
    ASSERT_EQ(0, runTool({"newdk", "s1", "a.b", "2048"}).exitStatus);
    writeFile(path("zone"), zoneText(path("s1.a.b.dns")));
    ProgramResult good = shell("named-checkzone -D -o - a.b zone");
    EXPECT_EQ(0, good.exitStatus) << good.out << good.err;
    std::string const key = recordKey(readFile(path("s1.a.b.dns")));
    ASSERT_EQ(392u, key.size());
    std::string joined;
    for (std::string const& line : splitLines(good.out)) {
        if (line.compare(0, 19, "s1._domainkey.a.b.\t") != 0 || line.find("IN TXT") == std::string::npos) continue;
        for (std::string::size_type open = line.find('"'); open != std::string::npos; open = line.find('"', open + 1)) {
            std::string::size_type close = line.find('"', open + 1);
            joined += line.substr(open + 1, close - open - 1);
            open = close;
        }
    }
    EXPECT_EQ("k=rsa; p=" + key, joined) << good.out;

    std::string broken = readFile(path("s1.a.b.dns"));
    broken.erase(broken.rfind(')'), 1);
    writeFile(path("broken.dns"), broken);
    writeFile(path("zone"), zoneText(path("broken.dns")));
    EXPECT_NE(0, shell("named-checkzone a.b zone").exitStatus);
}

// Existing files are never overwritten, and a new .pem is not left behind
// when the .dns name is taken.
TEST_F(NewDkTest, ExistingFilesStayUntouched) {
    writeFile(path("s1.a.b.pem"), "old key");
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"});
    EXPECT_FAILED_WITH(r, "Error saving keys: file s1.a.b.pem already exists\n");
    EXPECT_EQ("old key", readFile(path("s1.a.b.pem")));
    EXPECT_EQ("s1.a.b.pem\n", listing());

    shell("rm s1.a.b.pem");
    writeFile(path("s1.a.b.dns"), "old record");
    r = runTool({"newdk", "s1", "a.b", "1024"});
    EXPECT_FAILED_WITH(r, "Error saving keys: file s1.a.b.dns already exists\n");
    EXPECT_EQ("old record", readFile(path("s1.a.b.dns")));
    EXPECT_EQ("s1.a.b.dns\n", listing());
}

// Bad words are refused before a key is made or a file is touched, each with
// its own message.
TEST_F(NewDkTest, BadArgumentsAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    Case const cases[] = {
        {{"newdk", "s 1", "a.b", "1024"},
         "Invalid selector: Error in \"s 1\": invalid character (' ', 0x20) in domain\n"},
        {{"newdk", "s1.", "a.b", "1024"}, "Invalid selector: Error in \"s1.\": empty label\n"},
        {{"newdk", "", "a.b", "1024"}, "Invalid selector: Error in \"\": domain not specified\n"},
        {{"newdk", "s1", "mail", "1024"}, "Invalid domain: Error in \"mail\": domain not fully qualified\n"},
        {{"newdk", "s1", "a.b.", "1024"}, "Invalid domain: Error in \"a.b.\": empty label\n"},
        {{"newdk", "s1", "a+b.c", "1024"},
         "Invalid domain: Error in \"a+b.c\": invalid character ('+', 0x2B) in domain\n"},
        {{"newdk", "s1", "a/b.c", "1024"},
         "Invalid domain: Error in \"a/b.c\": invalid character ('/', 0x2F) in domain\n"},
        {{"newdk", "s1", "a.b", "1024x"}, "trailing characters after value\n"},
        // a word with a leading dash is always a flag
        {{"newdk", "s1", "a.b", "-1"}, "Unknown flag \"--1\"\n"},
        {{"newdk", "s1", "a.b", "x1"}, "number missing\n"},
        {{"newdk", "s1", "a.b", ""}, "number missing\n"},
        {{"newdk", "s1", "a.b", "99999999999"}, "number too large\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.err);
        ProgramResult r = runTool(c.args);
        EXPECT_FAILED_WITH(r, c.err);
        EXPECT_EQ("", listing());
    }
}

// Selectors of one label, with hyphens or underscores, and bracketed address
// literals as domains are accepted as typed.
TEST_F(NewDkTest, AcceptedNames) {
    struct Case {
        char const* selector;
        char const* domain;
    };
    Case const cases[] = {{"s-1_x", "Example.COM"}, {"2026.jan", "mail.a.b"}, {"s1", "[192.0.2.1]"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.selector);
        ProgramResult r = runTool({"newdk", c.selector, c.domain, "1024"});
        std::string const base = std::string(c.selector) + "." + c.domain;
        EXPECT_EQ("Private key saved to      " + base + ".pem\nDNS (BIND) entry saved to " + base + ".dns\n", r.out)
            << r.err;
        EXPECT_EQ(0600, permissionBits(path(base + ".pem")));
        EXPECT_EQ(0u, readFile(path(base + ".dns")).find(std::string(c.selector) + "._domainkey\t"));
    }
}

// A bit count the cryptographic library refuses is reported as a key error
// and leaves no file.
TEST_F(NewDkTest, RefusedKeySize) {
    ProgramResult r = runTool({"newdk", "s1", "a.b", "100"});
    EXPECT_EQ(0u, r.err.find("Error creating key: SSL error: ")) << r.err;
    EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "one line";
    EXPECT_EQ("", r.out);
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ("", listing());
}

// A directory in which nothing can be created: the open error passes unchanged.
TEST_F(NewDkTest, DirectoryWithoutFiles) {
    ProgramOptions options;
    options.cwd = path("gone");
    options.removeCwd = true;
    ASSERT_EQ(0, mkdir(options.cwd.c_str(), 0700));
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_FAILED_WITH(r, "Error opening s1.a.b.pem: file not found, status = ENOENT\n");
    EXPECT_EQ("", listing());
}

// A write that fails part-way (the file-size limit is below the key's size)
// removes both new files and names the write error.
TEST_F(NewDkTest, FailedWriteRemovesBothFiles) {
    ProgramOptions options;
    options.fileSizeLimit = 100;
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_EQ(0u, r.err.find("Error saving files: ")) << r.err;
    EXPECT_FAILED_WITH(r, "Error saving files: IOException, status = EFBIG\n");
    EXPECT_EQ("", listing());
}

// A report that cannot be written fails the run, and the run then leaves no
// key behind.
TEST_F(NewDkTest, FailedReportRemovesBothFiles) {
    ProgramOptions options;
    options.stdoutPath = "/dev/full";
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_EQ("Error writing to standard output, status = ENOSPC\n", r.err);
    EXPECT_EQ(1, r.exitStatus);
    EXPECT_EQ("", listing());
}

#ifdef TVLO_SWAPSHIM_PATH
// A link put in place of the .pem right after it got its name: the run fails
// instead of reporting a key that is not there, the file the link points to
// stays as it was, and the link, which the run did not make, is left alone.
TEST_F(NewDkTest, KeyIsNotWrittenThroughASwappedLink) {
    writeFile(path("victim"), "precious");
    ProgramOptions options;
    options.environment = {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, "TVLO_SWAP_TARGET=" + path("victim")};
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_FAILED_WITH(r, "Error saving files: s1.a.b.pem is no longer the file that was created\n");
    EXPECT_EQ("precious", readFile(path("victim")));
    EXPECT_EQ("s1.a.b.pem\nvictim\n", listing());
    EXPECT_EQ(path("victim") + "\n", shell("readlink s1.a.b.pem").out);
}

// A name taken between the existence checks and the naming reads as one that
// existed before; the file found there stays, and nothing of the run is left.
TEST_F(NewDkTest, NameTakenBeforeTheLink) {
    struct Case {
        char const* taken;
        char const* err;
    };
    Case const cases[] = {{".pem", "Error saving keys: file s1.a.b.pem already exists\n"},
                          {".dns", "Error saving keys: file s1.a.b.dns already exists\n"}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.taken);
        shell("rm -f s1.a.b.pem s1.a.b.dns");
        ProgramOptions options;
        options.environment = {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH,
                               std::string("TVLO_TAKE_NAME=") + c.taken};
        ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
        EXPECT_FAILED_WITH(r, c.err);
        EXPECT_EQ(std::string("s1.a.b") + c.taken + "\n", listing());
        EXPECT_EQ("taken", readFile(path(std::string("s1.a.b") + c.taken)));
    }
}

// The .dns file cannot be created for a reason other than its existence: the
// error passes unchanged and the .pem made just before is removed.
TEST_F(NewDkTest, RefusedRecordFileRemovesTheKeyFile) {
    ProgramOptions options;
    options.environment = {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, "TVLO_REFUSE_CREATE=.dns"};
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_FAILED_WITH(r, "Error opening s1.a.b.dns, status = EACCES\n");
    EXPECT_EQ("", listing());
}

namespace {

// The shim's environment for a kill at call `count` of kind `at` by `sig`.
std::vector<std::string> killAt(char const* at, char const* count, int sig) {
    return {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, std::string("TVLO_KILL_AT=") + at,
            std::string("TVLO_KILL_COUNT=") + count, "TVLO_KILL_SIGNAL=" + std::to_string(sig)};
}

} // namespace

// Killed at any creation, write, sync, link or close of its files, a run
// leaves only complete files: by SIGKILL none, a complete .pem (killed
// between the two names) or both; a termination signal it can catch removes
// what the run made and still ends the process by that signal.
TEST_F(NewDkTest, KilledRunLeavesOnlyCompleteFiles) {
    struct Point {
        char const* at;
        char const* count;
    };
    Point const points[] = {{"create", "1"}, {"create", "2"}, {"write", "1"}, {"write", "2"},
                            {"fsync", "1"},  {"fsync", "2"},  {"fsync", "3"}, {"link", "1"},
                            {"link", "2"},   {"close", "1"},  {"close", "2"}};
    for (Point const& point : points) {
        for (int sig : {SIGKILL, SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
            SCOPED_TRACE(std::string(point.at) + " " + point.count + " signal " + std::to_string(sig));
            shell("rm -f s1.a.b.pem s1.a.b.dns");
            ProgramOptions options;
            options.environment = killAt(point.at, point.count, sig);
            ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
            ASSERT_EQ(sig, r.termSignal) << r.err;
            std::string const left = listing();
            if (sig != SIGKILL) {
                EXPECT_EQ("", left);
                continue;
            }
            EXPECT_TRUE(left == "" || left == "s1.a.b.pem\n" || left == "s1.a.b.dns\ns1.a.b.pem\n") << left;
            if (left.find("s1.a.b.pem") != std::string::npos) {
                EXPECT_EQ(0, shell("openssl pkey -in s1.a.b.pem -noout").exitStatus);
            }
            if (left.find("s1.a.b.dns") != std::string::npos) {
                std::string const dns = readFile(path("s1.a.b.dns"));
                EXPECT_EQ(")\n", dns.substr(dns.size() - 2));
            }
        }
    }
}

// On a file system without unnamed files the files are made under their
// names and written through the descriptors that made them: the outcome is
// the same, including the refusal of an existing name and a kill at a write.
TEST_F(NewDkTest, WithoutUnnamedFiles) {
    std::string const shim = std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH;
    ProgramOptions options;
    options.environment = {shim, "TVLO_NO_TMPFILE=1"};
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_EQ("Private key saved to      s1.a.b.pem\nDNS (BIND) entry saved to s1.a.b.dns\n", r.out) << r.err;
    EXPECT_EQ(0600, permissionBits(path("s1.a.b.pem")));
    EXPECT_EQ(0, shell("openssl pkey -in s1.a.b.pem -noout").exitStatus);

    shell("rm s1.a.b.pem");
    r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_FAILED_WITH(r, "Error saving keys: file s1.a.b.dns already exists\n");
    EXPECT_EQ("s1.a.b.dns\n", listing());

    shell("rm s1.a.b.dns");
    options.environment = killAt("write", "2", SIGTERM);
    options.environment.push_back("TVLO_NO_TMPFILE=1");
    r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_EQ(SIGTERM, r.termSignal);
    EXPECT_EQ("", listing());
}

// Where the files are made under hidden temporary names, a termination
// signal right after a creation removes what was made, and a kill at any
// point leaves under the files' names only complete files, in the pairs a
// kill leaves with unnamed files, and besides them at most the temporaries.
TEST_F(NewDkTest, KilledRunWithoutUnnamedFiles) {
    struct Point {
        char const* at;
        char const* count;
    };
    Point const points[] = {{"created", "1"}, {"created", "2"}, {"write", "1"}, {"write", "2"},
                            {"fsync", "3"},   {"link", "1"},    {"link", "2"},  {"close", "2"}};
    for (Point const& point : points) {
        for (int sig : {SIGKILL, SIGTERM}) {
            SCOPED_TRACE(std::string(point.at) + " " + point.count + " signal " + std::to_string(sig));
            shell("rm -f s1.a.b.pem s1.a.b.dns .s1.a.b.*");
            ProgramOptions options;
            options.environment = killAt(point.at, point.count, sig);
            options.environment.push_back("TVLO_NO_TMPFILE=1");
            ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
            ASSERT_EQ(sig, r.termSignal) << r.err;
            if (sig != SIGKILL) {
                EXPECT_EQ("", listing());
                continue;
            }
            std::string named;
            for (std::string const& name : splitLines(listing())) {
                bool const temporary = name.rfind(".s1.a.b.pem.", 0) == 0 || name.rfind(".s1.a.b.dns.", 0) == 0;
                EXPECT_TRUE(temporary || name[0] != '.') << name;
                if (!temporary) named += name + "\n";
            }
            EXPECT_TRUE(named == "" || named == "s1.a.b.pem\n" || named == "s1.a.b.dns\ns1.a.b.pem\n") << named;
            EXPECT_TRUE(named == "" || shell("openssl pkey -in s1.a.b.pem -noout").exitStatus == 0);
        }
    }
}

// Killed outright inside the clean-up of a termination signal, the run has
// removed the record before the key, in the reverse order of their naming:
// what stays is the complete .pem the manual page names.
TEST_F(NewDkTest, KillInsideTheCleanUpLeavesTheKey) {
    ProgramOptions options;
    options.environment = killAt("close", "2", SIGTERM);
    options.environment.push_back("TVLO_KILL_AT_UNLINK=2");
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    ASSERT_EQ(SIGKILL, r.termSignal) << r.err;
    EXPECT_EQ("s1.a.b.pem\n", listing());
    EXPECT_EQ(0, shell("openssl pkey -in s1.a.b.pem -noout").exitStatus);
}

// A termination signal while the report is being written (standard output
// a full pipe) ends the run by that signal once the report is out, and the
// files reported saved stay.
TEST_F(NewDkTest, SignalDuringTheReportKeepsTheFiles) {
    if (access("/proc/self/syscall", R_OK) != 0) GTEST_SKIP() << "no /proc/<pid>/syscall here";
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    ASSERT_EQ(0, fcntl(fds[1], F_SETFL, O_NONBLOCK));
    static char const block[4096] = {};
    while (write(fds[1], block, sizeof block) > 0) {
    }
    ASSERT_EQ(0, fcntl(fds[1], F_SETFL, 0));
    pid_t const pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        if (chdir(_dir.c_str()) != 0) _exit(127);
        execl(TVLOKEYTOOL_PATH, TVLOKEYTOOL_PATH, "newdk", "s1", "a.b", "1024", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    // Blocked in write(1, ...) once the files have their names.
    std::string const syscallPath = "/proc/" + std::to_string(pid) + "/syscall";
    bool blocked = false;
    for (int i = 0; i < 500 && !blocked; ++i, usleep(10000))
        blocked = readFile(syscallPath).rfind("1 0x1 ", 0) == 0;
    EXPECT_TRUE(blocked);
    kill(pid, SIGTERM);
    usleep(100000);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    std::string::size_type const start = out.find_first_not_of('\0');
    ASSERT_NE(std::string::npos, start);
    EXPECT_EQ("Private key saved to      s1.a.b.pem\nDNS (BIND) entry saved to s1.a.b.dns\n", out.substr(start));
    EXPECT_EQ("s1.a.b.dns\ns1.a.b.pem\n", listing());
}

// A run that holds a key is not dumpable, so no core and no process of the
// same user can read the key: run as the user nobody and stopped at its
// first write, its /proc/<pid>/status belongs to root, as the kernel shows
// it for such a process (a dumpable one's belongs to its user).
TEST_F(NewDkTest, KeyHolderIsNotDumpable) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run the tool as the user nobody";
    ASSERT_EQ(0, chmod(_dir.c_str(), 0777));
    pid_t const pid = fork();
    if (pid == 0) {
        int const null = open("/dev/null", O_RDWR);
        if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0 || chdir(_dir.c_str()) != 0 || setgid(65534) != 0 ||
            setuid(65534) != 0)
            _exit(126);
        std::vector<std::string> const environment = killAt("write", "1", SIGSTOP);
        std::vector<char*> envp;
        for (std::string const& entry : environment)
            envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
        char const* const argv[] = {TVLOKEYTOOL_PATH, "newdk", "s1", "a.b", "1024", nullptr};
        execve(TVLOKEYTOOL_PATH, const_cast<char* const*>(argv), envp.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, WUNTRACED));
    ASSERT_TRUE(WIFSTOPPED(status)) << status;
    struct stat entry;
    int const statted = stat(("/proc/" + std::to_string(pid) + "/status").c_str(), &entry);
    kill(pid, SIGCONT);
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    ASSERT_EQ(0, statted);
    EXPECT_EQ(0u, entry.st_uid);
}

// Every block the run gives back to the C library is scanned: none holds the
// private key's PEM text, while the public key's lines are found there, so
// the scan sees text of that kind.
TEST_F(NewDkTest, KeyTextIsWipedFromFreedMemory) {
    ProgramOptions options;
    options.environment = {std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, "TVLO_FREED_DUMP=" + path("freed")};
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    ASSERT_EQ(0, r.exitStatus) << r.err;
    std::string const dump = readFile(path("freed"));
    EXPECT_EQ("", keyTextIn(dump, readFile(path("s1.a.b.pem"))));
    std::string const record = readFile(path("s1.a.b.dns"));
    std::string const firstLine = splitLines(record)[1];
    EXPECT_NE(std::string::npos, dump.find(firstLine.substr(4, 64))) << firstLine;
}
#endif

// A bit count that does not fit the key size is refused with its reason
// before a key is made or a file touched.
TEST_F(NewDkTest, BitCountAboveTheLargestKeySize) {
    for (char const* bits : {"2147483648", "4294967295"}) {
        SCOPED_TRACE(bits);
        ProgramResult r = runTool({"newdk", "s1", "a.b", bits});
        EXPECT_FAILED_WITH(r, std::string("Error creating key: ") + bits +
                                  " bits are more than the largest key size, 2147483647\n");
        EXPECT_EQ("", listing());
    }
}

// A reader that has gone (| true) and a file-size limit with SIGXFSZ at its
// default action are write errors like any other: one line, status 1, and
// no file left.
TEST_F(NewDkTest, BrokenPipeAndFileSizeLimitAreErrors) {
    ProgramResult piped = runToolIntoClosedPipe({"newdk", "s1", "a.b", "1024"});
    EXPECT_EQ(0, piped.termSignal);
    EXPECT_EQ("Error writing to standard output, status = EPIPE\n", piped.err);
    EXPECT_EQ(1, piped.exitStatus);
    EXPECT_EQ("", listing());

    ProgramResult limited =
        runProgram("/usr/bin/prlimit", {"--fsize=1000", TVLOKEYTOOL_PATH, "newdk", "s1", "a.b", "2048"}, [&] {
            ProgramOptions o;
            o.cwd = _dir;
            return o;
        }());
    EXPECT_EQ(0, limited.termSignal);
    EXPECT_FAILED_WITH(limited, "Error saving files: IOException, status = EFBIG\n");
    EXPECT_EQ("", listing());
}

#ifdef TVLO_PLAIN_BUILD
// (LeakSanitizer cannot run under strace: plain build only.)

// Started with standard input, output or error closed, the run gives none of
// those numbers to its files (strace shows the descriptors it gets), and a
// closed standard output still fails the report.
TEST_F(NewDkTest, ClosedStandardDescriptorsAreNotReused) {
    if (runProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).exitStatus != 0)
        GTEST_SKIP() << "strace cannot trace here";
    struct Case {
        char const* redirections;
        int exitStatus;
    };
    Case const cases[] = {{">&-", 1}, {">out 2>&-", 0}, {"<&- >out 2>&-", 0}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.redirections);
        shell("rm -f s1.a.b.pem s1.a.b.dns out");
        std::string const script = std::string("exec \"$0\" newdk s1 a.b 1024 ") + c.redirections;
        ProgramResult r = shell("strace -f -o " + path("trace") + " -e trace=openat,open /bin/sh -c '" + script + "' " +
                                TVLOKEYTOOL_PATH + " 2>/dev/null; echo $?");
        EXPECT_EQ(std::to_string(c.exitStatus) + "\n", r.out);
        int checked = 0;
        for (std::string const& line : splitLines(readFile(path("trace")))) {
            bool const ours = line.find("\".\", O_RDWR|O_TMPFILE") != std::string::npos ||
                              line.find(".pem\", ") != std::string::npos || line.find(".dns\", ") != std::string::npos;
            std::string::size_type const result = line.rfind(" = ");
            if (!ours || result == std::string::npos || line[result + 3] == '-') continue;
            ++checked;
            EXPECT_GT(std::stoi(line.substr(result + 3)), 2) << line;
        }
        EXPECT_LE(2, checked);
        EXPECT_EQ(c.exitStatus == 0 ? "s1.a.b.dns\ns1.a.b.pem\n" : "", shell("ls s1.a.b.*").out);
    }
    shell("rm -f trace out");
}

// Both files are synced before they get their names, and the directory after
// both names, before the run reports success.
TEST_F(NewDkTest, FilesAndDirectoryAreSynced) {
    if (runProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).exitStatus != 0)
        GTEST_SKIP() << "strace cannot trace here";
    ProgramOptions options;
    options.cwd = _dir;
    ProgramResult r = runProgram("/usr/bin/strace",
                                 {"-f", "-y", "-o", path("trace"), "-e", "trace=fsync,fdatasync,linkat",
                                  TVLOKEYTOOL_PATH, "newdk", "s1", "a.b", "1024"},
                                 options);
    ASSERT_EQ(0, r.exitStatus) << r.err;
    std::string events;
    for (std::string const& line : splitLines(readFile(path("trace")))) {
        if (line.find(" = 0") == std::string::npos) continue;
        if (line.find("linkat(") != std::string::npos)
            events += "L";
        else if (line.find("sync(") != std::string::npos && line.find("<" + _dir + ">") != std::string::npos)
            events += "D";
        else if (line.find("sync(") != std::string::npos && line.find("<" + _dir + "/") != std::string::npos)
            events += "F";
    }
    EXPECT_EQ("FFLLD", events) << readFile(path("trace"));
}
#endif

namespace {

// Starts `program` with `args` and waits until it prints its first line.
pid_t startWhenReady(std::string const& program, std::vector<std::string> const& args) {
    int out[2];
    if (pipe(out) != 0) return -1;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        close(out[0]);
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (std::string const& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
    }
    close(out[0]);
    return pid;
}

} // namespace

// In a directory another user may write to, that user replaces the new .pem
// as soon as its name appears: the key never lands in their file, and their
// file is never removed by the run.
TEST_F(NewDkTest, KeyNeverLandsInAnotherUsersFile) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as the user nobody";
    ASSERT_EQ(0, chmod(_dir.c_str(), 0755));
    std::vector<std::vector<std::string>> environments = {{}};
#ifdef TVLO_SWAPSHIM_PATH
    // Also where the files must be made under their names.
    environments.push_back({std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH, "TVLO_NO_TMPFILE=1"});
#endif
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE(run);
        std::string const dir = path("run" + std::to_string(run));
        ASSERT_EQ(0, mkdir(dir.c_str(), 0777));
        ASSERT_EQ(0, chmod(dir.c_str(), 0777));
        pid_t swapper = startWhenReady(TVLO_SWAPPER_PATH, {dir, "s1.a.b.pem"});
        ASSERT_GT(swapper, 0);
        ProgramOptions options;
        options.cwd = dir;
        options.environment = environments[static_cast<size_t>(run) % environments.size()];
        ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
        int status = 0;
        ASSERT_EQ(swapper, waitpid(swapper, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swap failed: " << status;
        struct stat st;
        ASSERT_EQ(0, lstat((dir + "/s1.a.b.pem").c_str(), &st)) << "the other user's file was removed; " << r.err;
        EXPECT_EQ(65534u, st.st_uid);
        EXPECT_EQ(std::string::npos, readFile(dir + "/s1.a.b.pem").find("PRIVATE KEY")) << r.out << r.err;
    }
}
