// StringObject: an immutable, reference-counted text.
#ifndef TVLO_LANG_STRINGOBJECT_H
#define TVLO_LANG_STRINGOBJECT_H

#include "lang/Object.h"
#include "lang/String.h"

// A copy of a text held in a buffer of exactly length + 1 bytes, never
// changed after construction; may be read from any thread. Kept in
// collections through Ptr<StringObject>.
class StringObject : public Object, public CString {
public:
    // Byte order, case-sensitive, a proper prefix first. Defined in
    // util/Comparator.h beside the Comparator interface it implements, which
    // belongs to the collections: lang does not depend on util for it.
    class Comparator;

    // A new object holding a copy of `text`; an empty text gives the shared
    // empty object once initializePool() has run.
    static Ptr<StringObject> New(StringDsc const& text);
    static Ptr<StringObject> New(CString const& text) { return New(static_cast<StringDsc const&>(text)); }
    static Ptr<StringObject> New(char const* text) { return New(StringDsc(text)); }
    // Makes the shared empty object and returns the static pointer to it.
    static Ptr<StringObject> const& initializePool();

    explicit StringObject(StringDsc const& text);
    ~StringObject() override;

    // hash = hash * 5 + byte (signed), wrapping: "ab" -> 583.
    int32_t hashCode() const override;
    // Same bytes for another StringObject; identity for any other object.
    bool equals(Ptr<Object> const& other) const override;

private:
    static Ptr<StringObject> _emptyString;
};

#endif
