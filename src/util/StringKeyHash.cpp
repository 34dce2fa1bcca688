// StringKeyHash: the comparison of keys ignoring case, out of the lookups' way.
#include "util/StringKeyHash.h"

bool StringKeyHash::sameIgnoringCase(StringDsc const& a, StringDsc const& b) {
    for (int i = 0; i < a.length; ++i) {
        char x = a.pointer[i], y = b.pointer[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}
