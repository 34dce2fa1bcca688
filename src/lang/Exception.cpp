// Throwable and RuntimeException: messages and the lazily built what() text.
#include "lang/Exception.h"

#include "lib/status.h"

Throwable::Throwable(StringDsc const& message) : _whatBuffer(nullptr), _message(new String(message)) {}

Throwable::Throwable() : _whatBuffer(nullptr), _message(nullptr) {}

Throwable::Throwable(Throwable const& other)
    : std::exception(other), _whatBuffer(nullptr), _message(other._message ? new String(*other._message) : nullptr) {}

Throwable::~Throwable() {
    delete _whatBuffer;
    delete _message;
}

char const* Throwable::what() const noexcept {
    try {
        String text = toString();
        // An unchanged text keeps its buffer, so a pointer from an earlier
        // call stays valid.
        if (!_whatBuffer) _whatBuffer = new String(std::move(text));
        else if (!_whatBuffer->equals(text)) *_whatBuffer = std::move(text);
        return _whatBuffer->pointer;
    } catch (...) {
        return std::exception::what();
    }
}

String Throwable::getMessage() const { return _message ? String(*_message) : String(); }

String Throwable::toString() const { return getMessage(); }

RuntimeException RuntimeException::withStatus(CString const& message, Status status) {
    String text(message);
    text.append(", status = ");
    text.append(status.toString());
    return RuntimeException(text);
}
