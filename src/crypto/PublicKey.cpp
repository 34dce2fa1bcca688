// PublicKey: reading a public key's DER and comparing it with a key pair.
#include "crypto/PublicKey.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "crypto/SslOwner.h"

namespace {

using KeyOwner = SslOwner<EVP_PKEY, EVP_PKEY_free>;

[[noreturn]] void readFailed() {
    String message("error reading public key: ");
    message.append(OpenSSL::getErrors());
    throw SSLException(message);
}

// The key in the `length` bytes at `next`, a SubjectPublicKeyInfo or else an
// RSAPublicKey; `next` is moved past what was read. Null when it is
// neither, with the errors of the first reading queued.
EVP_PKEY* readEither(unsigned char const*& next, long length) {
    unsigned char const* const start = next;
    EVP_PKEY* key = d2i_PUBKEY(nullptr, &next, length);
    if (key) return key;
    next = start;
    ERR_set_mark();
    key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &next, length);
    if (key) {
        ERR_clear_error();
    } else {
        ERR_pop_to_mark();
    }
    return key;
}

} // namespace

Ptr<PublicKey> PublicKey::readDer(StringDsc const& der) {
    auto const* start = reinterpret_cast<unsigned char const*>(der.pointer);
    unsigned char const* next = start;
    KeyOwner key(readEither(next, der.length));
    if (!key) readFailed();
    if (next != start + der.length) {
        ERR_clear_error();
        throw SSLException("error reading public key: bytes after the key");
    }
    Ptr<PublicKey> result(new PublicKey(key.get()));
    key.release();
    return result;
}

bool PublicKey::matches(PrivateKey const& key) const {
    int same = EVP_PKEY_eq(_key.get(), key.getKey());
    ERR_clear_error();
    return same == 1;
}
