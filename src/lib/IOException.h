// IOException and its subclasses FileNotFoundException, InterruptedIOException.
#ifndef TVLO_LIB_IOEXCEPTION_H
#define TVLO_LIB_IOEXCEPTION_H

#include "lang/Exception.h"
#include "lib/status.h"

// A failed I/O or system call, carrying its status. getMessage() is the
// message, then ", status = " and the status name unless no status was given:
// "open x, status = ENOENT".
class IOException : public Exception {
public:
    explicit IOException(CString const& message) : IOException(message, StatusNoStatusCode) {}
    IOException(CString const& message, Status status) : Exception(message), _status(status) {}
    IOException(StringDsc const& message, Status status) : Exception(message), _status(status) {}
    IOException(char const* message, Status status) : IOException(CString(message), status) {}
    explicit IOException(Status status) : Exception("IOException"), _status(status) {}

    Status getStatus() const { return _status; }
    String getMessage() const override;

private:
    Status _status;
};

// Always ENOENT.
class FileNotFoundException : public IOException {
public:
    explicit FileNotFoundException(CString const& message) : IOException(message, ENOENT) {}
};

class InterruptedIOException : public IOException {
public:
    explicit InterruptedIOException(CString const& message) : IOException(message) {}
};

#endif
