// TerminationHandler: the process's last line of defence, and die().
#ifndef TVLO_LANG_TERMINATIONHANDLER_H
#define TVLO_LANG_TERMINATIONHANDLER_H

#include <exception>

// Reports fatal errors and aborts. Installed once at program start with
// initialize(), it owns the handler object and replaces the runtime's handler
// of uncaught exceptions. Subclasses decide where report lines go (writeLog)
// and what happens before the abort (uponTermination). No locking: initialize
// before other threads exist; terminate() and die() may run on any thread.
class TerminationHandler {
public:
    TerminationHandler() = default;
    virtual ~TerminationHandler() = default;
    TerminationHandler(TerminationHandler const&) = delete;
    TerminationHandler& operator=(TerminationHandler const&) = delete;

    // Receives one report line without prefix or line end. By default writes
    // "*** ", the text and a line end to standard error and flushes.
    virtual void writeLog(char const* text);
    virtual void uponTermination() {}

    // Installs `handler` (taking ownership); a handler installed before is deleted.
    static void initialize(TerminationHandler* handler);
    // One report line to the installed handler, else to standard error.
    // Swallows every exception.
    static void doWrite(char const* text) noexcept;
    static void logFatalException(std::exception const& e) noexcept;
    [[noreturn]] static void die(std::exception const& e) noexcept;
    // Registered with std::set_terminate.
    [[noreturn]] static void terminate() noexcept;

private:
    static TerminationHandler* _handler;
};

// Reports `e` as a fatal exception and aborts.
[[noreturn]] void die(std::exception const& e) noexcept;

#endif
