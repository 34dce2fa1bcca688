// StringObject: immutable counted text, its hash and equality.
#include "lang/StringObject.h"

#include "lang/MemoryHeap.h"
#include "lang/TerminationHandler.h"

// Copies counted text into heap buffers that each object owns until its destructor frees them, and
// hashes and compares by length, so zero bytes inside a text count. New hands out one shared
// object for empty text once initializePool has filled this pointer; before that, each empty text
// gets its own object.
Ptr<StringObject> StringObject::_emptyString;

namespace {

char const* copyText(StringDsc const& text) {
    char* buffer = static_cast<char*>(MemoryHeap::allocate(static_cast<std::size_t>(text.length) + 1));
    // memcpy needs a valid pointer even for zero bytes, so an empty text skips it and gets just
    // the terminator.
    if (text.length > 0) memcpy(buffer, text.pointer, static_cast<size_t>(text.length));
    buffer[text.length] = '\0';
    return buffer;
}

} // namespace

StringObject::StringObject(StringDsc const& text) : CString(copyText(text), text.length) {}

StringObject::~StringObject() {
    try {
        MemoryHeap::free(const_cast<char*>(pointer));
    } catch (std::exception const& e) {
        // A destructor must not let an exception out, so a failed release ends the process with a
        // report.
        die(e);
    }
}

Ptr<StringObject> StringObject::New(StringDsc const& text) {
    if (text.length == 0 && _emptyString) return _emptyString;
    return Ptr<StringObject>(new StringObject(text));
}

Ptr<StringObject> const& StringObject::initializePool() {
    if (!_emptyString) _emptyString = Ptr<StringObject>(new StringObject(StringDsc()));
    return _emptyString;
}

int32_t StringObject::hashCode() const {
    uint32_t hash = 0;
    // The signed cast makes the hash independent of the platform's char signedness: byte 0xE9 adds
    // -23, wrapped modulo 2^32.
    for (int i = 0; i < length; ++i)
        hash = hash * 5 + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(pointer[i])));
    return static_cast<int32_t>(hash);
}

bool StringObject::equals(Ptr<Object> const& other) const {
    if (!other) return false;
    auto const* text = dynamic_cast<StringObject const*>(other.get());
    if (!text) return other.get() == this;
    return text->length == length && memcmp(text->pointer, pointer, static_cast<size_t>(length)) == 0;
}
