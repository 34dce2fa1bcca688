// Black-box tests of the progress shown while a long key generation runs.
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

namespace {

class KeyProgressTest : public ScratchDirTest {};

// The leading run of progress marks of a terminal's output, up to its line
// end: "..+.+\r\nPrivate key..." -> "..+.+".
std::string progressMarks(std::string const& output) {
    std::string::size_type end = output.find_first_not_of(".+*");
    if (end == std::string::npos || output.compare(end, 2, "\r\n") != 0) return "";
    return output.substr(0, end);
}

} // namespace

// Under a terminal, a 4096-bit newdk that runs for more than a second shows
// progress on standard error, ended by a line feed, before its report; one
// that ends sooner shows nothing. Generation time is random: a run that
// ends between one and two seconds may show either, and is repeated.
TEST_F(KeyProgressTest, ShownOnATerminal) {
    bool conclusive = false;
    for (int attempt = 0; attempt < 12 && !conclusive; ++attempt) {
        shell("rm -f s1.a.b.pem s1.a.b.dns");
        auto const start = std::chrono::steady_clock::now();
        ProgramOptions options;
        options.cwd = _dir;
        ProgramResult r = runProgram(
            "/usr/bin/script", {"-qec", std::string(TVLOKEYTOOL_PATH) + " newdk s1 a.b 4096", "/dev/null"}, options);
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(0, r.exitStatus) << r.out << r.err;
        std::string const report = "Private key saved to      s1.a.b.pem\r\nDNS (BIND) entry saved to s1.a.b.dns\r\n";
        if (seconds > 2.0) {
            SCOPED_TRACE(seconds);
            EXPECT_NE("", progressMarks(r.out)) << r.out;
            EXPECT_EQ(progressMarks(r.out) + "\r\n" + report, r.out);
            conclusive = true;
        } else if (seconds < 1.0) {
            EXPECT_EQ(report, r.out);
            conclusive = true;
        } else if (r.out != report) {
            EXPECT_EQ(progressMarks(r.out) + "\r\n" + report, r.out);
        }
    }
    EXPECT_TRUE(conclusive) << "every run ended between one and two seconds";
}

// With standard error a pipe, nothing is shown, however long the run.
TEST_F(KeyProgressTest, NothingWithoutATerminal) {
    ProgramResult r = runTool({"newdk", "s1", "a.b", "4096"});
    ASSERT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ("", r.err);
    EXPECT_EQ("Private key saved to      s1.a.b.pem\nDNS (BIND) entry saved to s1.a.b.dns\n", r.out);
}
