// Main: the tool's entry, its standard descriptors, signals, standard output and error reporting.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <iostream>
#include <new>
#include <stdio_ext.h>
#include <unistd.h>

#include "crypto/OpenSSL.h"
#include "io/OutputStream.h"
#include "io/SignalCleanup.h"
#include "io/SystemError.h"
#include "lang/Exception.h"
#include "lang/MemoryHeap.h"
#include "lang/String.h"
#include "lang/TerminationHandler.h"
#include "lib/IOException.h"
#include "tool/Commands.h"
#include "tool/ErrorLines.h"
#include "tool/ExitStatus.h"
#include "tool/Names.h"
#include "util/CmdlineParser.h"

namespace {

// Writes to the process's standard output, byte for byte. One instance lives
// for the whole run of main. A failed write or flush throws IOException
// "Error writing to standard output" with the errno, so a full disk or a
// closed pipe is reported instead of being taken for success.
class StdoutOutputStream : public OutputStream {
public:
    void write(StringDsc const& text) override {
        errno = 0;
        std::cout.write(text.pointer, text.length);
        check();
    }
    void flush() override {
        errno = 0;
        std::cout.flush();
        check();
    }

private:
    static void check() {
        if (!std::cout)
            throw IOException("Error writing to standard output", errno ? Status(errno) : StatusNoStatusCode);
    }
};

// Descriptors 0 to 2 that are closed at start are held by /dev/null, read
// only, so that no file of the run gets one of them: a closed standard output
// or error still fails every write with EBADF, as it would closed.
void holdStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        int held = ::open("/dev/null", O_RDONLY);
        if (held == -1) {
            std::exit(1);
        }
        if (held != fd) {
            // Lower descriptors are all open, so this is not expected.
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// A closed pipe and the file-size limit become the EPIPE and EFBIG of the
// write, reported and cleaned up like any failed write; the termination
// signals remove the run's files first. A signal the caller had ignored
// stays ignored.
void installSignalHandlers() {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (int sig : {SIGPIPE, SIGXFSZ})
        if (::sigaction(sig, &ignore, nullptr) != 0) throwIOError("Error setting up signals", errno);
    SignalCleanup::installHandler();
}

// Standard output's buffer is the tool's own, so that what went through it
// (newcert's key) can be wiped at exit; the C library's would stay in memory.
char gStdoutBuffer[64 * 1024];

// Gives standard output its buffer, before anything is written there: full
// buffering, or line buffering on a terminal as before. On the way out of
// main it writes what is left, then wipes the buffer and drops what could
// not be written, so that exit has nothing to write again.
class StdoutBuffer {
public:
    StdoutBuffer() {
        ::setvbuf(stdout, gStdoutBuffer, ::isatty(STDOUT_FILENO) ? _IOLBF : _IOFBF, sizeof gStdoutBuffer);
    }
    ~StdoutBuffer() {
        ::fflush(stdout);
        ::__fpurge(stdout);
        ::explicit_bzero(gStdoutBuffer, sizeof gStdoutBuffer);
    }
    StdoutBuffer(StdoutBuffer const&) = delete;
    StdoutBuffer& operator=(StdoutBuffer const&) = delete;
};

int run(int argc, char** argv) {
    TerminationHandler::initialize(new TerminationHandler());
    installSignalHandlers();
    StdoutOutputStream out;
    OpenSSL::initialize();
    String flag;
    if (argc > 1 && CmdlineParser::getFlagName(flag, argv[1])) {
        if (!flag.equalsIgnoreCase("help") && !flag.equals("?"))
            throw CommandException(concat("Unknown flag \"", argv[1], "\""));
        printHelp(out);
    } else {
        if (argc <= 1) throw CommandException("No command specified");
        CmdlineParser::runCommand(gCmdTable, static_cast<OutputStream*>(&out), argc, argv);
    }
    out.flush();
    return 0;
}

} // namespace

// Exit status 0 after the help or a command that succeeded, 1 after an error,
// which is reported as one line on standard error (running out of memory is
// such an error too). The check commands tell their failures apart by the
// statuses of ExitStatus.
int main(int argc, char** argv) {
    holdStandardDescriptors();
    StdoutBuffer stdoutBuffer;
    if (!MemoryHeap::reserveForExceptions(64 * 1024)) {
        writeErrorLine("Out of memory");
        return 1;
    }
    try {
        return run(argc, argv);
    } catch (std::bad_alloc const&) {
        writeErrorLine("Out of memory");
    } catch (ExitStatusException const& e) {
        if (!e.isReported()) writeErrorLine(e.what());
        return e.exitStatus();
    } catch (ParseException const& e) {
        writeErrorLine(e.what());
        return argc > 1 ? usageErrorStatus(argv[1]) : ExitFailure;
    } catch (std::exception const& e) {
        writeErrorLine(e.what());
    }
    return 1;
}
