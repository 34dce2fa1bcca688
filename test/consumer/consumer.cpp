// consumer: another project's program on the library, installed (test/package) or a subdirectory (test/subproject).
#include <cstdio>
#include <cstring>

#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "lang/AssertionError.h"
#include "lang/MemoryHeap.h"
#include "lang/Ptr.h"
#include "lang/String.h"
#include "lang/StringObject.h"
#include "net/DnssecResolver.h"
#include "net/SmtpTlsProbe.h"

namespace {

int failures = 0;

void check(bool ok, char const* what) {
    if (!ok) {
        fprintf(stderr, "failed: %s\n", what);
        ++failures;
    }
}

} // namespace

// Exit status 0 when strings, objects, keys, the resolver and the TLS probe's
// linking work, the library's operator new is the one in use and assertion
// texts name the sources from the library's root.
int main() {
    String text("abc");
    text.append("def");
    check(text.equals("abcdef"), "strings append");
    try {
        text.SetLength(static_cast<int>(text.allocSize));
        check(false, "SetLength beyond the buffer throws");
    } catch (AssertionError const& e) {
        check(strcmp(e.getFile(), "src/lang/String.cpp") == 0, "assertion file relative to the library's root");
    }
    int* number = new int(1);
    check(MemoryHeap::isBlock(number), "operator new comes from the heap");
    delete number;
    Ptr<StringObject> object = StringObject::New(text);
    Ptr<StringObject> same = object;
    check(same == object && object->equals(StringObject::New("abcdef")), "objects and pointers work");

    OpenSSL::initialize();
    Ptr<PrivateKey> key = PrivateKey::newRsa(1024);
    String pem = key->writePem(CString(""));
    check(strncmp(pem.pointer, "-----BEGIN PRIVATE KEY-----\n", 28) == 0, "a new RSA key in PEM");
    check(key->isRsa() && key->getSize() == 1024, "an RSA key of 1024 bits");
    // libunbound comes along: a resolver is set up (nothing is sent).
    DnssecResolver resolver("192.0.2.1:5353", "");
    check(resolver.describe().equals("192.0.2.1 port 5353"), "a DNSSEC resolver is set up");
    // The TLS client links against libssl through the package's flags.
    SmtpTlsProbe probe(IpAddress::localhost(), 465);
    check(probe.describe().equals("127.0.0.1 port 465"), "a TLS probe names its server");
    if (failures == 0) printf("library works\n");
    return failures == 0 ? 0 : 1;
}
