// Fuzz target: the certificate subject parser. Only the documented
// exceptions escape and nothing leaks on any path; a subject that parses
// gives a signed certificate.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "crypto/X509CertificateGenerator.h"
#include "lang/Exception.h"

namespace {

Ptr<PrivateKey> const& key() {
    static Ptr<PrivateKey> const k = [] {
        OpenSSL::initialize();
        return PrivateKey::newRsa(1024);
    }();
    return k;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 1024) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));
    X509CertificateGenerator::Generator generator(key());
    bool parsed = allowing<IllegalStateException, ParseException, SSLException>(
        FUZZ_HERE, [&] { generator.setSubjectAndIssuer(text); });
    if (!parsed) return 0;
    FUZZ_CHECK(!input.empty() && input[0] == '/');
    generator.setSerialAndValidity(30);
    generator.setKeyAndSign();
    String pem = generator.getX509Certificate("");
    FUZZ_CHECK_STRING(pem);
    FUZZ_CHECK(str(pem).rfind("-----BEGIN CERTIFICATE-----\n", 0) == 0);
    return 0;
}
