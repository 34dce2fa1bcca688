// EvpKey: the owner of one key object of the cryptographic library, shared by the key classes.
#ifndef TVLO_CRYPTO_EVPKEY_H
#define TVLO_CRYPTO_EVPKEY_H

#include "lang/String.h"

// The library's EVP_PKEY, declared here so that headers need none of the
// library's own.
struct evp_pkey_st;

// Owns one EVP_PKEY and frees it when destroyed; null is allowed until the
// queries, which need a key. Not copyable; PrivateKey and PublicKey each
// hold one. The queries only read the key, so any number of threads may call
// them at once.
class EvpKey {
public:
    explicit EvpKey(evp_pkey_st* key) : _key(key) {}
    ~EvpKey();
    EvpKey(EvpKey const&) = delete;
    EvpKey& operator=(EvpKey const&) = delete;

    // The key; it stays owned here.
    evp_pkey_st* get() const { return _key; }
    // A plain RSA key (EVP_PKEY_RSA or EVP_PKEY_RSA2); RSA-PSS is not one.
    bool isRsa() const;
    // The key's strength in bits as the library counts it: the modulus of an
    // RSA key (777 for a 777-bit key), the group order of an EC key (256
    // for P-256), 256 for Ed25519.
    int bits() const;
    // The library's name of the key type: "RSA", "RSA-PSS", "EC", "ED25519",
    // "ED448", "DSA"; "" for a type it has no name for.
    String typeName() const;

private:
    evp_pkey_st* _key;
};

#endif
