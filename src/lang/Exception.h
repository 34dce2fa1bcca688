// The exception tree: Throwable, Exception, RuntimeException and its kin.
#ifndef TVLO_LANG_EXCEPTION_H
#define TVLO_LANG_EXCEPTION_H

#include <exception>
#include <memory>

#include "lang/Ptr.h"
#include "lang/String.h"
// Upward: lang and lib lean on each other (withStatus takes a status code,
// a status names itself in a String).
#include "lib/status.h"

// Only named here (and complete once the includes above are), so that
// String.h can give its users the exceptions that the string operations
// throw, and status.h can include String.h.
class Status;
class StringObject;

// Root of every exception of the library. Thrown by value, caught by
// reference. what() goes through the virtual toString(), which goes through
// getMessage(), so a subclass overriding getMessage changes all three. The
// message is an immutable counted text that copies share, so copying an
// exception (as a throw may) never allocates and never throws.
class Throwable : public std::exception {
public:
    explicit Throwable(StringDsc const& message);
    // Shares the message; the copy starts without a what() buffer.
    Throwable(Throwable const& other) noexcept;
    Throwable& operator=(Throwable const&) = delete;
    ~Throwable() override;

    // Never throws; the text stays valid until the exception is destroyed or
    // what() is called again and finds the text changed. When building the
    // text fails (memory ran out), falls back to the message as it was given,
    // or to std::exception::what() for an exception without one.
    char const* what() const noexcept override;
    // The message, or an empty String for an exception made without one.
    virtual String getMessage() const;
    virtual String toString() const;

protected:
    Throwable();

private:
    mutable std::unique_ptr<String> _whatBuffer;
    // Null for an exception made without a message.
    Ptr<StringObject const> _message;
};

class Exception : public Throwable {
public:
    explicit Exception(StringDsc const& message) : Throwable(message) {}

protected:
    Exception() = default;
};

class RuntimeException : public Exception {
public:
    explicit RuntimeException(CString const& message) : Exception(message) {}
    // message + ", status = " + the status name: "x, status = EINVAL".
    static RuntimeException withStatus(CString const& message, Status status);

protected:
    RuntimeException() = default;
};

class IllegalStateException : public RuntimeException {
public:
    explicit IllegalStateException(CString const& message) : RuntimeException(message) {}
};

class IllegalArgumentException : public RuntimeException {
public:
    explicit IllegalArgumentException(CString const& message) : RuntimeException(message) {}
};

class UnsupportedOperationException : public RuntimeException {
public:
    explicit UnsupportedOperationException(CString const& message) : RuntimeException(message) {}
};

// Thrown by the collections with the message "No such element".
class NoSuchElementException : public RuntimeException {
public:
    explicit NoSuchElementException(CString const& message) : RuntimeException(message) {}
};

class IllegalMonitorStateException : public RuntimeException {
public:
    explicit IllegalMonitorStateException(CString const& message) : RuntimeException(message) {}
};

class IndexOutOfBoundsException : public RuntimeException {
public:
    IndexOutOfBoundsException() : RuntimeException("Index out of bounds") {}
    explicit IndexOutOfBoundsException(CString const& message) : RuntimeException(message) {}
};

class StringIndexOutOfBoundsException : public IndexOutOfBoundsException {
public:
    StringIndexOutOfBoundsException() : IndexOutOfBoundsException("String index out of bounds") {}
};

class InterruptedException : public Exception {
public:
    explicit InterruptedException(CString const& message) : Exception(message) {}
};

// Malformed text, thrown by the parsers and scanners.
class ParseException : public Exception {
public:
    explicit ParseException(CString const& message) : Exception(message) {}
};

// A user error of the key tool's commands.
class CommandException : public Exception {
public:
    explicit CommandException(CString const& message) : Exception(message) {}
};

#endif
