// Comparator, and StringObject::Comparator for byte order of texts.
#include "util/Comparator.h"

#include <cstring>

#include "lang/AssertionError.h"

int StringObject::Comparator::compare(Ptr<Object> a, Ptr<Object> b) const {
    Ptr<StringObject> sa(a);
    Ptr<StringObject> sb(b);
    TVLO_ASSERT(sa && sb);
    int n = sa->length < sb->length ? sa->length : sb->length;
    // memcmp compares as unsigned bytes.
    int c = memcmp(sa->pointer, sb->pointer, static_cast<size_t>(n));
    if (c > 0) return 1;
    if (c < 0) return -1;
    return sa->length - sb->length;
}
