// PublicKey: a public key read from its DER SubjectPublicKeyInfo.
#ifndef TVLO_CRYPTO_PUBLICKEY_H
#define TVLO_CRYPTO_PUBLICKEY_H

#include "crypto/PrivateKey.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/String.h"

// Owns one library key object (EVP_PKEY) holding only a public key, freed
// when the last Ptr goes. Immutable after construction, so any number of
// threads may read one.
class PublicKey : public Object {
public:
    // Takes ownership of `key`, an EVP_PKEY.
    explicit PublicKey(void* key);
    ~PublicKey() override;

    // The key in `der`, a DER SubjectPublicKeyInfo of any type the library
    // knows, with nothing after it. Throws SSLException "error reading
    // public key: ..." for anything else.
    static Ptr<PublicKey> readDer(StringDsc const& der);

    bool isRsa() const;
    // Whether this is the public half of `key`: same type, same public
    // components.
    bool matches(PrivateKey const& key) const;

private:
    void* _key;
};

#endif
