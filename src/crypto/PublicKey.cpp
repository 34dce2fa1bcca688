// PublicKey: reading a public key's DER and comparing it with a key pair.
#include "crypto/PublicKey.h"

#include <cstring>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "crypto/RsaDer.h"
#include "crypto/SslOwner.h"

namespace {

using KeyOwner = SslOwner<EVP_PKEY, EVP_PKEY_free>;

[[noreturn]] void readFailed() {
    String message("error reading public key: ");
    message.append(OpenSSL::getErrors());
    throw SSLException(message);
}

void freeSequence(ASN1_SEQUENCE_ANY* sequence) { sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free); }

using SequenceOwner = SslOwner<ASN1_SEQUENCE_ANY, freeSequence>;

// The AlgorithmIdentifier of an RSA key: rsaEncryption, NULL parameters.
unsigned char const rsaAlgorithm[] = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                      0xf7, 0x0d, 0x01, 0x01, 0x01, 0x05, 0x00};

// The RSA key of a SubjectPublicKeyInfo filling the `length` bytes at `der`,
// read without the library's decoder lookup (see RsaDer); null, with the
// error queue as it was, for anything else.
EVP_PKEY* readRsaPublicKeyInfo(unsigned char const* der, long length) {
    ERR_set_mark();
    unsigned char const* next = der;
    SequenceOwner info(d2i_ASN1_SEQUENCE_ANY(nullptr, &next, length));
    EVP_PKEY* key = nullptr;
    if (info && next == der + length && sk_ASN1_TYPE_num(info.get()) == 2) {
        ASN1_TYPE const* algorithm = sk_ASN1_TYPE_value(info.get(), 0);
        ASN1_TYPE const* bits = sk_ASN1_TYPE_value(info.get(), 1);
        bool const rsa = algorithm->type == V_ASN1_SEQUENCE &&
                         algorithm->value.sequence->length == static_cast<int>(sizeof rsaAlgorithm) &&
                         memcmp(algorithm->value.sequence->data, rsaAlgorithm, sizeof rsaAlgorithm) == 0;
        bool const whole =
            bits->type == V_ASN1_BIT_STRING && !((bits->value.bit_string->flags & ASN1_STRING_FLAG_BITS_LEFT) &&
                                                 (bits->value.bit_string->flags & 0x07) != 0);
        if (rsa && whole) key = RsaDer::readPublicKey(bits->value.bit_string->data, bits->value.bit_string->length);
    }
    ERR_pop_to_mark();
    return key;
}

// The key in the `length` bytes at `next`, a SubjectPublicKeyInfo or else an
// RSAPublicKey; `next` is moved past what was read. Null when it is
// neither, with the errors of the first reading queued.
EVP_PKEY* readEither(unsigned char const*& next, long length) {
    unsigned char const* const start = next;
    EVP_PKEY* key = readRsaPublicKeyInfo(start, length);
    if (key) {
        next = start + length;
        return key;
    }
    key = d2i_PUBKEY(nullptr, &next, length);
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
