// BatchRunner: the workers and the window of results in input order.
#include "tool/BatchRunner.h"

#include <utility>

#include "io/BufferedFile.h"
#include "io/InputStream.h"
#include "io/OutputStream.h"
#include "lang/AssertionError.h"
#include "lang/Thread.h"
#include "tool/BatchLineReader.h"
#include "tool/Names.h"

// A thread that checks lines until there are none left, on a stack of 1 MiB:
// a check runs the DNS, key and record code of a whole command, more than
// the default 128 KiB are meant for.
class BatchRunner::Worker : public Thread {
public:
    explicit Worker(BatchRunner& runner) : Thread("batch"), _runner(runner) {}

    Attributes const* getAttributes() const override {
        // Static, so that the returned pointer stays valid after the call.
        static Attributes const attributes = {PTHREAD_SCOPE_SYSTEM, SCHED_OTHER, sched_param(), 0, 1u << 20};
        return &attributes;
    }

    void run() override {
        try {
            _runner.work();
        } catch (...) {
            // An exception must not leave the thread's function. It is handed to the runner, and
            // run() throws it again on the caller's thread.
            _runner.fail(std::current_exception());
        }
    }

private:
    BatchRunner& _runner;
};

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

String wordsFound(int count) {
    String problem("expected \"selector domain [keyfile]\", found ");
    return problem.appendPl(count, "word", "", "s");
}

// The line number goes unused because takeLine has already put "line N: " in front of the problem.
String defaultRefusal(long long, StringDsc const& problem) { return concat(problem, "\n"); }

// The list file of runFile, whose failed reads name it.
class ListFile : public BufferedFile {
public:
    explicit ListFile(CString const& name) : _name(name) {}

    int read(char* into, int length) override {
        try {
            return BufferedFile::read(into, length);
        } catch (IOException const& e) {
            // A type of its own lets the caller of runFile tell a failed read of the list from a
            // failed write to the output.
            throw BatchInputException(concat("Error reading ", _name), e.getStatus());
        }
    }

private:
    String _name;
};

} // namespace

BatchRunner::LineKind BatchRunner::parseLine(StringDsc const& text, BatchLine& line, String& problem) {
    int length = text.length;
    // Lets lists with CRLF line ends through; a carriage return anywhere else is refused as a
    // control character.
    if (length > 0 && text.pointer[length - 1] == '\r') --length;
    StringDsc words[3];
    int count = 0;
    for (int i = 0; i < length;) {
        unsigned char const c = static_cast<unsigned char>(text.pointer[i]);
        if (isBlank(static_cast<char>(c))) {
            ++i;
            continue;
        }
        // "#" starts a comment only where a word would begin: "a#b" is one word, while "sel
        // example.com # note" has two. What follows the "#" is not checked for control characters.
        if (c == '#') break;
        int end = i;
        for (; end < length && !isBlank(text.pointer[end]); ++end) {
            unsigned char const b = static_cast<unsigned char>(text.pointer[end]);
            // The byte is unsigned, so those from 0x80 up, as in UTF-8 text, pass. A tab never
            // gets here, since it ends the word.
            if (b < 0x20 || b == 0x7F) {
                problem = "holds the control character 0x";
                problem.appendHexByte(b);
                return Bad;
            }
        }
        // Counting goes on past the third word, without storing, so that the message can give the
        // true number.
        if (count < 3) words[count] = StringDsc(text.pointer + i, end - i);
        ++count;
        i = end;
    }
    if (count == 0) return Skip;
    if (count > 3 || count < 2) {
        problem = wordsFound(count);
        return Bad;
    }
    line.selector = words[0];
    line.domain = words[1];
    // Empty when the line has only two words.
    line.keyFile = words[2];
    return Words;
}

BatchRunner::BatchRunner(Check check, int jobs)
    : _check(std::move(check)), _refusal(defaultRefusal), _jobs(jobs), _slots(static_cast<size_t>(jobs)) {
    // The one number sets the workers, the slots and the width of the window, and it is the
    // divisor that maps a sequence number to its slot.
    TVLO_ASSERT_INFO(jobs >= 1 && jobs <= MaxJobs, "jobs=%d", jobs);
}

BatchRunner::~BatchRunner() = default;

BatchSummary BatchRunner::runFile(CString const& path, OutputStream& out) {
    bool const standardInput = path.equals("-");
    ListFile file(standardInput ? CString("standard input") : path);
    try {
        if (standardInput)
            file.openStd(FileStdIn);
        else
            file.open(path, 0, nullptr);
    } catch (IOException const& e) {
        throw BatchInputException(e.getMessage(), StatusNoStatusCode);
    }
    BatchSummary const summary = run(file, out);
    file.close();
    return summary;
}

BatchSummary BatchRunner::run(InputStream& input, OutputStream& out) {
    BatchLineReader reader(input);
    _reader = &reader;
    _nextSequence = _nextToWrite = 0;
    _endOfInput = _stopping = false;
    _inputError = _checkError = nullptr;
    // A run that ended early may have left finished slots behind, and deliver() asserts that its
    // slot is free.
    for (Slot& slot : _slots)
        slot = Slot();
    std::vector<Ptr<Worker>> workers;
    BatchSummary summary;
    try {
        for (int i = 0; i < _jobs; ++i) {
            workers.push_back(new Worker(*this));
            workers.back()->start();
        }
        BatchResult result;
        for (;;) {
            // Asks without waiting first, so that the output is flushed only when the next result
            // is not there yet, not after every line.
            Next const next = nextResult(result, false);
            if (next == Finished) break;
            if (next == Pending) {
                // Whatever is written reaches the reader before the wait.
                out.flush();
                // A result obtained by waiting falls through to the write below, like one that was
                // ready at once.
                if (nextResult(result, true) == Finished) break;
            }
            // Written without the monitor held, so a slow output does not keep workers from
            // delivering.
            out.write(result.text);
            written();
            ++summary.results;
            ++summary.byStatus[result.status];
            if (result.status > summary.worst) summary.worst = result.status;
        }
        out.flush();
    } catch (...) {
        // The workers use this object and the local `reader`, so they must have ended before the
        // exception leaves this function.
        stopAndJoin(workers);
        throw;
    }
    stopAndJoin(workers);
    // The threads are joined, so both errors can be read without the monitor. A failed check goes
    // before a failed read.
    if (_checkError) std::rethrow_exception(_checkError);
    if (_inputError) std::rethrow_exception(_inputError);
    return summary;
}

void BatchRunner::work() {
    for (;;) {
        BatchLine line;
        String problem;
        long long sequence;
        bool bad;
        if (!takeLine(line, bad, problem, sequence)) return;
        BatchResult result;
        if (bad) {
            // A refused line takes a sequence number and a slot like a checked one, so its message
            // appears in its place among the results.
            result.text = _refusal(line.number, problem);
            result.status = 3;
        } else {
            result = _check(line);
            // The status serves as an index into byStatus in run().
            TVLO_ASSERT_INFO(result.status >= 0 && result.status < BatchSummary::Statuses, "status=%d", result.status);
        }
        deliver(sequence, std::move(result));
    }
}

bool BatchRunner::takeLine(BatchLine& line, bool& bad, String& problem, long long& sequence) {
    // One reader at a time; the others wait here, the writer does not.
    Mutex::Guard reading(_inputLock);
    {
        Monitor::Synchronizer sync(_monitor);
        // At most _jobs lines may be taken and not yet written. With 4 jobs and 0 to 3 handed out,
        // number 4 waits until result 0 is written, even if 1 to 3 are done.
        while (!_stopping && !_endOfInput && _nextSequence - _nextToWrite >= _jobs)
            _monitor.wait();
        if (_stopping || _endOfInput) return false;
    }
    // Only the holder of _inputLock takes sequence numbers, so the room
    // found above stays.
    for (;;) {
        StringDsc text;
        bool tooLong;
        bool more;
        try {
            more = _reader->next(text, tooLong);
        } catch (...) {
            Monitor::Synchronizer sync(_monitor);
            // A failed read is treated as the end of the input: the lines taken before it are
            // still checked and written, then run() throws the error.
            _inputError = std::current_exception();
            more = false;
        }
        if (!more) {
            Monitor::Synchronizer sync(_monitor);
            _endOfInput = true;
            // Wakes both the workers waiting for room and the writer, which may now have nothing
            // left to wait for.
            _monitor.notifyAll();
            return false;
        }
        line.number = _reader->lineNumber();
        LineKind kind = Bad;
        if (tooLong)
            problem = concat("longer than ", MaxLineBytes, " bytes");
        else
            kind = parseLine(text, line, problem);
        // Blank and comment lines use no sequence number, as no result would ever fill the slot.
        // They still count in the line numbers.
        if (kind == Skip) continue;
        bad = kind == Bad;
        if (bad) problem = concat("line ", line.number, ": ", problem);
        Monitor::Synchronizer sync(_monitor);
        // The run may have been stopped during the read, which happens without the monitor; the
        // line is then dropped.
        if (_stopping) return false;
        sequence = _nextSequence++;
        return true;
    }
}

void BatchRunner::deliver(long long sequence, BatchResult result) {
    Monitor::Synchronizer sync(_monitor);
    // No two pending results share a slot: with 4 jobs, number 5 goes to slot 1, and takeLine gave
    // it out only after number 1 was written.
    Slot& slot = _slots[static_cast<size_t>(sequence % _jobs)];
    TVLO_ASSERT(!slot.done);
    slot.result = std::move(result);
    slot.done = true;
    // The writer waits for this one number only, and a delivery makes no room for the workers, so
    // other results need no wake-up.
    if (sequence == _nextToWrite) _monitor.notifyAll();
}

BatchRunner::Next BatchRunner::nextResult(BatchResult& result, bool wait) {
    Monitor::Synchronizer sync(_monitor);
    for (;;) {
        // A failed check ends the output at once, even if finished results are waiting.
        if (_checkError) return Finished;
        Slot& slot = _slots[static_cast<size_t>(_nextToWrite % _jobs)];
        if (slot.done) {
            result = std::move(slot.result);
            slot.result = BatchResult();
            // `done` stays set, and the slot taken, until written() is called. Each Ready must be
            // followed by that call, or the next one would return the emptied result.
            return Ready;
        }
        // Both conditions are needed: at the end of the input, workers may still be checking lines
        // that have a number.
        if (_endOfInput && _nextToWrite == _nextSequence) return Finished;
        if (!wait) return Pending;
        _monitor.wait();
    }
}

void BatchRunner::written() {
    Monitor::Synchronizer sync(_monitor);
    _slots[static_cast<size_t>(_nextToWrite % _jobs)].done = false;
    ++_nextToWrite;
    // A slot is free: a worker may read the next line.
    _monitor.notifyAll();
}

void BatchRunner::fail(std::exception_ptr error) {
    Monitor::Synchronizer sync(_monitor);
    // The first error is kept; those of workers failing later are dropped.
    if (!_checkError) _checkError = error;
    _stopping = true;
    _monitor.notifyAll();
}

void BatchRunner::stopAndJoin(std::vector<Ptr<Worker>>& workers) {
    {
        Monitor::Synchronizer sync(_monitor);
        _stopping = true;
        _monitor.notifyAll();
    }
    // Joined without the monitor held, since the workers need it to see _stopping and to deliver.
    // A check under way is not interrupted but waited for.
    for (Ptr<Worker>& worker : workers)
        worker->join();
    workers.clear();
    // The reader is a local of run(), so the pointer must not outlive the workers.
    _reader = nullptr;
}
