// The host's network identity: qualified name, resolver settings, interfaces.
#include "net/inet.h"

#include <cstring>

String qualifyDomain(CString const& name, StringDsc const& defaultDomain) {
    String result(name);
    if (name.length > 0 && memchr(name.pointer, '.', static_cast<size_t>(name.length)) == nullptr &&
        name.pointer[0] != '[' && defaultDomain.length > 0)
        result.append('.').append(defaultDomain);
    return result;
}
