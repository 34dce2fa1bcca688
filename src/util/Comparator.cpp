// Comparator, and StringObject::Comparator for byte order of texts.
#include "util/Comparator.h"

#include <cstring>
#include <typeinfo>

#include "lang/AssertionError.h"

namespace {

// The StringObject behind `object`; std::bad_cast for any other class. A
// plain StringObject, the usual case, needs no dynamic cast.
StringObject const* asString(Ptr<Object> const& object) {
    TVLO_ASSERT(object);
    Object const* raw = object.get();
    if (typeid(*raw) == typeid(StringObject)) return static_cast<StringObject const*>(raw);
    return Ptr<StringObject const>(object).get();
}

} // namespace

int StringObject::Comparator::compare(Ptr<Object> a, Ptr<Object> b) const {
    StringObject const* sa = asString(a);
    StringObject const* sb = asString(b);
    int n = sa->length < sb->length ? sa->length : sb->length;
    // memcmp compares as unsigned bytes.
    int c = memcmp(sa->pointer, sb->pointer, static_cast<size_t>(n));
    if (c > 0) return 1;
    if (c < 0) return -1;
    return sa->length - sb->length;
}
