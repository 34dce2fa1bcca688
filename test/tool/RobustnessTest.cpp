// Black-box tests of the tool under adverse conditions: refused keys beside
// existing files, missing unnamed files, signals, exhausted memory, terminals.
#include <atomic>
#include <chrono>
#include <csignal>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ToolTestSupport.h"

namespace {

class RobustnessTest : public ScratchDirTest {};

char const ReportLines[] = "Private key saved to      s1.a.b.pem\nDNS (BIND) entry saved to s1.a.b.dns\n";

} // namespace

// The key is made before any file is looked at: with either file already
// there, a bit count the library refuses is reported as the key's error, and
// the file stays as it was.
TEST_F(RobustnessTest, KeyErrorComesBeforeExistingFiles) {
    for (char const* existing : {"s1.a.b.pem", "s1.a.b.dns"}) {
        SCOPED_TRACE(existing);
        shell("rm -f s1.a.b.*");
        writeFile(path(existing), "old");
        ProgramResult r = runTool({"newdk", "s1", "a.b", "100"});
        EXPECT_EQ(0u, r.err.find("Error creating key: SSL error: ")) << r.err;
        EXPECT_EQ(r.err.size() - 1, r.err.find('\n')) << "one line";
        EXPECT_EQ("", r.out);
        EXPECT_EQ(1, r.exitStatus);
        EXPECT_EQ(std::string(existing) + "\n", listing());
        EXPECT_EQ("old", readFile(path(existing)));
    }
}

#ifdef TVLO_SWAPSHIM_PATH
namespace {

std::string const Shim = std::string("LD_PRELOAD=") + TVLO_SWAPSHIM_PATH;

} // namespace

// Where files are made under their names, a .dns that cannot be created
// (for another reason than its existence) takes the .pem made before it along.
TEST_F(RobustnessTest, WithoutUnnamedFilesARefusedRecordLeavesNoKey) {
    ProgramOptions options;
    options.environment = {Shim, "TVLO_NO_TMPFILE=1", "TVLO_REFUSE_CREATE=.dns"};
    ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
    EXPECT_FAILED_WITH(r, "Error opening s1.a.b.dns, status = EACCES\n");
    EXPECT_EQ("", listing());
}

// A termination signal removes only what the run made: a file that another
// took the name of one of them with just before the signal stays, and the
// run's other file goes.
TEST_F(RobustnessTest, SignalSparesAFileReplacedUnderItsName) {
    struct Case {
        char const* replaced;
        char const* other;
        bool unnamed; // files made unnamed and named when complete
        char const* at;
        char const* count;
    } const cases[] = {
        // after both names, at the directory's sync
        {"s1.a.b.pem", "s1.a.b.dns", true, "fsync", "3"},
        {"s1.a.b.dns", "s1.a.b.pem", true, "fsync", "3"},
        // made under their names, at the second file's write
        {"s1.a.b.pem", "s1.a.b.dns", false, "write", "2"},
        {"s1.a.b.dns", "s1.a.b.pem", false, "write", "2"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.replaced) + (c.unnamed ? "" : " without unnamed files"));
        shell("rm -f s1.a.b.*");
        ProgramOptions options;
        options.environment = {Shim, std::string("TVLO_KILL_AT=") + c.at, std::string("TVLO_KILL_COUNT=") + c.count,
                               "TVLO_KILL_SIGNAL=" + std::to_string(SIGTERM),
                               "TVLO_REPLACE_BEFORE_KILL=" + path(c.replaced)};
        if (!c.unnamed) options.environment.push_back("TVLO_NO_TMPFILE=1");
        ProgramResult r = runTool({"newdk", "s1", "a.b", "1024"}, options);
        EXPECT_EQ(SIGTERM, r.termSignal) << r.err;
        EXPECT_EQ(std::string(c.replaced) + "\n", listing());
        EXPECT_EQ("replaced", readFile(path(c.replaced)));
    }
}

// A termination signal the caller ignored (trap '' or nohup) stays ignored:
// it arrives in the middle of the run, which goes on and finishes.
TEST_F(RobustnessTest, IgnoredSignalStaysIgnored) {
    struct Case {
        char const* ignoring;
        int sig;
    } const cases[] = {
        {"trap '' HUP; exec", SIGHUP},   {"trap '' INT; exec", SIGINT},   {"trap '' TERM; exec", SIGTERM},
        {"trap '' QUIT; exec", SIGQUIT}, {"exec /usr/bin/nohup", SIGHUP},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.ignoring);
        shell("rm -f s1.a.b.*");
        ProgramOptions options;
        options.cwd = _dir;
        options.environment = {Shim, "TVLO_KILL_AT=link", "TVLO_KILL_COUNT=1",
                               "TVLO_KILL_SIGNAL=" + std::to_string(c.sig)};
        ProgramResult r = runProgram(
            "/bin/sh", {"-c", std::string(c.ignoring) + " \"$0\" newdk s1 a.b 1024", TVLOKEYTOOL_PATH}, options);
        EXPECT_EQ(0, r.termSignal);
        EXPECT_EQ(0, r.exitStatus) << r.err;
        EXPECT_EQ(ReportLines, r.out);
        EXPECT_EQ("s1.a.b.dns\ns1.a.b.pem\n", listing());
    }
}

namespace {

// How a run with the heap exhausted from one allocation on ended.
struct ExhaustedRun {
    long point;
    ProgramResult result;
    std::string left; // the files left in its directory
};

// Runs the tool with arguments `args` once for each allocation point of
// `points`, four at a time, each in a directory of its own below `dir`.
std::vector<ExhaustedRun> runExhausted(std::string const& dir, std::vector<std::string> const& args,
                                       std::vector<long> const& points) {
    std::vector<ExhaustedRun> runs(points.size());
    std::atomic<size_t> next{0};
    auto worker = [&] {
        for (size_t i; (i = next++) < points.size();) {
            std::string const runDir = dir + "/run" + std::to_string(points[i]);
            ProgramOptions options;
            options.cwd = runDir;
            options.environment = {Shim, "TVLO_FAIL_ALLOC_AT=" + std::to_string(points[i])};
            runProgram("/bin/mkdir", {runDir});
            runs[i].point = points[i];
            runs[i].result = runProgram(TVLOKEYTOOL_PATH, args, options);
            runs[i].left = runProgram("/bin/ls", {"-A", runDir}).out;
            runProgram("/bin/rm", {"-rf", runDir});
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < 4; ++i)
        workers.emplace_back(worker);
    for (std::thread& t : workers)
        t.join();
    return runs;
}

// The number of allocations of a whole run of the tool with `args`.
long allocationCount(std::string const& dir, std::vector<std::string> const& args) {
    ProgramOptions options;
    options.cwd = dir;
    options.environment = {Shim, "TVLO_COUNT_ALLOCS=" + dir + "/count"};
    ProgramResult r = runProgram(TVLOKEYTOOL_PATH, args, options);
    EXPECT_EQ(0, r.exitStatus) << r.err;
    std::string const count = readFile(dir + "/count");
    runProgram("/bin/rm", {"-rf", dir + "/count", dir + "/s1.a.b.pem", dir + "/s1.a.b.dns"});
    return count.empty() ? 0 : std::stol(count);
}

// Whether `err` is one line of the errors a run out of memory may report:
// "Out of memory" for the heap's own failures, and the library's errors
// where the cryptographic library turned a failed allocation into its own.
bool isMemoryError(std::string const& err) {
    for (char const* prefix :
         {"Out of memory\n", "Error initializing OpenSSL\n", "OpenSSL pseudo-random number generator not initialized\n",
          "Error creating key: SSL error: ", "Error saving files: SSL error: "})
        if (err.compare(0, std::string(prefix).size(), prefix) == 0) return err.find('\n') == err.size() - 1;
    return false;
}

} // namespace

// The heap exhausted from any allocation of a help run on: the run ends by
// exit, with the whole help, or with one error line (after at most part of
// the help); most of these lines are "Out of memory".
TEST_F(RobustnessTest, ExhaustedMemoryAtEveryPointOfTheHelp) {
    ProgramResult help = runTool({"--help"});
    ASSERT_EQ(0, help.exitStatus);
    long const count = allocationCount(_dir, {"--help"});
    ASSERT_GT(count, 0);
    std::vector<long> points;
    for (long point = 1; point <= count; ++point)
        points.push_back(point);
    int failed = 0, outOfMemory = 0;
    for (ExhaustedRun const& run : runExhausted(_dir, {"--help"}, points)) {
        SCOPED_TRACE(run.point);
        ProgramResult const& r = run.result;
        ASSERT_EQ(0, r.termSignal) << r.err;
        if (r.exitStatus == 0) {
            EXPECT_EQ(help.out, r.out);
            EXPECT_EQ("", r.err);
            continue;
        }
        EXPECT_EQ(1, r.exitStatus);
        EXPECT_TRUE(isMemoryError(r.err)) << r.err;
        EXPECT_EQ(0u, help.out.find(r.out)) << "part of the help";
        ++failed;
        if (r.err == "Out of memory\n") ++outOfMemory;
    }
    EXPECT_GE(2 * outOfMemory, failed) << outOfMemory << " of " << failed;
    EXPECT_GT(outOfMemory, 0);
}

// The same for newdk at points spread over the whole run (every one would
// take minutes): it succeeds wholly, or reports one error line and leaves
// no file behind.
TEST_F(RobustnessTest, ExhaustedMemoryDuringNewDk) {
    std::vector<std::string> const args = {"newdk", "s1", "a.b", "1024"};
    long const count = allocationCount(_dir, args);
    ASSERT_GT(count, 0);
    // The last allocations belong to writing and naming the files. (Key
    // generation takes a varying number, so these are only about there.)
    std::set<long> spread;
    for (long point = 1; point <= count; point += count / 150 + 1)
        spread.insert(point);
    for (long point = count > 40 ? count - 40 : 1; point <= count; ++point)
        spread.insert(point);
    std::vector<long> const points(spread.begin(), spread.end());
    bool outOfMemory = false;
    for (ExhaustedRun const& run : runExhausted(_dir, args, points)) {
        SCOPED_TRACE(run.point);
        ProgramResult const& r = run.result;
        ASSERT_EQ(0, r.termSignal) << r.err;
        if (r.exitStatus == 0) {
            EXPECT_EQ(ReportLines, r.out);
            EXPECT_EQ("s1.a.b.dns\ns1.a.b.pem\n", run.left);
            continue;
        }
        EXPECT_EQ(1, r.exitStatus);
        EXPECT_TRUE(isMemoryError(r.err)) << r.err;
        EXPECT_EQ("", r.out);
        EXPECT_EQ("", run.left);
        outOfMemory = outOfMemory || r.err == "Out of memory\n";
    }
    EXPECT_TRUE(outOfMemory);
}
#endif

// Under a terminal, a key generation that ends within its first second shows
// no progress: a 1024-bit key, made in milliseconds, prints its report alone.
// A run that nonetheless took a second or more says nothing and is repeated.
TEST_F(RobustnessTest, NoProgressForAFastKey) {
    bool conclusive = false;
    for (int attempt = 0; attempt < 3 && !conclusive; ++attempt) {
        shell("rm -f s1.a.b.pem s1.a.b.dns");
        auto const start = std::chrono::steady_clock::now();
        ProgramOptions options;
        options.cwd = _dir;
        ProgramResult r = runProgram(
            "/usr/bin/script", {"-qec", std::string(TVLOKEYTOOL_PATH) + " newdk s1 a.b 1024", "/dev/null"}, options);
        double const seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_EQ(0, r.exitStatus) << r.out << r.err;
        if (seconds >= 1.0) continue;
        EXPECT_EQ("Private key saved to      s1.a.b.pem\r\nDNS (BIND) entry saved to s1.a.b.dns\r\n", r.out);
        conclusive = true;
    }
    EXPECT_TRUE(conclusive) << "every run took a second or more";
}
