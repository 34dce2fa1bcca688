// Tests of BatchRunner: lines parsed, checks run at once, results in input order within the window.
#include "tool/BatchRunner.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "io/InputStream.h"
#include "io/OutputStream.h"
#include "lang/Exception.h"
#include "lib/IOException.h"

namespace {

// Serves a text in reads of at most `chunk` bytes, then, when `failAfter`
// is set, throws IOException "disk gone" instead of the end of the input.
class TextInput : public InputStream {
public:
    explicit TextInput(std::string text, size_t chunk = 1 << 20, bool failAfter = false)
        : _text(std::move(text)), _chunk(chunk), _failAfter(failAfter) {}

    int read(char* into, int length) override {
        if (_at == _text.size()) {
            if (_failAfter) throw IOException("disk gone", EIO);
            return -1;
        }
        size_t const n = std::min({_chunk, static_cast<size_t>(length), _text.size() - _at});
        _text.copy(into, n, _at);
        _at += n;
        return static_cast<int>(n);
    }

private:
    std::string _text;
    size_t _chunk;
    bool _failAfter;
    size_t _at = 0;
};

// Keeps what is written; the count of line feeds written may be read from
// any thread. With `failAt` set, the write of that number (from 1) throws.
class RecordingOutput : public OutputStream {
public:
    explicit RecordingOutput(int failAt = 0) : _failAt(failAt) {}

    void write(StringDsc const& text) override {
        std::lock_guard<std::mutex> lock(_mutex);
        if (++_writes == _failAt) throw IOException("Error writing to standard output", EPIPE);
        _text.append(text.pointer, static_cast<size_t>(text.length));
        _lines += std::count(text.pointer, text.pointer + text.length, '\n');
    }
    void flush() override {}

    std::string text() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _text;
    }
    long lines() const {
        std::lock_guard<std::mutex> lock(_mutex);
        return _lines;
    }

private:
    mutable std::mutex _mutex;
    std::string _text;
    long _lines = 0;
    int _writes = 0;
    int _failAt;
};

std::string dataLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += "s" + std::to_string(i) + " example.com\n";
    return text;
}

// The result the echoing check gives for a line.
std::string echo(BatchLine const& line) {
    return std::to_string(line.number) + " " + str(line.selector) + " " + str(line.domain) + " [" + str(line.keyFile) +
           "]\n";
}

BatchResult echoResult(BatchLine const& line, int status) {
    BatchResult result;
    result.text = echo(line).c_str();
    result.status = status;
    return result;
}

BatchResult echoMatch(BatchLine const& line) { return echoResult(line, 0); }

} // namespace

// What a line holds: nothing, the words, or the problem that makes it bad.
TEST(BatchRunnerTest, ParseLine) {
    struct Case {
        char const* text;
        BatchRunner::LineKind kind;
        char const* words; // selector|domain|keyfile, or the problem
    } const cases[] = {
        {"s1 example.com", BatchRunner::Words, "s1|example.com|"},
        {"  s1\texample.com  keys/s1.pem  ", BatchRunner::Words, "s1|example.com|keys/s1.pem"},
        {"s1 example.com\r", BatchRunner::Words, "s1|example.com|"},
        {"s1 example.com # renewed in May", BatchRunner::Words, "s1|example.com|"},
        {"s1 example.com k#1.pem", BatchRunner::Words, "s1|example.com|k#1.pem"},
        {"", BatchRunner::Skip, ""},
        {" \t\r", BatchRunner::Skip, ""},
        {"# old keys", BatchRunner::Skip, ""},
        {"   #s1 example.com", BatchRunner::Skip, ""},
        {"s1", BatchRunner::Bad, "expected \"selector domain [keyfile]\", found 1 word"},
        {"s1 #example.com", BatchRunner::Bad, "expected \"selector domain [keyfile]\", found 1 word"},
        {"s1 example.com a.pem b.pem", BatchRunner::Bad, "expected \"selector domain [keyfile]\", found 4 words"},
        {"s1 exa\001mple.com", BatchRunner::Bad, "holds the control character 0x01"},
        {"s1 example.com\x7F", BatchRunner::Bad, "holds the control character 0x7F"},
        {"s1 example.com\r\r", BatchRunner::Bad, "holds the control character 0x0D"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        BatchLine line;
        String problem;
        BatchRunner::LineKind const kind = BatchRunner::parseLine(StringDsc(c.text), line, problem);
        EXPECT_EQ(c.kind, kind);
        if (kind == BatchRunner::Words) {
            EXPECT_EQ(c.words, str(line.selector) + "|" + str(line.domain) + "|" + str(line.keyFile));
        } else if (kind == BatchRunner::Bad) {
            EXPECT_EQ(c.words, str(problem));
        }
    }
}

// Checks that end in random order still give their results in input order,
// whatever the reads cut the lines into.
TEST(BatchRunnerTest, ResultsInInputOrderUnderRandomDelays) {
    for (size_t chunk : {size_t(1), size_t(13), size_t(1) << 20}) {
        SCOPED_TRACE(chunk);
        std::vector<int> delays;
        std::mt19937 random(static_cast<unsigned>(chunk));
        for (int i = 0; i < 300; ++i)
            delays.push_back(static_cast<int>(random() % 3000));
        BatchRunner runner(
            [&](BatchLine const& line) {
                std::this_thread::sleep_for(std::chrono::microseconds(delays[static_cast<size_t>(line.number - 1)]));
                return echoResult(line, 0);
            },
            8);
        TextInput input(dataLines(300), chunk);
        RecordingOutput out;
        BatchSummary const summary = runner.run(input, out);
        std::string expected;
        for (int i = 1; i <= 300; ++i)
            expected += std::to_string(i) + " s" + std::to_string(i) + " example.com []\n";
        EXPECT_EQ(expected, out.text());
        EXPECT_EQ(300, summary.results);
        EXPECT_EQ(300, summary.byStatus[0]);
    }
}

// With N jobs, a line starts only when every line N or more before it has
// been written, and the N lines of a window do run at once: the first waits
// for the next N - 1 to finish.
TEST(BatchRunnerTest, AtMostJobsLinesBetweenReadAndWritten) {
    int const jobs = 4;
    RecordingOutput out;
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    std::vector<std::string> faults;
    BatchRunner runner(
        [&](BatchLine const& line) {
            std::unique_lock<std::mutex> lock(mutex);
            long const written = out.lines();
            if (line.number - 1 - written >= jobs)
                faults.push_back("line " + std::to_string(line.number) + " started with " + std::to_string(written) +
                                 " written");
            if (line.number == 1 &&
                !changed.wait_for(lock, std::chrono::seconds(20), [&] { return finished == jobs - 1; }))
                faults.push_back("lines 2 to 4 did not run beside line 1");
            ++finished;
            changed.notify_all();
            return echoResult(line, 0);
        },
        jobs);
    TextInput input(dataLines(40));
    BatchSummary const summary = runner.run(input, out);
    EXPECT_EQ(std::vector<std::string>(), faults);
    EXPECT_EQ(40, summary.results);
    EXPECT_EQ(40, out.lines());
}

// The summary counts each status and keeps the worst; a bad line counts as 3.
TEST(BatchRunnerTest, WorstStatusAndCounts) {
    struct Case {
        char const* statuses; // one digit per line, "b" for a bad line
        int worst;
        std::vector<long long> byStatus;
    } const cases[] = {
        {"", 0, {0, 0, 0, 0}},
        {"000", 0, {3, 0, 0, 0}},
        {"0100", 1, {3, 1, 0, 0}},
        {"2101", 2, {1, 2, 1, 0}},
        {"1b0", 3, {1, 1, 0, 1}},
        {"32", 3, {0, 0, 1, 1}},
        {"0000000000002", 2, {12, 0, 1, 0}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.statuses);
        std::string input;
        for (char const* p = c.statuses; *p != '\0'; ++p)
            input += *p == 'b' ? "bad\n" : std::string("s ") + *p + "\n";
        BatchRunner runner([](BatchLine const& line) { return echoResult(line, line.domain.pointer[0] - '0'); }, 3);
        TextInput in(input);
        RecordingOutput out;
        BatchSummary const summary = runner.run(in, out);
        EXPECT_EQ(c.worst, summary.worst);
        EXPECT_EQ(static_cast<long long>(strlen(c.statuses)), summary.results);
        EXPECT_EQ(c.byStatus, std::vector<long long>(summary.byStatus, summary.byStatus + BatchSummary::Statuses));
    }
}

// Comments and blank lines give no result; bad lines give one that names
// their line number, in its place; a line of MaxLineBytes is taken, a longer
// one is bad and the lines after it are read as usual.
TEST(BatchRunnerTest, CommentsBlankAndBadLines) {
    std::string const longest = "s1 example.com " + std::string(BatchRunner::MaxLineBytes - 15, 'k');
    std::string const tooLong = "s2 example.com " + std::string(3 * BatchRunner::MaxLineBytes, 'k');
    std::string const input = "# keys of 2027\n"
                              "\n"
                              "s1 a.example\r\n" +
                              longest + "\n" + "   \n" + "s1\n" + tooLong + "\n" + "s3 b.example # last\n" + tooLong +
                              "\n" + "s4 c.example";
    for (size_t chunk : {size_t(5), size_t(4096), size_t(1) << 20}) {
        SCOPED_TRACE(chunk);
        BatchRunner runner(echoMatch, 2);
        TextInput in(input, chunk);
        RecordingOutput out;
        BatchSummary const summary = runner.run(in, out);
        EXPECT_EQ("3 s1 a.example []\n"
                  "4 s1 example.com [" +
                      longest.substr(15) +
                      "]\n"
                      "line 6: expected \"selector domain [keyfile]\", found 1 word\n"
                      "line 7: longer than 8192 bytes\n"
                      "8 s3 b.example []\n"
                      "line 9: longer than 8192 bytes\n"
                      "10 s4 c.example []\n",
                  out.text());
        EXPECT_EQ(7, summary.results);
        EXPECT_EQ(3, summary.byStatus[3]);
    }
}

// The refusal gives a bad line's text, from its number and problem.
TEST(BatchRunnerTest, RefusalOfItsOwn) {
    BatchRunner runner(echoMatch, 2);
    runner.setRefusal([](long long number, StringDsc const& problem) {
        return String(("{\"line\": " + std::to_string(number) + ", \"problem\": \"" + str(problem) + "\"}\n").c_str());
    });
    TextInput in("s1 a.example\none\n");
    RecordingOutput out;
    runner.run(in, out);
    EXPECT_EQ("1 s1 a.example []\n"
              "{\"line\": 2, \"problem\": \"line 2: expected \"selector domain [keyfile]\", found 1 word\"}\n",
              out.text());
}

// A failing read ends the run after the results of the lines before it.
TEST(BatchRunnerTest, ReadFailureAfterTheLinesBefore) {
    BatchRunner runner(echoMatch, 4);
    TextInput in(dataLines(10), 1 << 20, true);
    RecordingOutput out;
    EXPECT_THROW_MSG(runner.run(in, out), IOException, "disk gone, status = EIO");
    EXPECT_EQ(10, out.lines());
}

// A failing write or an exception of a check stops the run at once: the
// lines after the window are never checked, and the same runner runs again.
TEST(BatchRunnerTest, FailuresStopTheRun) {
    std::atomic<int> checked(0);
    bool throwAtFive = false;
    BatchRunner runner(
        [&](BatchLine const& line) {
            ++checked;
            if (throwAtFive && line.number == 5) throw IllegalStateException("check broke");
            return echoResult(line, 0);
        },
        4);
    {
        TextInput in(dataLines(1000));
        RecordingOutput out(3);
        EXPECT_THROW_MSG(runner.run(in, out), IOException, "Error writing to standard output, status = EPIPE");
        EXPECT_LE(checked.load(), 3 + 4);
    }
    {
        checked = 0;
        throwAtFive = true;
        TextInput in(dataLines(1000));
        RecordingOutput out;
        EXPECT_THROW_MSG(runner.run(in, out), IllegalStateException, "check broke");
        EXPECT_LE(checked.load(), 5 + 4);
    }
    throwAtFive = false;
    TextInput in(dataLines(20));
    RecordingOutput out;
    EXPECT_EQ(20, runner.run(in, out).results);
}

// runFile reads a file, or standard input for "-"; what cannot be opened or
// read is a BatchInputException that names it.
TEST(BatchRunnerTest, RunFileAndStandardInput) {
    char path[] = "/tmp/batch-runner-test-XXXXXX";
    int const fd = mkstemp(path);
    ASSERT_NE(-1, fd);
    std::string const text = dataLines(3) + "# end\n";
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(fd, text.data(), text.size()));
    ::close(fd);
    std::string const expected = "1 s1 example.com []\n2 s2 example.com []\n3 s3 example.com []\n";
    BatchRunner runner(echoMatch, 2);
    {
        RecordingOutput out;
        EXPECT_EQ(3, runner.runFile(CString(path), out).results);
        EXPECT_EQ(expected, out.text());
    }
    {
        int const saved = ::dup(0);
        int const file = ::open(path, O_RDONLY);
        ASSERT_EQ(0, ::dup2(file, 0));
        ::close(file);
        RecordingOutput out;
        BatchSummary const summary = runner.runFile(CString("-"), out);
        ::dup2(saved, 0);
        ::close(saved);
        EXPECT_EQ(3, summary.results);
        EXPECT_EQ(expected, out.text());
    }
    ::unlink(path);
    RecordingOutput out;
    EXPECT_THROW_MSG(runner.runFile(CString(path), out), BatchInputException,
                     std::string("Error opening ") + path + ": file not found, status = ENOENT");
    EXPECT_THROW_MSG(runner.runFile("/", out), BatchInputException, "Error reading /, status = EISDIR");
    EXPECT_EQ("", out.text());
}
