// Helpers of the black-box tests: a scratch directory, files and outside tools.
#ifndef TVLO_TEST_TOOL_TOOLTESTSUPPORT_H
#define TVLO_TEST_TOOL_TOOLTESTSUPPORT_H

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "TestSupport.h"

// A fresh, empty directory per test, removed with everything in it afterwards.
class ScratchDirTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tvlokeytool-test-XXXXXX";
        char* made = mkdtemp(pattern);
        ASSERT_NE(nullptr, made);
        _dir = made;
    }
    void TearDown() override {
        if (!_dir.empty()) runProgram("/bin/rm", {"-rf", _dir});
    }

    std::string path(std::string const& name) const { return _dir + "/" + name; }

    // Runs the tool in the scratch directory.
    ProgramResult runTool(std::vector<std::string> const& args, ProgramOptions options = ProgramOptions()) const {
        if (options.cwd.empty()) options.cwd = _dir;
        return runProgram(TVLOKEYTOOL_PATH, args, options);
    }

    // Runs the tool with standard output a pipe whose reader has gone.
    ProgramResult runToolIntoClosedPipe(std::vector<std::string> const& args) const {
        int fds[2];
        if (pipe(fds) != 0) ADD_FAILURE() << "pipe failed";
        close(fds[0]);
        std::string const writeEnd = "/proc/self/fd/" + std::to_string(fds[1]);
        ProgramOptions options;
        options.stdoutPath = writeEnd.c_str();
        ProgramResult result = runTool(args, options);
        close(fds[1]);
        return result;
    }

    // Runs a shell script in the scratch directory; "$0" is the tool.
    ProgramResult shell(std::string const& script) const {
        ProgramOptions options;
        options.cwd = _dir;
        return runProgram("/bin/sh", {"-c", script, TVLOKEYTOOL_PATH}, options);
    }

    // The names in the scratch directory, sorted.
    std::string listing() const { return shell("ls -A").out; }

    std::string _dir;
};

// A run that failed with exactly the error line `line`: nothing on standard
// output and exit status 1.
#define EXPECT_FAILED_WITH(result, line)                                                                               \
    do {                                                                                                               \
        EXPECT_EQ(line, (result).err);                                                                                 \
        EXPECT_EQ("", (result).out);                                                                                   \
        EXPECT_EQ(1, (result).exitStatus);                                                                             \
    } while (0)

inline std::vector<std::string> splitLines(std::string const& text) {
    std::vector<std::string> lines;
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The permission bits of a file, or -1 when it cannot be examined.
inline int permissionBits(std::string const& path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// The value of p= in a .dns file: the quoted strings of lines 2 and on.
inline std::string recordKey(std::string const& dns) {
    std::string key;
    std::vector<std::string> lines = splitLines(dns);
    for (size_t i = 1; i < lines.size(); ++i) {
        std::string::size_type open = lines[i].find('"');
        std::string::size_type close = lines[i].rfind('"');
        if (open != std::string::npos && close > open) key += lines[i].substr(open + 1, close - open - 1);
    }
    return key;
}

// What of a private key the freed-memory scan of the shim found in `dump`:
// the words PRIVATE KEY, or the first Base64 line of the PRIVATE KEY block of
// `pem` that the dump holds; empty when it holds none.
inline std::string keyTextIn(std::string const& dump, std::string const& pem) {
    if (dump.find("PRIVATE KEY") != std::string::npos) return "PRIVATE KEY";
    bool inKey = false;
    for (std::string const& line : splitLines(pem)) {
        if (line == "-----BEGIN PRIVATE KEY-----")
            inKey = true;
        else if (line == "-----END PRIVATE KEY-----")
            inKey = false;
        else if (inKey && dump.find(line) != std::string::npos)
            return line;
    }
    return "";
}

#endif
