// PublicKey: a public key read from DER, a SubjectPublicKeyInfo or a bare RSAPublicKey.
#ifndef TVLO_CRYPTO_PUBLICKEY_H
#define TVLO_CRYPTO_PUBLICKEY_H

#include "crypto/EvpKey.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/String.h"

class PrivateKey;

// Owns one library key object (EVP_PKEY) holding only a public key, freed
// when the last Ptr goes; made by readDer alone. Immutable after
// construction, so any number of threads may read one.
class PublicKey : public Object {
public:
    // The key in `der`, with nothing after it: a SubjectPublicKeyInfo of any
    // type the library knows, or a bare PKCS#1 RSAPublicKey (the modulus and
    // the exponent), which DKIM records may publish for k=rsa. Throws
    // SSLException "error reading public key: ..." for anything else, with
    // the library's reasons for reading it as a SubjectPublicKeyInfo.
    static Ptr<PublicKey> readDer(StringDsc const& der);

    bool isRsa() const { return _key.isRsa(); }
    // See EvpKey: 1024 for a 1024-bit RSA key.
    int bits() const { return _key.bits(); }
    // "RSA", "EC", "ED25519", ... (EvpKey::typeName).
    String typeName() const { return _key.typeName(); }
    // Whether this is the public half of `key`: same type, same public
    // components.
    bool matches(PrivateKey const& key) const;

private:
    explicit PublicKey(evp_pkey_st* key) : _key(key) {}

    EvpKey _key;
};

#endif
