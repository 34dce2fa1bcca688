// Tests of PrivateKey: generation, the PEM forms, reading back, failures.
#include "crypto/PrivateKey.h"

#include <string>
#include <type_traits>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "CryptoTestSupport.h"
#include "TestSupport.h"

namespace {

std::string const readError = "SSL error: error reading private key: ";

class PrivateKeyTest : public SharedKeyTest<1024> {
protected:
    static PrivateKey& key() { return **gKey; }
};

// Runs `statement`, which must throw SSLException whose text is `prefix`
// followed by the library's error lines, each ending in ";" (at least one
// when `withLines`), and leave the error queue empty.
#define EXPECT_SSL_ERROR_LINES(statement, prefix, withLines)                                                           \
    do {                                                                                                               \
        bool thrown = false;                                                                                           \
        try {                                                                                                          \
            statement;                                                                                                 \
        } catch (SSLException const& e) {                                                                              \
            thrown = true;                                                                                             \
            std::string what = e.what();                                                                               \
            EXPECT_EQ(prefix, what.substr(0, std::string(prefix).size())) << what;                                     \
            if (withLines || what.size() > std::string(prefix).size()) {                                               \
                EXPECT_GT(what.size(), std::string(prefix).size()) << what;                                            \
                EXPECT_EQ(';', what.back()) << what;                                                                   \
            }                                                                                                          \
        }                                                                                                              \
        EXPECT_TRUE(thrown) << #statement " did not throw SSLException";                                               \
        EXPECT_EQ("", str(OpenSSL::getErrors())) << "the error queue was drained";                                     \
    } while (0)
#define EXPECT_SSL_ERROR(statement, prefix) EXPECT_SSL_ERROR_LINES(statement, prefix, true)

// Splits a PEM text into its lines, each without its line feed; a text that
// does not end in a line feed gets a last element "<unterminated>".
std::vector<std::string> pemLines(std::string const& pem) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < pem.size()) {
        size_t end = pem.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back("<unterminated>");
            break;
        }
        lines.push_back(pem.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Checks a single PEM block with `label`, of Base64 lines of 64 characters
// except the last.
void expectPemBlock(std::string const& pem, std::string const& label) {
    SCOPED_TRACE(pem);
    std::vector<std::string> lines = pemLines(pem);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ("-----BEGIN " + label + "-----", lines.front());
    EXPECT_EQ("-----END " + label + "-----", lines.back());
    for (size_t i = 1; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(std::string::npos,
                  lines[i].find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="));
        if (i + 2 < lines.size())
            EXPECT_EQ(64u, lines[i].size()) << "line " << i;
        else
            EXPECT_LE(lines[i].size(), 64u);
    }
}

// The library's own PEM writers, for comparison.
std::string libraryPem(EVP_PKEY* key, bool privatePart) {
    BIO* bio = BIO_new(BIO_s_mem());
    EXPECT_NE(nullptr, bio);
    if (!bio) return "";
    int written = privatePart ? PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr)
                              : PEM_write_bio_PUBKEY(bio, key);
    EXPECT_EQ(1, written);
    char* data = nullptr;
    long length = BIO_ctrl(bio, BIO_CTRL_INFO, 0, static_cast<void*>(&data));
    std::string pem(data, static_cast<size_t>(length));
    BIO_free(bio);
    return pem;
}

// A key of `type` ("RSA" or "RSA-PSS") of `bits` bits and `primes` primes,
// made by the library alone.
EVP_PKEY* libraryRsa(char const* type, int bits, int primes) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    size_t primeCount = static_cast<size_t>(primes);
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_RSA_BITS, &bits),
        OSSL_PARAM_construct_size_t(OSSL_PKEY_PARAM_RSA_PRIMES, &primeCount),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    EXPECT_EQ(1, EVP_PKEY_keygen_init(context));
    EXPECT_EQ(1, EVP_PKEY_CTX_set_params(context, params));
    EXPECT_EQ(1, EVP_PKEY_keygen(context, &key));
    EVP_PKEY_CTX_free(context);
    return key;
}

// A PrivateKey wraps a key of the library's type only.
static_assert(!std::is_constructible<PrivateKey, void*>::value, "no PrivateKey from an untyped pointer");
static_assert(std::is_constructible<PrivateKey, EVP_PKEY*>::value, "a PrivateKey wraps an EVP_PKEY");
static_assert(!std::is_copy_constructible<EvpKey>::value && !std::is_copy_assignable<EvpKey>::value,
              "one owner per key object");

} // namespace

TEST_F(PrivateKeyTest, NewRsaMakesAKeyOfTheSize) {
    EXPECT_TRUE(key().isRsa());
    EXPECT_EQ(1024, key().getSize());
    Ptr<PrivateKey> small = PrivateKey::newRsa(520);
    EXPECT_EQ(520, small->getSize());
    EXPECT_NE(str(small->getPublicKeyPem()), str(key().getPublicKeyPem()));
}

// The library refuses these sizes; nothing is left queued. It queues no
// error for a negative size, which it cannot read as a size at all.
TEST_F(PrivateKeyTest, NewRsaRefusesSizesTheLibraryRefuses) {
    for (int bits : {0, 511}) {
        SCOPED_TRACE(bits);
        EXPECT_SSL_ERROR(PrivateKey::newRsa(bits), "SSL error: error generating private key: ");
    }
    EXPECT_SSL_ERROR_LINES(PrivateKey::newRsa(-1), "SSL error: error generating private key: ", false);
}

TEST_F(PrivateKeyTest, PemForms) {
    std::string const plain = str(key().writePem(""));
    expectPemBlock(plain, "PRIVATE KEY");
    EXPECT_EQ(std::string::npos, plain.find("ENCRYPTED"));
    expectPemBlock(str(key().writePem("secret")), "ENCRYPTED PRIVATE KEY");
    std::string const pub = str(key().getPublicKeyPem());
    expectPemBlock(pub, "PUBLIC KEY");
    EXPECT_EQ(pub, str(key().getPublicKeyPem()));
}

// The unencrypted private and the public PEM are the library's own texts,
// byte for byte, for keys of every size and kind, and leave no error queued.
TEST_F(PrivateKeyTest, PemFormsAreTheLibrarys) {
    struct Case {
        char const* name;
        Ptr<PrivateKey> key;
    } const cases[] = {
        {"RSA 1024", *gKey},
        {"RSA 512", PrivateKey::newRsa(512)},
        {"RSA 777, odd size", PrivateKey::newRsa(777)},
        {"RSA 2048", PrivateKey::newRsa(2048)},
        {"RSA read back", PrivateKey::readPem(key().writePem("pw"), "pw")},
        {"RSA of three primes", new PrivateKey(libraryRsa("RSA", 1024, 3))},
        {"RSA-PSS", new PrivateKey(libraryRsa("RSA-PSS", 1024, 2))},
        {"EC", new PrivateKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        auto* evp = static_cast<EVP_PKEY*>(c.key->getKey());
        ASSERT_NE(nullptr, evp);
        EXPECT_EQ(libraryPem(evp, true), str(c.key->writePem("")));
        EXPECT_EQ(libraryPem(evp, false), str(c.key->getPublicKeyPem()));
        EXPECT_EQ("", str(OpenSSL::getErrors()));
    }
}

// The openssl command reads each form and finds the same key in it.
TEST_F(PrivateKeyTest, OpensslCommandReadsWhatIsWritten) {
    SKIP_WITHOUT_OPENSSL_COMMAND();
    ScratchDir dir;
    std::string const pub = str(key().getPublicKeyPem());
    std::string const plainFile = dir.write("plain.pem", str(key().writePem("")));
    std::string const encryptedFile = dir.write("encrypted.pem", str(key().writePem("s3cret")));
    std::string const pubFile = dir.write("pub.pem", pub);

    ProgramResult r = openssl({"pkey", "-in", plainFile, "-pubout"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(pub, r.out);
    r = openssl({"pkey", "-in", encryptedFile, "-passin", "pass:s3cret", "-pubout"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_EQ(pub, r.out);
    r = openssl({"pkey", "-in", encryptedFile, "-passin", "pass:wrong", "-pubout"});
    EXPECT_NE(0, r.exitStatus);

    r = openssl({"asn1parse", "-in", encryptedFile});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.out.find(":PBES2")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(":des-ede3-cbc")) << r.out;

    r = openssl({"pkey", "-pubin", "-in", pubFile, "-noout", "-text"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    EXPECT_NE(std::string::npos, r.out.find("Public-Key: (1024 bit)")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find("Exponent: 65537 (0x10001)")) << r.out;
}

TEST_F(PrivateKeyTest, ReadPemRoundTrips) {
    std::string const pub = str(key().getPublicKeyPem());
    String const plain = key().writePem("");
    String const encrypted = key().writePem("secret");

    Ptr<PrivateKey> read = PrivateKey::readPem(plain, "");
    EXPECT_EQ(pub, str(read->getPublicKeyPem()));
    EXPECT_EQ(str(plain), str(read->writePem("")));
    EXPECT_EQ(pub, str(PrivateKey::readPem(plain, "ignored")->getPublicKeyPem()));
    read = PrivateKey::readPem(encrypted, "secret");
    EXPECT_TRUE(read->isRsa());
    EXPECT_EQ(pub, str(read->getPublicKeyPem()));
}

// readPem gives the key the library's general reader gives, for an RSA key
// of two primes (which it reads without the general reader's decoder
// lookup) and for the kinds it leaves to that reader.
TEST_F(PrivateKeyTest, ReadPemGivesTheLibrarysKey) {
    struct Case {
        char const* name;
        Ptr<PrivateKey> key;
    } const cases[] = {
        {"RSA 1024", *gKey},
        {"RSA 777, odd size", PrivateKey::newRsa(777)},
        {"RSA of three primes", new PrivateKey(libraryRsa("RSA", 1024, 3))},
        {"RSA-PSS", new PrivateKey(libraryRsa("RSA-PSS", 1024, 2))},
        {"EC", new PrivateKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"))},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const pem = str(c.key->writePem(""));
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        EVP_PKEY* library = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        ASSERT_NE(nullptr, library);
        Ptr<PrivateKey> read = PrivateKey::readPem(StringDsc(pem.data(), static_cast<int>(pem.size())), "");
        auto* ours = static_cast<EVP_PKEY*>(read->getKey());
        EXPECT_EQ(1, EVP_PKEY_eq(library, ours));
        EXPECT_EQ(std::string(EVP_PKEY_get0_type_name(library)), std::string(EVP_PKEY_get0_type_name(ours)));
        EXPECT_EQ(libraryPem(library, true), libraryPem(ours, true));
        EVP_PKEY_free(library);
        EXPECT_EQ("", str(OpenSSL::getErrors()));
    }
}

TEST_F(PrivateKeyTest, ReadPemFailures) {
    String const encrypted = key().writePem("secret");
    struct Case {
        char const* name;
        std::string pem;
        char const* password;
    } const cases[] = {
        {"wrong password", str(encrypted), "Secret"},
        {"no password", str(encrypted), ""},
        {"no PEM", "just some text\n", ""},
        {"empty", "", ""},
        {"truncated", str(encrypted).substr(0, 200), "secret"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_SSL_ERROR(PrivateKey::readPem(StringDsc(c.pem.data(), static_cast<int>(c.pem.size())), c.password),
                         readError);
    }
}

// writePem takes the longest password readPem can hand back, and no longer;
// readPem cuts a longer one.
TEST_F(PrivateKeyTest, PasswordLengthLimit) {
    std::string const longest(PrivateKey::MaxPasswordLength, 'p');
    String const pem = key().writePem(CString(longest.c_str()));
    EXPECT_EQ(str(key().getPublicKeyPem()),
              str(PrivateKey::readPem(pem, StringDsc(longest.c_str()))->getPublicKeyPem()));
    std::string const longer = longest + "extra";
    EXPECT_EQ(str(key().getPublicKeyPem()),
              str(PrivateKey::readPem(pem, StringDsc(longer.c_str()))->getPublicKeyPem()));
    EXPECT_SSL_ERROR(PrivateKey::readPem(pem, StringDsc(longest.c_str(), 1000)), readError);

    std::string const tooLong(PrivateKey::MaxPasswordLength + 1, 'p');
    EXPECT_THROW_MSG(key().writePem(CString(tooLong.c_str())), IllegalArgumentException,
                     "Private key password too long (1024 bytes, at most 1023)");
}

// Keys of other types are read as well, and are no RSA keys.
TEST_F(PrivateKeyTest, OtherKeyTypes) {
    Ptr<PrivateKey> ec(new PrivateKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")));
    ASSERT_NE(nullptr, ec->getKey());
    EXPECT_FALSE(ec->isRsa());
    Ptr<PrivateKey> read = PrivateKey::readPem(ec->writePem("pw"), "pw");
    EXPECT_FALSE(read->isRsa());
    EXPECT_EQ(str(ec->getPublicKeyPem()), str(read->getPublicKeyPem()));
    expectPemBlock(str(read->writePem("")), "PRIVATE KEY");
}

// The type name and strength of keys of each kind, which tell an RSA key fit
// for a DKIM record from the others; getSize counts whole bytes, bits() the
// exact size.
TEST_F(PrivateKeyTest, TypeAndStrength) {
    struct Case {
        Ptr<PrivateKey> key;
        char const* name;
        bool rsa;
        int bits;
    } const cases[] = {
        {PrivateKey::newRsa(512), "RSA", true, 512},
        {*gKey, "RSA", true, 1024},
        {PrivateKey::newRsa(2048), "RSA", true, 2048},
        {PrivateKey::newRsa(777), "RSA", true, 777},
        {new PrivateKey(libraryRsa("RSA-PSS", 1024, 2)), "RSA-PSS", false, 1024},
        {new PrivateKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")), "EC", false, 256},
        {new PrivateKey(EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519")), "ED25519", false, 256},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name + std::to_string(c.bits));
        ASSERT_NE(nullptr, c.key->getKey());
        EXPECT_EQ(c.name, str(c.key->typeName()));
        EXPECT_EQ(c.rsa, c.key->isRsa());
        EXPECT_EQ(c.bits, c.key->bits());
        Ptr<PrivateKey> read = PrivateKey::readPem(c.key->writePem(""), "");
        EXPECT_EQ(c.name, str(read->typeName()));
        EXPECT_EQ(c.bits, read->bits());
    }
    EXPECT_EQ(784, PrivateKey::newRsa(777)->getSize());
}

// An encrypted key read without a password fails with its own type, and
// only then: a wrong password, a text without a key and a damaged encrypted
// key are plain reading failures.
TEST_F(PrivateKeyTest, EncryptedKeyWithoutPassword) {
    std::string const encrypted = str(key().writePem("password"));
    EXPECT_SSL_ERROR(PrivateKey::readPem(StringDsc(encrypted.c_str()), ""), readError);
    try {
        PrivateKey::readPem(StringDsc(encrypted.c_str()), "");
        ADD_FAILURE() << "no exception";
    } catch (EncryptedKeyException const& e) {
        EXPECT_EQ(readError, std::string(e.what()).substr(0, readError.size())) << e.what();
    }
    EXPECT_EQ("", str(OpenSSL::getErrors()));
    struct Case {
        char const* name;
        std::string pem;
        char const* password;
    } const others[] = {
        {"wrong password", encrypted, "Password"},
        {"no key", "-----BEGIN PRIVATE KEY-----\n-----END PRIVATE KEY-----\n", ""},
        {"no PEM", "password\n", ""},
    };
    for (Case const& c : others) {
        SCOPED_TRACE(c.name);
        try {
            PrivateKey::readPem(StringDsc(c.pem.c_str()), c.password);
            ADD_FAILURE() << "no exception";
        } catch (SSLException const& e) {
            EXPECT_EQ(nullptr, dynamic_cast<EncryptedKeyException const*>(&e)) << e.what();
        }
        EXPECT_EQ("", str(OpenSSL::getErrors()));
    }
    EXPECT_EQ(str(key().getPublicKeyPem()),
              str(PrivateKey::readPem(StringDsc(encrypted.c_str()), "password")->getPublicKeyPem()));
}
