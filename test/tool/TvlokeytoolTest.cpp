// Black-box tests of the tvlokeytool binary: help, error lines, exit status.
#include <cstdlib>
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
                     "    checktlsa [--port=25] [--cert=FILE] [--connect[=address[:port]]] "
                     "[--resolver=address[:port]] [--trust-anchor=FILE] host\n"
                     "    record [--format=zone|value|strings|nsupdate|json] [--ttl=N] [--key=FILE] selector domain\n"
                     "    tlsa [--port=25] [--format=zone|value|nsupdate|json] [--cert=FILE] host\n"
                     "    newcert [--subject=/field1=value1/field2=value2.../]\n"
                     "    newdk selector domain bits\n";

// A run that fails: its arguments and the line it prints on standard error.
struct ErrorCase {
    std::vector<std::string> args;
    char const* err;
};

// Each case prints exactly its line on standard error, nothing on standard
// output, and exits with `status`.
void expectErrors(std::vector<ErrorCase> const& cases, int status = 1) {
    for (ErrorCase const& c : cases) {
        SCOPED_TRACE(join(c.args));
        ProgramResult r = runProgram(TVLOKEYTOOL_PATH, c.args);
        EXPECT_EQ(c.err, r.err);
        EXPECT_EQ("", r.out);
        EXPECT_EQ(status, r.exitStatus);
    }
}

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
    std::vector<ErrorCase> const cases = {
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
        {{"check"}, "Ambiguous command\n"},
        {{"newcert", "extra", "--x"}, "Extraneous parameter \"extra\" specified\n"},
    };
    expectErrors(cases);
}

// A command line checkdk cannot take exits with status 3, however the
// command is spelt, so that scripts tell it from a missing record.
TEST(TvlokeytoolTest, CheckdkCommandLineErrorsHaveStatus3) {
    std::vector<ErrorCase> const cases = {
        {{"checkd"}, "Required parameter \"selector\" missing\n"},
        {{"checkdk", "--bits=1", "s1", "a.b"}, "Unknown flag \"--bits\"\n"},
        {{"checkdk", "--server", "s1", "a.b"}, "Value missing for \"--server\"\n"},
        {{"CHECKD", "s1", "a.b", "x"}, "Extraneous parameter \"x\" specified\n"},
    };
    expectErrors(cases, 3);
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

// Control bytes of typed text print as \xNN in the error line, so it stays one
// line and sends no control sequence to a terminal; printable text is as typed.
TEST(TvlokeytoolTest, ControlBytesInMessagesAreEscaped) {
    std::vector<ErrorCase> const cases = {
        {{"newdk", "s\n1", "a.b", "1024"},
         "Invalid selector: Error in \"s\\x0A1\": invalid character (0x0A) in domain\n"},
        {{"--\x1b]0;x\x07"}, "Unknown flag \"--\\x1B]0;x\\x07\"\n"},
        {{"newcert", "--subject=/CN=a\x7f/O"}, "Syntax error in certificate subject \"/CN=a\\x7F/O\": '=' missing\n"},
        {{"newcert", "a\tb\r"}, "Extraneous parameter \"a\\x09b\\x0D\" specified\n"},
    };
    expectErrors(cases);
}

#ifdef TVLO_PLAIN_BUILD
// Under any address-space limit from below the loader's need up to plenty,
// each command succeeds or fails with one line and status 1: never a crash,
// never a silent abort. (The loader's own refusal, status 127, comes before
// the tool runs.)
TEST(TvlokeytoolTest, TightMemoryEndsWithOneLine) {
    char dir[] = "/tmp/tvlokeytool-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    std::vector<std::vector<std::string>> const commands = {{"newdk", "s1", "a.b", "1024"},
                                                            {"newcert", "--subject=/CN=x"}};
    for (auto const& command : commands) {
        for (int kilobytes = 6000; kilobytes <= 24000; kilobytes += 250) {
            SCOPED_TRACE(command[0] + " under ulimit -v " + std::to_string(kilobytes));
            std::string script = "ulimit -v " + std::to_string(kilobytes) + " && rm -f s1.a.b.* && exec \"$0\"";
            for (std::string const& word : command)
                script += " " + word;
            ProgramOptions options;
            options.cwd = dir;
            ProgramResult r = runProgram("/bin/sh", {"-c", script, TVLOKEYTOOL_PATH}, options);
            ASSERT_EQ(0, r.termSignal) << r.err;
            if (r.exitStatus == 127) continue;
            if (r.exitStatus == 0) {
                EXPECT_EQ("", r.err);
                continue;
            }
            ASSERT_EQ(1, r.exitStatus) << r.err;
            ASSERT_FALSE(r.err.empty());
            EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << r.err;
        }
    }
    runProgram("/bin/rm", {"-rf", dir});
}
#endif
