// Black-box tests of newdk --owner: the files given to a user and group
// before they have their names, the modes, and unknown names refused.
#include <grp.h>
#include <map>
#include <pwd.h>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

namespace {

class NewDkOwnerTest : public ScratchDirTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "giving files to another user needs root";
        ScratchDirTest::SetUp();
    }
    // "mode user group" of a file, as stat prints them.
    std::string ownership(std::string const& name) const { return shell("stat -c '%a %U %G' " + name).out; }
};

std::string groupOfRoot() {
    struct group const* entry = getgrgid(getegid());
    return entry != nullptr ? entry->gr_name : "?";
}

} // namespace

// The user gets both files; a group gets to read the key (0640), while the
// zone entry stays 0600 and the owner's. Without a group the group is the
// one the files would have had anyway.
TEST_F(NewDkOwnerTest, FilesBelongToTheOwner) {
    struct Case {
        char const* owner;
        std::string pem;
        std::string dns;
    };
    Case const cases[] = {
        {"nobody:nogroup", "640 nobody nogroup\n", "600 nobody nogroup\n"},
        {"daemon", "600 daemon " + groupOfRoot() + "\n", "600 daemon " + groupOfRoot() + "\n"},
        {"daemon:nogroup", "640 daemon nogroup\n", "600 daemon nogroup\n"},
        {"4242:4343", "640 UNKNOWN UNKNOWN\n", "600 UNKNOWN UNKNOWN\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.owner);
        shell("rm -f s1.a.b.*");
        ProgramResult r = runTool({"newdk", std::string("--owner=") + c.owner, "s1", "a.b", "1024"});
        EXPECT_EQ("Private key saved to      s1.a.b.pem\nDNS (BIND) entry saved to s1.a.b.dns\n", r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.exitStatus);
        EXPECT_EQ(c.pem, ownership("s1.a.b.pem"));
        EXPECT_EQ(c.dns, ownership("s1.a.b.dns"));
    }
    // The umask still applies, as without the flag.
    shell("rm -f s1.a.b.*");
    ProgramOptions strict;
    strict.umask = 077;
    EXPECT_EQ(0, runTool({"newdk", "--o=nobody:nogroup", "s1", "a.b", "1024"}, strict).exitStatus);
    EXPECT_EQ("600 nobody nogroup\n", ownership("s1.a.b.pem"));
}

// A signer that runs as another user of the group reads the key, and one
// outside the group does not.
TEST_F(NewDkOwnerTest, TheGroupReadsTheKey) {
    ASSERT_EQ(0, runTool({"newdk", "--owner=daemon:nogroup", "s1", "a.b", "1024"}).exitStatus);
    ASSERT_EQ(0, shell("chmod 711 .").exitStatus);
    ProgramResult inGroup = shell("setpriv --reuid=nobody --regid=nogroup --clear-groups "
                                  "openssl pkey -in s1.a.b.pem -noout -check");
    EXPECT_EQ(0, inGroup.exitStatus) << inGroup.err;
    ProgramResult outside = shell("setpriv --reuid=nobody --regid=daemon --clear-groups cat s1.a.b.pem");
    EXPECT_NE(0, outside.exitStatus);
    EXPECT_EQ("", outside.out);
}

// An unknown user or group is refused before anything else of the run: the
// bit count is not even read, no key is made, no file is left.
TEST_F(NewDkOwnerTest, UnknownNamesAreRefusedFirst) {
    struct Case {
        char const* owner;
        char const* err;
    };
    Case const cases[] = {
        {"no-such-user-x", "Unknown user \"no-such-user-x\"\n"},
        {"daemon:no-such-group-x", "Unknown group \"no-such-group-x\"\n"},
        {"", "Unknown user \"\"\n"},
        {"daemon:", "Unknown group \"\"\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.owner);
        ProgramResult r = runTool({"newdk", std::string("--owner=") + c.owner, "s1", "a.b", "not-a-number"});
        EXPECT_FAILED_WITH(r, c.err);
        EXPECT_EQ("", listing());
    }
    EXPECT_FAILED_WITH(runTool({"newdk", "--owner", "s1", "a.b", "1024"}), "Value missing for \"--owner\"\n");
}

#ifdef TVLO_PLAIN_BUILD
// Each file is made with its mode, unnamed or (where the file system has no
// unnamed files) under a hidden name, and given away through its descriptor
// before it is linked under its name; nothing is changed by name.
TEST_F(NewDkOwnerTest, OwnedBeforeNamed) {
    if (runProgram("/usr/bin/strace", {"-o", "/dev/null", "/bin/true"}).exitStatus != 0)
        GTEST_SKIP() << "strace cannot trace here";
    std::regex const made(R"re(openat\(AT_FDCWD, "([^"]*)", O_RDWR\|(O_TMPFILE|O_CREAT\|O_EXCL), (0\d+)\) *= (\d+))re");
    std::regex const fchown(R"re(fchown\((\d+), 65534, 65534\) *= 0)re");
    std::regex const linked(R"re(linkat\(AT_FDCWD, "/proc/self/fd/(\d+)", AT_FDCWD, "(s1\.a\.b\.(pem|dns))".*= 0)re");
    for (bool const unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "hidden name first");
        shell("rm -f s1.a.b.* trace");
        std::vector<std::string> args = {
            "-f", "-o", path("trace"), "-e",
            "trace=openat,fchown,chown,lchown,fchownat,chmod,fchmodat,linkat,rename,renameat2"};
        if (!unnamed) {
            // The shim refuses unnamed files, for the tool only.
            for (char const* word : {"-E", "LD_PRELOAD=" TVLO_SWAPSHIM_PATH, "-E", "TVLO_NO_TMPFILE=1"})
                args.push_back(word);
        }
        for (char const* word : {TVLOKEYTOOL_PATH, "newdk", "--owner=nobody:nogroup", "s1", "a.b", "1024"})
            args.push_back(word);
        ProgramOptions options;
        options.cwd = _dir;
        ProgramResult r = runProgram("/usr/bin/strace", args, options);
        ASSERT_EQ(0, r.exitStatus) << r.err;
        // Per descriptor: how it was made ("name mode"), whether it was given away.
        std::map<std::string, std::string> how;
        std::set<std::string> owned;
        std::map<std::string, std::string> named;
        for (std::string const& line : splitLines(readFile(path("trace")))) {
            std::smatch match;
            if (std::regex_search(line, match, made)) {
                how[match[4]] = match[1].str() + " " + match[3].str();
            } else if (std::regex_search(line, match, fchown)) {
                EXPECT_EQ(1u, how.count(match[1])) << line;
                owned.insert(match[1]);
            } else if (std::regex_search(line, match, linked)) {
                EXPECT_EQ(1u, owned.count(match[1])) << line;
                named[match[2]] = how[match[1]];
            } else if (line.find("chown") != std::string::npos || line.find("chmod") != std::string::npos ||
                       line.find("rename") != std::string::npos) {
                ADD_FAILURE() << "changed by name: " << line;
            }
        }
        ASSERT_EQ(2u, named.size());
        if (unnamed) {
            EXPECT_EQ(". 0640", named["s1.a.b.pem"]);
            EXPECT_EQ(". 0600", named["s1.a.b.dns"]);
        } else {
            EXPECT_TRUE(std::regex_match(named["s1.a.b.pem"], std::regex(R"(\.s1\.a\.b\.pem\.\w{6} 0640)")))
                << named["s1.a.b.pem"];
            EXPECT_TRUE(std::regex_match(named["s1.a.b.dns"], std::regex(R"(\.s1\.a\.b\.dns\.\w{6} 0600)")))
                << named["s1.a.b.dns"];
        }
        EXPECT_EQ("640 nobody nogroup\n", ownership("s1.a.b.pem"));
    }
    shell("rm -f trace");
}
#endif
