// PrivateKey: RSA key generation and the PEM forms of a key.
#include "crypto/PrivateKey.h"

#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "crypto/OpenSSL.h"
#include "crypto/RsaDer.h"
#include "crypto/SslOwner.h"
#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lib/RawWrite.h"

namespace {

using KeyOwner = SslOwner<EVP_PKEY, EVP_PKEY_free>;
using KeyContextOwner = SslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// The pass-phrase buffer takes the password and a closing NUL. writePem refuses anything longer
// than the same limit, so a password it encrypts with is never cut when readPem uses it later.
static_assert(PrivateKey::MaxPasswordLength == PEM_BUFSIZE - 1, "readPem's buffer holds the password and a NUL");

// The text is built before the throw, while the callers' owners still hold their library objects;
// unwinding frees those afterwards.
[[noreturn]] void throwSslError(char const* what) {
    String message(what);
    message.append(OpenSSL::getErrors());
    throw SSLException(message);
}

// Never returns null, so callers wrap the result in a BioOwner without testing it.
BIO* newMemoryBio() {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) throw std::bad_alloc();
    return bio;
}

// The password of one readPem, and whether the library asked for it, which
// it does only for an encrypted key.
struct PasswordRequest {
    StringDsc const& password;
    bool asked;
};

// Hands the library the password of the PasswordRequest at `userdata`: at
// most size - 1 bytes, then a NUL. An empty password gives 0, which the
// library takes as no password at all.
int pemPasswordCallback(char* buffer, int size, int, void* userdata) {
    auto& request = *static_cast<PasswordRequest*>(userdata);
    request.asked = true;
    StringDsc const& password = request.password;
    int length = password.length < size - 1 ? password.length : size - 1;
    if (length < 0) length = 0;
    memcpy(buffer, password.pointer, static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}

// A PrivateKey owning `made`, a key the library has just made; `made` is
// freed when the PrivateKey cannot be allocated.
Ptr<PrivateKey> adopt(EVP_PKEY* made) {
    KeyOwner key(made);
    Ptr<PrivateKey> result(new PrivateKey(key.get()));
    // Until here both objects hold the key. Without the release it would be freed on leaving this
    // function and again by ~PrivateKey.
    key.release();
    return result;
}

// The PEM forms of an RSA key of two primes, built from the key's numbers.
// The library's own writers give the same bytes (DER has one form), but the
// first of them looks up every encoder its providers offer, which costs a run
// of the tool more than all of its other set-up; these use the library's
// ASN.1 and PEM writers alone. Each returns false, with the BIO emptied and
// the error queue as before, for a key of another kind, which the library's
// writers then handle.

using PrivateKeyInfoOwner = SslOwner<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using PublicKeyInfoOwner = SslOwner<X509_PUBKEY, X509_PUBKEY_free>;

// Whether `written`; if not, empties `bio` and drops the errors queued since
// `ERR_set_mark`.
bool finish(BIO* bio, bool written) {
    if (written) {
        ERR_clear_last_mark();
    } else {
        BIO_ctrl(bio, BIO_CTRL_RESET, 0, nullptr);
        ERR_pop_to_mark();
    }
    return written;
}

// PKCS#8 PrivateKeyInfo without encryption, a "PRIVATE KEY" block.
bool writeRsaPrivateKeyInfo(BIO* bio, EVP_PKEY* key) {
    ERR_set_mark();
    int length = 0;
    unsigned char* der = RsaDer::writeKey(key, true, length);
    if (!der) return finish(bio, false);
    PrivateKeyInfoOwner info(PKCS8_PRIV_KEY_INFO_new());
    if (!info ||
        PKCS8_pkey_set0(info.get(), OBJ_nid2obj(NID_rsaEncryption), 0, V_ASN1_NULL, nullptr, der, length) != 1) {
        OPENSSL_clear_free(der, static_cast<size_t>(length));
        return finish(bio, false);
    }
    return finish(bio, PEM_write_bio_PKCS8_PRIV_KEY_INFO(bio, info.get()) == 1);
}

// SubjectPublicKeyInfo, a "PUBLIC KEY" block.
bool writeRsaPublicKeyInfo(BIO* bio, EVP_PKEY* key) {
    ERR_set_mark();
    int length = 0;
    unsigned char* der = RsaDer::writeKey(key, false, length);
    if (!der) return finish(bio, false);
    PublicKeyInfoOwner info(X509_PUBKEY_new());
    if (!info ||
        X509_PUBKEY_set0_param(info.get(), OBJ_nid2obj(NID_rsaEncryption), V_ASN1_NULL, nullptr, der, length) != 1) {
        OPENSSL_free(der);
        return finish(bio, false);
    }
    return finish(bio, PEM_write_bio_X509_PUBKEY(bio, info.get()) == 1);
}

// The RSA key of the PKCS#8 PrivateKeyInfo in the `length` bytes at `der`
// (rsaEncryption with NULL parameters, no attributes), or null.
EVP_PKEY* rsaOfPrivateKeyInfo(unsigned char const* der, long length) {
    unsigned char const* next = der;
    PrivateKeyInfoOwner info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &next, length));
    if (!info || next != der + length || PKCS8_pkey_get0_attrs(info.get()) != nullptr) return nullptr;
    ASN1_OBJECT const* algorithm = nullptr;
    unsigned char const* key = nullptr;
    int keyLength = 0;
    X509_ALGOR const* identifier = nullptr;
    if (PKCS8_pkey_get0(&algorithm, &key, &keyLength, &identifier, info.get()) != 1 ||
        OBJ_obj2nid(algorithm) != NID_rsaEncryption)
        return nullptr;
    int parameterType = V_ASN1_UNDEF;
    void const* parameter = nullptr;
    X509_ALGOR_get0(nullptr, &parameterType, &parameter, identifier);
    if (parameterType != V_ASN1_NULL) return nullptr;
    return RsaDer::readPrivateKey(key, keyLength);
}

// The key of an unencrypted "PRIVATE KEY" block of an RSA key, the first
// block in `pem`, read without the library's decoder lookup (see RsaDer);
// null, with the error queue as it was, for anything else. The reverse of
// writeRsaPrivateKeyInfo.
EVP_PKEY* readRsaPrivateKeyInfo(StringDsc const& pem) {
    ERR_set_mark();
    EVP_PKEY* key = nullptr;
    BioOwner bio(BIO_new_mem_buf(pem.pointer, pem.length));
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* der = nullptr;
    long length = 0;
    if (bio && PEM_read_bio(bio.get(), &name, &header, &der, &length) == 1) {
        if (std::strcmp(name, PEM_STRING_PKCS8INF) == 0 && header[0] == '\0') key = rsaOfPrivateKeyInfo(der, length);
        OPENSSL_free(name);
        OPENSSL_free(header);
        OPENSSL_clear_free(der, static_cast<size_t>(length));
    }
    ERR_pop_to_mark();
    return key;
}

// The monotonic clock keeps a change of the system time from distorting the result. The nanosecond
// part may be negative: from 10.9 s to 12.1 s gives 2 - 0.8 = 1.2.
double secondsSince(timespec const& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// The progress of one generation, at the key context's application data.
struct Progress {
    int fd;
    timespec start;
    bool shown;
};

int progressCallback(EVP_PKEY_CTX* context) {
    auto* progress = static_cast<Progress*>(EVP_PKEY_CTX_get_app_data(context));
    if (!progress->shown) {
        if (secondsSince(progress->start) <= 1.0) return 1;
        progress->shown = true;
    }
    static char const marks[] = {'.', '+', '*'};
    int event = EVP_PKEY_CTX_get_keygen_info(context, 0);
    // Progress is a courtesy: a failed write is dropped.
    if (event >= 0 && event < 3) (void)writeAllBytes(progress->fd, &marks[event], 1);
    return 1;
}

// Shows the progress of one generation on a terminal, from its start to the
// end of the scope.
class ProgressDisplay {
public:
    ProgressDisplay(EVP_PKEY_CTX* context, int fd) : _progress{fd, {}, false} {
        if (_progress.fd < 0 || !isatty(_progress.fd)) return;
        clock_gettime(CLOCK_MONOTONIC, &_progress.start);
        EVP_PKEY_CTX_set_app_data(context, &_progress);
        EVP_PKEY_CTX_set_cb(context, progressCallback);
    }
    ~ProgressDisplay() {
        if (_progress.shown) (void)writeAllBytes(_progress.fd, "\n", 1);
    }
    ProgressDisplay(ProgressDisplay const&) = delete;
    ProgressDisplay& operator=(ProgressDisplay const&) = delete;

private:
    Progress _progress;
};

} // namespace

Ptr<PrivateKey> PrivateKey::newRsa(int bits, int progressFd) {
    OpenSSL::checkRandom();
    KeyContextOwner context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context) throwSslError("error setting private key: ");
    unsigned int exponent = 65537;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_RSA_BITS, &bits),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* generated = nullptr;
    bool made = EVP_PKEY_keygen_init(context.get()) > 0 && EVP_PKEY_CTX_set_params(context.get(), params) > 0;
    if (made) {
        ProgressDisplay progress(context.get(), progressFd);
        made = EVP_PKEY_keygen(context.get(), &generated) > 0;
    }
    if (!made) {
        EVP_PKEY_free(generated);
        throwSslError("error generating private key: ");
    }
    return adopt(generated);
}

Ptr<PrivateKey> PrivateKey::readPem(StringDsc const& pem, StringDsc const& password) {
    if (EVP_PKEY* read = readRsaPrivateKeyInfo(pem)) return adopt(read);
    EVP_PKEY* read;
    PasswordRequest request{password, false};
    {
        BioOwner bio(BIO_new_mem_buf(pem.pointer, pem.length));
        if (!bio) throw std::bad_alloc();
        read = PEM_read_bio_PrivateKey(bio.get(), nullptr, pemPasswordCallback, &request);
    }
    if (!read && request.asked && password.length == 0) {
        String message("error reading private key: ");
        message.append(OpenSSL::getErrors());
        throw EncryptedKeyException(message);
    }
    if (!read) throwSslError("error reading private key: ");
    return adopt(read);
}

String PrivateKey::writePem(CString const& password) const {
    if (password.length > MaxPasswordLength) {
        String message("Private key password too long (");
        message.append(password.length);
        message.append(" bytes, at most ");
        message.append(MaxPasswordLength);
        message.append(')');
        throw IllegalArgumentException(message);
    }
    BioOwner bio(newMemoryBio());
    EVP_CIPHER const* cipher = nullptr;
    unsigned char* passPhrase = nullptr;
    int passLength = 0;
    if (password.length > 0) {
        cipher = EVP_des_ede3_cbc();
        passPhrase = reinterpret_cast<unsigned char*>(const_cast<char*>(password.pointer));
        passLength = password.length;
    }
    if ((cipher || !writeRsaPrivateKeyInfo(bio.get(), _key.get())) &&
        PEM_write_bio_PrivateKey(bio.get(), _key.get(), cipher, passPhrase, passLength, nullptr, nullptr) != 1)
        throwSslError("error writing private key: ");
    String pem;
    long length = appendBioContents(pem, bio.get());
    TVLO_ASSERT(length > 0);
    return pem;
}

String PrivateKey::getPublicKeyPem() const {
    BioOwner bio(newMemoryBio());
    if (!writeRsaPublicKeyInfo(bio.get(), _key.get()) && PEM_write_bio_PUBKEY(bio.get(), _key.get()) != 1)
        throwSslError("error writing public key: ");
    String pem;
    appendBioContents(pem, bio.get());
    return pem;
}

int PrivateKey::getSize() const { return EVP_PKEY_get_size(_key.get()) * 8; }
