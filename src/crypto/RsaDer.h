// RsaDer: RSA keys made from their PKCS#1 DER with the library's ASN.1 reader and key import alone.
#ifndef TVLO_CRYPTO_RSADER_H
#define TVLO_CRYPTO_RSADER_H

struct evp_pkey_st;

// The library's general readers look up every decoder its providers offer for
// each key they read, which costs far more than the key itself and takes a
// lock that every thread reading a key at the same time contends for. These
// read the one form the tool meets almost always without that lookup; for
// anything else they give null and leave the error queue as it was, and the
// caller hands the text to the general reader, which then gives the key or
// the error it always gave.
class RsaDer {
public:
    RsaDer() = delete;

    // The key of a DER RSAPrivateKey of two primes (version 0 and eight
    // non-negative numbers) filling all `length` bytes at `der`, or null.
    // The caller owns the key.
    static evp_pkey_st* readPrivateKey(unsigned char const* der, long length);
    // The same for an RSAPublicKey (the modulus and the exponent).
    static evp_pkey_st* readPublicKey(unsigned char const* der, long length);
};

#endif
