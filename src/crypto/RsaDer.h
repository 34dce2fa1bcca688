// RsaDer: RSA keys read from and written as their PKCS#1 DER with the library's ASN.1 code and key import alone.
#ifndef TVLO_CRYPTO_RSADER_H
#define TVLO_CRYPTO_RSADER_H

struct evp_pkey_st;

// The library's general readers and writers look up every decoder or encoder
// its providers offer for each key they handle, which costs far more than the
// key itself and takes a lock that every thread reading a key at the same
// time contends for. These read and write the one form the tool meets almost
// always without that lookup; for anything else they give null (the readers
// leave the error queue as it was), and the caller hands the key or its text
// to the general code, which then does what it always did.
class RsaDer {
public:
    RsaDer() = delete;

    // The key of a DER RSAPrivateKey of two primes (version 0 and eight
    // non-negative numbers) filling all `length` bytes at `der`, or null.
    // The caller owns the key.
    static evp_pkey_st* readPrivateKey(unsigned char const* der, long length);
    // The same for an RSAPublicKey (the modulus and the exponent).
    static evp_pkey_st* readPublicKey(unsigned char const* der, long length);
    // The DER of RSAPrivateKey (0, then the eight numbers) or, without
    // `privatePart`, of RSAPublicKey (the first two), from one export of the
    // key. Null for a key of another type, one that lacks a number or one of
    // more than two primes; the caller owns the result and its `length`.
    static unsigned char* writeKey(evp_pkey_st* key, bool privatePart, int& length);
};

#endif
