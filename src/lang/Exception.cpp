// Throwable and RuntimeException: messages and the lazily built what() text.
#include "lang/Exception.h"

#include "lang/StringObject.h"

Throwable::Throwable(StringDsc const& message) : _message(StringObject::New(message)) {}

Throwable::Throwable() = default;

Throwable::Throwable(Throwable const& other) noexcept : std::exception(other), _message(other._message) {}

Throwable::~Throwable() = default;

char const* Throwable::what() const noexcept {
    try {
        String text = toString();
        // An unchanged text keeps its buffer, so a pointer from an earlier
        // call stays valid.
        if (!_whatBuffer)
            _whatBuffer.reset(new String(std::move(text)));
        else if (!_whatBuffer->equals(text))
            *_whatBuffer = std::move(text);
        return _whatBuffer->pointer;
    } catch (...) {
        // Memory ran out: the message as it was given is still there.
        return _message ? _message->pointer : std::exception::what();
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
