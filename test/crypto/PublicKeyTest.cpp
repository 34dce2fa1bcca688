// Tests of PublicKey: reading a SubjectPublicKeyInfo and matching a key pair.
#include "crypto/PublicKey.h"

#include <string>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "CryptoTestSupport.h"
#include "TestSupport.h"

namespace {

class PublicKeyTest : public SharedKeyTest<1024> {
protected:
    static PrivateKey& key() { return **gKey; }
};

// The DER SubjectPublicKeyInfo of a library key.
std::string spki(void* key) {
    unsigned char* der = nullptr;
    int length = i2d_PUBKEY(static_cast<EVP_PKEY*>(key), &der);
    EXPECT_GT(length, 0);
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length > 0 ? length : 0));
    OPENSSL_free(der);
    return bytes;
}

StringDsc dsc(std::string const& s) { return StringDsc(s.data(), static_cast<int>(s.size())); }

} // namespace

// A key's own public half matches it; another key's does not.
TEST_F(PublicKeyTest, MatchesOnlyItsOwnPair) {
    std::string const der = spki(key().getKey());
    Ptr<PublicKey> published = PublicKey::readDer(dsc(der));
    EXPECT_TRUE(published->isRsa());
    EXPECT_TRUE(published->matches(key()));

    Ptr<PrivateKey> other = PrivateKey::newRsa(1024);
    EXPECT_FALSE(published->matches(*other));
    EXPECT_TRUE(PublicKey::readDer(dsc(spki(other->getKey())))->matches(*other));
}

// A key of another type reads, but is no RSA key and matches no RSA pair.
TEST_F(PublicKeyTest, OtherKeyTypes) {
    EVP_PKEY* ec = EVP_EC_gen("P-256");
    ASSERT_NE(nullptr, ec);
    std::string const der = spki(ec);
    EVP_PKEY_free(ec);
    Ptr<PublicKey> published = PublicKey::readDer(dsc(der));
    EXPECT_FALSE(published->isRsa());
    EXPECT_FALSE(published->matches(key()));
    EXPECT_EQ("", str(OpenSSL::getErrors()));
}

// What is not exactly one SubjectPublicKeyInfo fails, and leaves the error
// queue empty.
TEST_F(PublicKeyTest, RejectsWhatIsNoKey) {
    std::string const der = spki(key().getKey());
    std::string const cases[] = {"", "ABC", der.substr(0, der.size() - 1), der.substr(1)};
    for (std::string const& c : cases) {
        SCOPED_TRACE(c.size());
        try {
            PublicKey::readDer(dsc(c));
            ADD_FAILURE() << "no exception";
        } catch (SSLException const& e) {
            EXPECT_EQ(0u, std::string(e.what()).find("SSL error: error reading public key: ")) << e.what();
        }
        EXPECT_EQ("", str(OpenSSL::getErrors()));
    }
    EXPECT_THROW_MSG(PublicKey::readDer(dsc(der + "x")), SSLException,
                     "SSL error: error reading public key: bytes after the key");
    EXPECT_EQ("", str(OpenSSL::getErrors()));
}
