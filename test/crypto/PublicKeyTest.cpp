// Tests of PublicKey: reading both DER forms of a public key and matching a key pair.
#include "crypto/PublicKey.h"

#include <string>
#include <type_traits>

#include <openssl/ec.h>
#include <openssl/err.h>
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

// The bare public key of a library key, without the SubjectPublicKeyInfo
// around it: PKCS#1 RSAPublicKey for RSA, the point for EC, the raw bytes
// for Ed25519.
std::string bareKey(void* key) {
    auto* evp = static_cast<EVP_PKEY*>(key);
    unsigned char* der = nullptr;
    int length = i2d_PublicKey(evp, &der);
    if (length <= 0) {
        ERR_clear_error();
        size_t size = 0;
        EXPECT_EQ(1, EVP_PKEY_get_raw_public_key(evp, nullptr, &size));
        std::string raw(size, '\0');
        EXPECT_EQ(1, EVP_PKEY_get_raw_public_key(evp, reinterpret_cast<unsigned char*>(&raw[0]), &size));
        return raw;
    }
    std::string bytes(reinterpret_cast<char*>(der), static_cast<size_t>(length));
    OPENSSL_free(der);
    return bytes;
}

StringDsc dsc(std::string const& s) { return StringDsc(s.data(), static_cast<int>(s.size())); }

// Only readDer makes a PublicKey; no pointer of any type turns into one.
static_assert(!std::is_constructible<PublicKey, void*>::value, "no PublicKey from an untyped pointer");
static_assert(!std::is_constructible<PublicKey, evp_pkey_st*>::value, "no public constructor");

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

// An RSA key reads from its SubjectPublicKeyInfo and from its bare
// RSAPublicKey (the tail of the former) alike, with its size, and either
// matches the pair; neither form takes bytes after it.
TEST_F(PublicKeyTest, ReadsBothEncodingsOfAnRsaKey) {
    struct Case {
        int bits;
        Ptr<PrivateKey> pair;
    } const cases[] = {{512, PrivateKey::newRsa(512)}, {1024, *gKey}, {2048, PrivateKey::newRsa(2048)}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.bits);
        std::string const info = spki(c.pair->getKey());
        std::string const bare = bareKey(c.pair->getKey());
        ASSERT_LT(bare.size(), info.size());
        EXPECT_EQ(bare, info.substr(info.size() - bare.size()));
        for (std::string const& der : {info, bare}) {
            Ptr<PublicKey> published = PublicKey::readDer(dsc(der));
            EXPECT_TRUE(published->isRsa());
            EXPECT_EQ("RSA", str(published->typeName()));
            EXPECT_EQ(c.bits, published->bits());
            EXPECT_TRUE(published->matches(*c.pair));
            EXPECT_EQ(c.bits == 1024, published->matches(key()));
            EXPECT_EQ("", str(OpenSSL::getErrors()));
            EXPECT_THROW_MSG(PublicKey::readDer(dsc(der + std::string(1, '\0'))), SSLException,
                             "SSL error: error reading public key: bytes after the key");
        }
    }
}

// Keys of other types read from their SubjectPublicKeyInfo, but are no RSA
// keys and match no RSA pair; the bare form is read for RSA alone.
TEST_F(PublicKeyTest, OtherKeyTypes) {
    struct Case {
        char const* type;
        char const* parameter;
        char const* name;
        int bits;
    } const cases[] = {{"EC", "P-256", "EC", 256}, {"ED25519", nullptr, "ED25519", 256}};
    for (Case const& c : cases) {
        SCOPED_TRACE(c.type);
        EVP_PKEY* made = c.parameter ? EVP_PKEY_Q_keygen(nullptr, nullptr, c.type, c.parameter)
                                     : EVP_PKEY_Q_keygen(nullptr, nullptr, c.type);
        ASSERT_NE(nullptr, made);
        Ptr<PrivateKey> pair(new PrivateKey(made));
        Ptr<PublicKey> published = PublicKey::readDer(dsc(spki(made)));
        EXPECT_FALSE(published->isRsa());
        EXPECT_EQ(c.name, str(published->typeName()));
        EXPECT_EQ(c.bits, published->bits());
        EXPECT_FALSE(published->matches(key()));
        EXPECT_TRUE(published->matches(*pair));
        EXPECT_EQ("", str(OpenSSL::getErrors()));
        std::string const bare = bareKey(made);
        EXPECT_THROW(PublicKey::readDer(dsc(bare)), SSLException);
        EXPECT_EQ("", str(OpenSSL::getErrors()));
    }
}

// What is not exactly one SubjectPublicKeyInfo fails, and leaves the error
// queue empty.
TEST_F(PublicKeyTest, RejectsWhatIsNoKey) {
    std::string const der = spki(key().getKey());
    std::string const bare = bareKey(key().getKey());
    std::string const cases[] = {
        "", "ABC", der.substr(0, der.size() - 1), der.substr(1), bare.substr(0, bare.size() - 1), bare.substr(1)};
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
