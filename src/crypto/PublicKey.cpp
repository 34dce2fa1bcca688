// PublicKey: reading a SubjectPublicKeyInfo and comparing it with a key pair.
#include "crypto/PublicKey.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/OpenSSL.h"
#include "crypto/SslOwner.h"

namespace {

using KeyOwner = SslOwner<EVP_PKEY, EVP_PKEY_free>;

EVP_PKEY* evpKey(void* key) { return static_cast<EVP_PKEY*>(key); }

[[noreturn]] void readFailed() {
    String message("error reading public key: ");
    message.append(OpenSSL::getErrors());
    throw SSLException(message);
}

} // namespace

PublicKey::PublicKey(void* key) : _key(key) {}

PublicKey::~PublicKey() {
    if (_key) EVP_PKEY_free(evpKey(_key));
}

Ptr<PublicKey> PublicKey::readDer(StringDsc const& der) {
    auto const* start = reinterpret_cast<unsigned char const*>(der.pointer);
    unsigned char const* next = start;
    // Decoding moves `next` past the bytes it used and leaves `start` alone, which the check for
    // trailing bytes relies on.
    KeyOwner key(d2i_PUBKEY(nullptr, &next, der.length));
    if (!key) readFailed();
    if (next != start + der.length) {
        // This message does not include the library's errors, so they are dropped here.
        ERR_clear_error();
        throw SSLException("error reading public key: bytes after the key");
    }
    Ptr<PublicKey> result(new PublicKey(key.get()));
    // The new PublicKey frees the key from now on; the owner covered only a failed allocation.
    key.release();
    return result;
}

bool PublicKey::isRsa() const {
    int type = EVP_PKEY_get_id(evpKey(_key));
    return type == EVP_PKEY_RSA || type == EVP_PKEY_RSA2;
}

bool PublicKey::matches(PrivateKey const& key) const {
    // The result is 1 for equal keys, 0 for different ones and negative for different types or an
    // unsupported comparison, so only 1 may count as a match.
    int same = EVP_PKEY_eq(evpKey(_key), static_cast<EVP_PKEY const*>(key.getKey()));
    // A failed comparison can queue errors that a later getErrors() would report.
    ERR_clear_error();
    return same == 1;
}
