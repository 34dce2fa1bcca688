// Black-box tests of the tvlokeytool binary: help, error lines, exit status.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ChildProcess.h"

namespace {

std::string join(std::vector<std::string> const& words) {
    std::string text;
    for (std::string const& w : words)
        text += "[" + w + "]";
    return text;
}

char const kHelp[] = "tvlokeytool - key tool of the Tarvello mail server\n"
                     "\n"
                     "Usage: tvlokeytool <command> [parameters]\n"
                     "    checkdk [--server=address[:port]] selector domain\n"
                     "    newcert [--subject=/field1=value1/field2=value2.../]\n"
                     "    newdk selector domain bits\n";

} // namespace

// Every spelling of the help flag prints the whole help on standard output,
// and words after it are ignored.
TEST(TvlokeytoolTest, HelpFlagPrintsHelp) {
    std::vector<std::vector<std::string>> const cases = {
        {"--help"}, {"-help"}, {"--HELP"}, {"-HeLp"}, {"-?"}, {"--?"}, {"--help", "newdk", "--bogus"},
    };
    for (auto const& args : cases) {
        SCOPED_TRACE(join(args));
        ProgramResult r = runProgram(TVLOKEYTOOL_PATH, args);
        EXPECT_EQ(kHelp, r.out);
        EXPECT_EQ("", r.err);
        EXPECT_EQ(0, r.exitStatus);
    }
}

// Each user error is exactly one line on standard error, nothing on standard
// output, and exit status 1; the first bad word decides the message.
TEST(TvlokeytoolTest, ErrorsAreOneLineOnStandardError) {
    struct Case {
        std::vector<std::string> args;
        char const* err;
    };
    Case const cases[] = {
        {{}, "No command specified\n"},
        {{""}, "No command specified\n"},
        {{"--help=1"}, "Unknown flag \"--help=1\"\n"},
        {{"-h"}, "Unknown flag \"-h\"\n"},
        {{"--"}, "Unknown flag \"--\"\n"},
        {{"-?x"}, "Unknown flag \"-?x\"\n"},
        {{"new"}, "Ambiguous command\n"},
        {{"n"}, "Ambiguous command\n"},
        {{"xyz"}, "Unknown command\n"},
        {{"newdkx"}, "Unknown command\n"},
        {{"-"}, "Unknown command\n"},
        // case and abbreviation select the command; its parameters decide
        {{"NEWDK", "s1"}, "Required parameter \"domain\" missing\n"},
        {{"newd"}, "Required parameter \"selector\" missing\n"},
        {{"newdk", "s1", "example.com"}, "Required parameter \"bits\" missing\n"},
        {{"newdk", "a", "b", "c", "d"}, "Extraneous parameter \"d\" specified\n"},
        {{"newdk", "--bits=1024", "a", "b", "c"}, "Unknown flag \"--bits\"\n"},
        {{"newdk", "-selector=a", "b", "c"}, "Unknown flag \"--selector\"\n"},
        {{"newdk", "-", "b"}, "Required parameter \"bits\" missing\n"},
        {{"newc", "--x"}, "Unknown flag \"--x\"\n"},
        {{"newcert", "--x=1"}, "Unknown flag \"--x\"\n"},
        {{"newcert", "--subject"}, "Value missing for \"--subject\"\n"},
        {{"newcert", "--SUB"}, "Value missing for \"--subject\"\n"},
        {{"newcert", "--"}, "Empty flag specified\n"},
        {{"newcert", "-"}, "Extraneous parameter \"-\" specified\n"},
        {{"newcert", "/CN=x"}, "Extraneous parameter \"/CN=x\" specified\n"},
        {{"newcert", "--x", "extra"}, "Unknown flag \"--x\"\n"},
        {{"c"}, "Required parameter \"selector\" missing\n"},
        {{"checkdk", "--bits=1", "s1", "a.b"}, "Unknown flag \"--bits\"\n"},
        {{"checkdk", "--server", "s1", "a.b"}, "Value missing for \"--server\"\n"},
        {{"newcert", "extra", "--x"}, "Extraneous parameter \"extra\" specified\n"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(join(c.args));
        ProgramResult r = runProgram(TVLOKEYTOOL_PATH, c.args);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, r.exitStatus);
    }
}

// A write to standard output that fails is reported like any other error:
// one line on standard error and exit status 1.
TEST(TvlokeytoolTest, FailedOutputIsAnError) {
    ProgramOptions options;
    options.stdoutPath = "/dev/full";
    ProgramResult r = runProgram(TVLOKEYTOOL_PATH, {"--help"}, options);
    EXPECT_EQ("Error writing to standard output, status = ENOSPC\n", r.err);
    EXPECT_EQ(1, r.exitStatus);
}
