// consumer: uses the library built as another project's subdirectory.
#include <cstdio>
#include <cstring>

#include "lang/AssertionError.h"
#include "lang/MemoryHeap.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "net/DnssecResolver.h"

namespace {

int failures = 0;

void check(bool ok, char const* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

} // namespace

// Exit status 0 when the assertion texts name the library's sources from its
// own root, the library's operator new is the one in use and a resolver can
// be set up.
int main() {
    String text("abc");
    try {
        text.SetLength(static_cast<int>(text.allocSize));
        check(false, "SetLength beyond the buffer throws");
    } catch (AssertionError const& e) {
        check(strcmp(e.getFile(), "src/lang/String.cpp") == 0, "assertion file relative to the library's root");
        fprintf(stdout, "%s\n", e.what());
    }
    int* number = new int(1);
    check(MemoryHeap::isBlock(number), "operator new comes from the heap");
    delete number;
    Ptr<StringObject> object = StringObject::New(text);
    check(object->equals(StringObject::New("abc")), "objects work");
    // libunbound comes along: a resolver is set up (nothing is sent).
    DnssecResolver resolver("192.0.2.1:5353", "");
    check(resolver.describe().equals("192.0.2.1 port 5353"), "a DNSSEC resolver is set up");
    return failures == 0 ? 0 : 1;
}
