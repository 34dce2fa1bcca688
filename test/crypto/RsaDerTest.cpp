// Tests of RsaDer: the PKCS#1 forms read into keys, and null for everything else.
#include "crypto/RsaDer.h"

#include <memory>
#include <string>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "CryptoTestSupport.h"
#include "TestSupport.h"

namespace {

using KeyOwner = std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)>;

KeyOwner own(EVP_PKEY* key) { return KeyOwner(key, EVP_PKEY_free); }

// The PKCS#1 DER of a library key: RSAPrivateKey, or RSAPublicKey.
std::string pkcs1(EVP_PKEY* key, bool privatePart) {
    unsigned char* der = nullptr;
    int const length = privatePart ? i2d_PrivateKey(key, &der) : i2d_PublicKey(key, &der);
    EXPECT_GT(length, 0);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

EVP_PKEY* read(std::string const& der, bool privatePart) {
    auto const* bytes = reinterpret_cast<unsigned char const*>(der.data());
    long const length = static_cast<long>(der.size());
    return privatePart ? RsaDer::readPrivateKey(bytes, length) : RsaDer::readPublicKey(bytes, length);
}

class RsaDerTest : public SharedKeyTest<1024> {};

} // namespace

// Both forms of a real key give that key: the same public half, and the
// private form the same private numbers (the same DER written back).
TEST_F(RsaDerTest, ReadsBothFormsOfAKey) {
    auto* original = static_cast<EVP_PKEY*>((*gKey)->getKey());
    std::string const privateDer = pkcs1(original, true);
    KeyOwner pair = own(read(privateDer, true));
    ASSERT_NE(nullptr, pair.get());
    EXPECT_EQ(1, EVP_PKEY_eq(original, pair.get()));
    EXPECT_EQ(privateDer, pkcs1(pair.get(), true));
    KeyOwner pub = own(read(pkcs1(original, false), false));
    ASSERT_NE(nullptr, pub.get());
    EXPECT_EQ(1, EVP_PKEY_eq(original, pub.get()));
    EXPECT_EQ(1024, EVP_PKEY_get_bits(pub.get()));
    EXPECT_EQ("", str(OpenSSL::getErrors()));
}

// Everything but exactly those forms is null, the error queue untouched:
// the general readers decide about it.
TEST_F(RsaDerTest, NullForAnythingElse) {
    // 02 01 xx: a one-byte INTEGER.
    std::string const numbers8 = "\x02\x01\x0b\x02\x01\x03\x02\x01\x07\x02\x01\x05\x02\x01\x03"
                                 "\x02\x01\x01\x02\x01\x01\x02\x01\x02";
    struct Case {
        char const* name;
        std::string der;
        bool privatePart;
        bool read;
    } const cases[] = {
        {"modulus and exponent", std::string("\x30\x06\x02\x01\x0b\x02\x01\x03", 8), false, true},
        {"version 0 and eight numbers", std::string("\x30\x1b\x02\x01\x00", 5) + numbers8, true, true},
        {"empty", "", false, false},
        {"a negative modulus", std::string("\x30\x06\x02\x01\x8b\x02\x01\x03", 8), false, false},
        {"a byte after the key", std::string("\x30\x06\x02\x01\x0b\x02\x01\x03\x00", 9), false, false},
        {"cut short", std::string("\x30\x06\x02\x01\x0b\x02\x01", 7), false, false},
        {"three numbers", std::string("\x30\x09\x02\x01\x0b\x02\x01\x03\x02\x01\x05", 11), false, false},
        {"an OCTET STRING for a number", std::string("\x30\x06\x02\x01\x0b\x04\x01\x03", 8), false, false},
        {"not a SEQUENCE", std::string("\x31\x06\x02\x01\x0b\x02\x01\x03", 8), false, false},
        {"version 1 (more primes)", std::string("\x30\x1b\x02\x01\x01", 5) + numbers8, true, false},
        {"public form as a private key", std::string("\x30\x06\x02\x01\x0b\x02\x01\x03", 8), true, false},
        {"private form as a public key", std::string("\x30\x1b\x02\x01\x00", 5) + numbers8, false, false},
    };
    ERR_raise(ERR_LIB_USER, 1);
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        KeyOwner key = own(read(c.der, c.privatePart));
        EXPECT_EQ(c.read, key != nullptr);
        EXPECT_EQ(1, ERR_peek_last_error() == 0 ? 0 : ERR_GET_REASON(ERR_peek_last_error()))
            << "the error queued before is still the last";
    }
    ERR_clear_error();
}
