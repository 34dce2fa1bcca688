// TerminationHandler: fatal reports on standard error, then abort.
#include "lang/TerminationHandler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <iostream>
#include <typeinfo>

// Turns a fatal error into report lines followed by abort, along two routes: die for an exception
// the caller holds, and terminate for one the runtime found uncaught. Both write through doWrite,
// then give the installed handler its uponTermination call. With no handler installed, lines go to
// standard error.
TerminationHandler* TerminationHandler::_handler = nullptr;

namespace {

void writeDefault(char const* text) { std::cerr << "*** " << text << std::endl; }

// Appends `text` to the report, cut so that it never passes 255 bytes.
void appendCut(char (&report)[256], char const* text) {
    size_t used = strlen(report);
    // One byte is kept back for the terminator strncat adds: after the 15 characters of "Fatal
    // exception", 256 - 1 - 15 leaves room for 240.
    size_t room = sizeof report - 1 - used;
    strncat(report, text, room);
    report[sizeof report - 1] = '\0';
}

} // namespace

void TerminationHandler::writeLog(char const* text) { writeDefault(text); }

void TerminationHandler::initialize(TerminationHandler* handler) {
    // Registration happens when no handler is installed; a replacement just swaps the object. Null
    // removes the handler and brings back the default output.
    if (!_handler) {
        std::set_terminate(&TerminationHandler::terminate);
    } else {
        delete _handler;
    }
    _handler = handler;
}

void TerminationHandler::doWrite(char const* text) noexcept {
    try {
        if (_handler)
            _handler->writeLog(text);
        else
            writeDefault(text);
    } catch (...) {
    }
}

void TerminationHandler::logFatalException(std::exception const& e) noexcept {
    doWrite("Fatal exception:");
    doWrite(e.what());
}

void TerminationHandler::die(std::exception const& e) noexcept {
    logFatalException(e);
    if (_handler) {
        // An exception leaving this noexcept function would enter terminate instead of reaching
        // the abort below, so it is dropped.
        try {
            _handler->uponTermination();
        } catch (...) {
        }
    }
    abort();
}

void TerminationHandler::terminate() noexcept {
    static bool reporting = false;
    // If reporting itself ends up here again, the second entry skips the report.
    if (!reporting) {
        reporting = true;
        char report[256] = "Fatal exception";
        try {
            // Rethrowing is how the catch clauses below get at the exception's type and text.
            std::exception_ptr current = std::current_exception();
            // With nothing being handled there is nothing to report.
            if (current) std::rethrow_exception(current);
        } catch (std::exception const& e) {
            char const* mangled = typeid(e).name();
            int status = 0;
            // Returns a malloc'ed name, or null on failure, when the mangled name is used instead.
            // A std::runtime_error gives "Fatal exception (std::runtime_error):".
            char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
            appendCut(report, " (");
            appendCut(report, status == 0 && demangled ? demangled : mangled);
            appendCut(report, "):");
            ::free(demangled);
            doWrite(report);
            // Written as its own line, so the 255-byte limit of the report does not cut the
            // message.
            doWrite(e.what());
        } catch (...) {
            appendCut(report, " (unknown type)");
            doWrite(report);
        }
    }
    if (_handler) {
        try {
            _handler->uponTermination();
        } catch (...) {
        }
    }
    abort();
}

void die(std::exception const& e) noexcept { TerminationHandler::die(e); }
