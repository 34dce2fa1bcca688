// PrivateKey: one private key of the cryptographic library, with its PEM forms.
#ifndef TVLO_CRYPTO_PRIVATEKEY_H
#define TVLO_CRYPTO_PRIVATEKEY_H

#include "crypto/EvpKey.h"
#include "crypto/OpenSSL.h"
#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/String.h"

// Owns one library key object (EVP_PKEY) and frees it when the last Ptr goes.
// Immutable after construction, so any number of threads may read one key.
// Failures of the library throw SSLException, "SSL error: " + what failed +
// ": " + OpenSSL::getErrors(); nothing made on the way is left behind.
class PrivateKey : public Object {
public:
    // The longest password writePem accepts: what readPem's pass-phrase
    // buffer can hand back to the library.
    static constexpr int MaxPasswordLength = 1023;

    // Takes ownership of `key`.
    explicit PrivateKey(evp_pkey_st* key) : _key(key) {}

    // A new RSA key of `bits` bits with public exponent 65537. Sizes the
    // library refuses (below 512 bits, for one) throw "error generating
    // private key: ..."; an unseeded random generator throws the
    // RuntimeException of OpenSSL::checkRandom. When `progressFd` is a
    // terminal and the generation has run for more than a second, it shows
    // there that it is working: a '.' per prime candidate, '+' per test
    // passed and '*' per prime found, then a line feed when it ends. -1, the
    // default, shows nothing.
    static Ptr<PrivateKey> newRsa(int bits, int progressFd = -1);
    // The first private key in `pem`, of any type the library reads,
    // decrypted with `password` when it is encrypted; a longer password is
    // cut to MaxPasswordLength bytes. No key, or a wrong or missing password,
    // throws "error reading private key: ..."; an encrypted key read with an
    // empty password throws that as EncryptedKeyException.
    static Ptr<PrivateKey> readPem(StringDsc const& pem, StringDsc const& password);

    // PKCS#8: a "PRIVATE KEY" block, or with a password an "ENCRYPTED PRIVATE
    // KEY" block under PBES2 with DES-EDE3-CBC. Throws
    // IllegalArgumentException for a password longer than MaxPasswordLength,
    // which readPem could not give back. The library's buffers are wiped
    // when freed; wipe the result when done (WipeOnExit).
    String writePem(CString const& password) const;
    // The SubjectPublicKeyInfo as a "PUBLIC KEY" block of 64-character lines.
    String getPublicKeyPem() const;

    // The EVP_PKEY; it stays owned here.
    evp_pkey_st* getKey() const { return _key.get(); }
    bool isRsa() const { return _key.isRsa(); }
    // The size in bits, whole bytes of the modulus times 8 for RSA; bits()
    // is the exact strength.
    int getSize() const;
    // See EvpKey: 777 for an RSA key of 777 bits, 256 for P-256 and Ed25519.
    int bits() const { return _key.bits(); }
    // "RSA", "RSA-PSS", "EC", "ED25519", ... (EvpKey::typeName).
    String typeName() const { return _key.typeName(); }

private:
    EvpKey _key;
};

// What PrivateKey::readPem throws for an encrypted key and an empty
// password: a key that needs a pass phrase nobody gave. Its text is that of
// every reading failure, "SSL error: error reading private key: ...".
class EncryptedKeyException : public SSLException {
public:
    explicit EncryptedKeyException(StringDsc const& message) : SSLException(message) {}
};

#endif
