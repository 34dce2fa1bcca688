// AssertionError and the out-of-line functions behind the assertion macros.
#include "lang/AssertionError.h"

#include <cstdarg>

#include "lang/Format.h"

// Turns a failed check into a thrown AssertionError. The macros reach one of the two functions at
// the end, which pass expression, file and line to a constructor. The parts stay separate until
// getMessage() joins them.
AssertionError::AssertionError(StringDsc const& expression, char const* file, int line)
    : _expression(StringObject::New(expression)), _file(file), _line(line) {}

AssertionError::AssertionError(char const* expression, char const* file, int line)
    : AssertionError(StringDsc(expression), file, line) {}

// The file pointer is copied without its text, so it must outlive every copy; the macros pass
// __FILE__, a literal.
AssertionError::AssertionError(AssertionError const& other) noexcept
    : Error(other), _expression(other._expression), _file(other._file), _line(other._line) {}

AssertionError::~AssertionError() = default;

String AssertionError::getMessage() const {
    String text(static_cast<StringDsc const&>(*_expression));
    text.append(" at ");
    text.append(_file);
    text.append(':');
    text.append(_line);
    return text;
}

void assertionFailed(char const* expression, char const* file, int line) {
    throw AssertionError(expression, file, line);
}

void assertionFailedInfo(char const* expression, char const* file, int line, char const* format, ...) {
    String text(expression);
    text.append("; ");
    va_list arguments;
    va_start(arguments, format);
    // Format throws on an unsupported directive, and va_end has to run on that path too.
    try {
        Format(text, format, &arguments);
    } catch (...) {
        va_end(arguments);
        throw;
    }
    va_end(arguments);
    throw AssertionError(text, file, line);
}
