// Comparator, and StringObject::Comparator for byte order of texts.
#include "util/Comparator.h"

#include <cstdint>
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
    return compareTexts(*asString(a), *asString(b));
}

int StringObject::Comparator::compareTexts(StringDsc const& a, StringDsc const& b) {
    int const n = a.length < b.length ? a.length : b.length;
    auto const* pa = reinterpret_cast<unsigned char const*>(a.pointer);
    auto const* pb = reinterpret_cast<unsigned char const*>(b.pointer);
    int i = 0;
    // Eight bytes at a time: read big-endian, the first differing byte
    // decides the order of the two words as it does that of the texts.
    for (; i + 8 <= n; i += 8) {
        uint64_t wa, wb;
        memcpy(&wa, pa + i, 8);
        memcpy(&wb, pb + i, 8);
        if (wa != wb) return __builtin_bswap64(wa) > __builtin_bswap64(wb) ? 1 : -1;
    }
    for (; i < n; ++i) {
        if (pa[i] != pb[i]) return pa[i] > pb[i] ? 1 : -1;
    }
    return a.length - b.length;
}
