// BatchRunner: many checks from a list of lines, run at once, their results in the order of the lines.
#ifndef TVLO_TOOL_BATCHRUNNER_H
#define TVLO_TOOL_BATCHRUNNER_H

#include <exception>
#include <functional>
#include <vector>

#include "lang/Monitor.h"
#include "lang/Mutex.h"
#include "lang/Ptr.h"
#include "lang/String.h"
#include "lib/IOException.h"
#include "tool/BatchLineReader.h"

class InputStream;
class OutputStream;

// One line of a batch to check: its number in the input (from 1) and its
// words, "selector domain [keyfile]".
struct BatchLine {
    long long number = 0;
    String selector;
    String domain;
    // Empty when the line names none.
    String keyFile;
};

// What one line's check reports: the text to write (whole lines, each ending
// in a line feed; empty writes nothing) and the exit status, 0 to 3.
struct BatchResult {
    String text;
    int status = 0;
};

// The counts of a finished batch: the results written and how many had
// each status, and the worst (highest) status among them, 0 for none.
struct BatchSummary {
    static constexpr int Statuses = 4;
    long long results = 0;
    long long byStatus[Statuses] = {};
    int worst = 0;
};

// The list of a batch could not be opened or read; the message names it:
// "Error opening list: file not found, status = ENOENT", "Error reading
// list, status = EISDIR".
class BatchInputException : public IOException {
public:
    BatchInputException(CString const& message, Status status) : IOException(message, status) {}
};

// Reads lines from an input stream, checks each with a function it is given
// on up to `jobs` threads of its own at once, and writes each line's result
// as soon as it and every line before it are done, in the order of the
// input. At most `jobs` lines are between being read and being written, so
// memory stays the same however long the input is: a slow line holds the
// others back rather than letting results pile up. The check runs on the
// worker threads, any number at once; the output stream is written only by
// the thread that called run(), which waits on a monitor and so must be the
// main thread or a Thread of the library. One run at a time per object.
class BatchRunner {
public:
    static constexpr int DefaultJobs = 16;
    static constexpr int MaxJobs = 128;
    // The longest line taken, line feed not counted; a longer one is a bad
    // line of its own.
    static constexpr int MaxLineBytes = BatchLineReader::MaxLineBytes;

    // The check of one line. It may run on any thread, many at once, and
    // should report what the user, the files or the network do as a result
    // rather than throw: an exception ends the run (run() rethrows it).
    using Check = std::function<BatchResult(BatchLine const&)>;
    // The result of a line that is not "selector domain [keyfile]", from its
    // number and the problem ("line 3: longer than 8192 bytes"); the status
    // is always 3. The default writes the problem and a line feed.
    using Refusal = std::function<String(long long number, StringDsc const& problem)>;

    // `jobs` from 1 to MaxJobs (asserted).
    BatchRunner(Check check, int jobs);
    ~BatchRunner();
    BatchRunner(BatchRunner const&) = delete;
    BatchRunner& operator=(BatchRunner const&) = delete;

    void setRefusal(Refusal refusal) { _refusal = std::move(refusal); }

    // Checks every line of `input` and writes the results to `out`, flushing
    // it whenever the next result is not ready yet. A failure to read the
    // input comes after the results of the lines read before it; a failure to
    // write, or an exception of the check, stops the run at once. Either way
    // the threads have ended when run() returns or throws.
    BatchSummary run(InputStream& input, OutputStream& out);
    // run() over the file at `path`, or over standard input for "-". A
    // failure to open or read it is a BatchInputException.
    BatchSummary runFile(CString const& path, OutputStream& out);

    enum LineKind { Skip, Words, Bad };
    // What one line (without its line feed) holds: nothing to check (blank,
    // or a comment: "#" at the start of a word begins one, to the end of the
    // line), the words of a line to check into `line` (a CR at the end is
    // dropped; spaces and tabs separate words), or a problem. `line.number`
    // is not touched.
    //   "s1 example.com" -> Words {s1, example.com, ""}
    //   "s1 example.com keys/s1.pem # new key" -> Words {s1, example.com, keys/s1.pem}
    //   "  # old keys" -> Skip
    //   "s1" -> Bad "expected \"selector domain [keyfile]\", found 1 word"
    static LineKind parseLine(StringDsc const& text, BatchLine& line, String& problem);

private:
    class Worker;
    struct Slot {
        bool done = false;
        BatchResult result;
    };

    void work();
    bool takeLine(BatchLine& line, bool& bad, String& problem, long long& sequence);
    void deliver(long long sequence, BatchResult result);
    enum Next { Ready, Pending, Finished };
    // The next result in input order into `result`; Pending (without `wait`)
    // when it is not done yet, Finished after the last one or a check's
    // exception. Its slot stays taken until written() says it was written.
    Next nextResult(BatchResult& result, bool wait);
    void written();
    void fail(std::exception_ptr error);
    void stopAndJoin(std::vector<Ptr<Worker>>& workers);

    Check _check;
    Refusal _refusal;
    int _jobs;
    // Held by the worker that reads the input, around the whole read.
    Mutex _inputLock;
    BatchLineReader* _reader = nullptr;
    // Guards everything below; waited on for room in the window and for the
    // next result.
    Monitor _monitor;
    std::vector<Slot> _slots;
    long long _nextSequence = 0;
    long long _nextToWrite = 0;
    bool _endOfInput = false;
    bool _stopping = false;
    std::exception_ptr _inputError;
    std::exception_ptr _checkError;
};

#endif
