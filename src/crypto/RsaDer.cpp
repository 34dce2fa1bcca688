// RsaDer: the numbers of PKCS#1 DER read as a sequence of integers and imported as a key.
#include "crypto/RsaDer.h"

#include <vector>

#include <openssl/asn1.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/params.h>

#include "crypto/SslOwner.h"

namespace {

// The numbers of RSAPrivateKey after its version, in order; the first two
// are those of RSAPublicKey.
constexpr int PublicNumbers = 2;
constexpr int PrivateNumbers = 8;
// The order is that of the DER, and reading and writing both index by it: with a leading version,
// element 3 of the sequence is rsaNumbers[2], the private exponent. Moving a name here would give
// numbers the wrong meaning in both directions.
char const* const rsaNumbers[PrivateNumbers] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

// Frees a sequence of integers, wiping each first: they may be secret.
void freeIntegers(ASN1_SEQUENCE_ANY* sequence) {
    for (int i = 0; i < sk_ASN1_TYPE_num(sequence); ++i) {
        ASN1_TYPE* item = sk_ASN1_TYPE_value(sequence, i);
        if (item->type == V_ASN1_INTEGER)
            OPENSSL_cleanse(item->value.integer->data, static_cast<size_t>(item->value.integer->length));
    }
    sk_ASN1_TYPE_pop_free(sequence, ASN1_TYPE_free);
}

// Frees the numbers but not the vector, which is a local of readNumbers. Null entries, left by a
// failed numberAt, are harmless to BN_clear_free.
void freeBignums(std::vector<BIGNUM*>* numbers) {
    for (BIGNUM* n : *numbers)
        BN_clear_free(n);
}

using SequenceOwner = SslOwner<ASN1_SEQUENCE_ANY, freeIntegers>;
using BignumOwner = SslOwner<BIGNUM, BN_clear_free>;
using BignumsOwner = SslOwner<std::vector<BIGNUM*>, freeBignums>;
using BuilderOwner = SslOwner<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
// Frees the parameters made from the numbers, wiping them first.
void clearParams(OSSL_PARAM* params) {
    // The array ends at the entry with a null key. The wipe has to come before OSSL_PARAM_free,
    // which releases the data too.
    for (OSSL_PARAM* p = params; p->key != nullptr; ++p)
        OPENSSL_cleanse(p->data, p->data_size);
    OSSL_PARAM_free(params);
}

using ParamsOwner = SslOwner<OSSL_PARAM, clearParams>;
using KeyContextOwner = SslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// The non-negative integer at `index` of `sequence`, or null.
BIGNUM* numberAt(ASN1_SEQUENCE_ANY* sequence, int index) {
    ASN1_TYPE* item = sk_ASN1_TYPE_value(sequence, index);
    // The element's type gives only the ASN.1 tag; the sign is in the integer's own type, which is
    // V_ASN1_NEG_INTEGER for a negative number.
    if (item->type != V_ASN1_INTEGER || item->value.integer->type != V_ASN1_INTEGER) return nullptr;
    return ASN1_INTEGER_to_BN(item->value.integer, nullptr);
}

// The key of `count` numbers, with a leading version 0 when `versioned`,
// filling the `length` bytes at `der`; null otherwise.
EVP_PKEY* readNumbers(unsigned char const* der, long length, bool versioned, int count) {
    unsigned char const* next = der;
    SequenceOwner sequence(d2i_ASN1_SEQUENCE_ANY(nullptr, &next, length));
    int const first = versioned ? 1 : 0;
    // d2i moves `next` past what it read, so the comparison rejects trailing bytes. The element
    // count must be exact: 1 + 8 = 9 for a private key, 0 + 2 = 2 for a public one.
    if (!sequence || next != der + length || sk_ASN1_TYPE_num(sequence.get()) != first + count) return nullptr;
    std::vector<BIGNUM*> values;
    // Declared after `values`, so it is destroyed first, while the vector still exists; declared
    // before the builder, because the builder keeps pointers to the pushed numbers until
    // OSSL_PARAM_BLD_to_param.
    BignumsOwner valuesOwner(&values);
    if (versioned) {
        values.push_back(numberAt(sequence.get(), 0));
        if (!values.back() || !BN_is_zero(values.back())) return nullptr;
    }
    BuilderOwner builder(OSSL_PARAM_BLD_new());
    if (!builder) return nullptr;
    for (int i = 0; i < count; ++i) {
        // Stored before it is checked, so that valuesOwner frees the number on the failure path as
        // well.
        values.push_back(numberAt(sequence.get(), first + i));
        if (!values.back() || OSSL_PARAM_BLD_push_BN(builder.get(), rsaNumbers[i], values.back()) != 1) return nullptr;
    }
    ParamsOwner params(OSSL_PARAM_BLD_to_param(builder.get()));
    KeyContextOwner context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    EVP_PKEY* key = nullptr;
    if (!params || !context || EVP_PKEY_fromdata_init(context.get()) != 1 ||
        EVP_PKEY_fromdata(context.get(), &key, versioned ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return key;
}

// readNumbers with the error queue as it was before.
EVP_PKEY* readQuietly(unsigned char const* der, long length, bool versioned, int count) {
    ERR_set_mark();
    EVP_PKEY* key = readNumbers(der, length, versioned, count);
    // Runs on success too: whatever was queued since the mark goes, older errors stay.
    ERR_pop_to_mark();
    return key;
}

// Appends a copy of `value`, which stays the caller's. On false the sequence is unchanged and the
// copy is freed.
bool appendInteger(ASN1_SEQUENCE_ANY* sequence, BIGNUM const* value) {
    ASN1_INTEGER* integer = BN_to_ASN1_INTEGER(value, nullptr);
    ASN1_TYPE* item = integer ? ASN1_TYPE_new() : nullptr;
    if (!item) {
        ASN1_INTEGER_free(integer);
        return false;
    }
    // From here the item owns the integer, so freeing the item frees both.
    ASN1_TYPE_set(item, V_ASN1_INTEGER, integer);
    if (sk_ASN1_TYPE_push(sequence, item) > 0) return true;
    ASN1_TYPE_free(item);
    return false;
}

} // namespace

unsigned char* RsaDer::writeKey(evp_pkey_st* key, bool privatePart, int& length) {
    OSSL_PARAM* exported = nullptr;
    // An RSA-PSS key is a type of its own to the library and does not pass as "RSA".
    if (!EVP_PKEY_is_a(key, "RSA") ||
        EVP_PKEY_todata(key, privatePart ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, &exported) != 1)
        return nullptr;
    ParamsOwner params(exported);
    // A third prime has no place among the eight numbers; writing them alone would lose it.
    if (privatePart && OSSL_PARAM_locate(params.get(), OSSL_PKEY_PARAM_RSA_FACTOR3)) return nullptr;
    SequenceOwner sequence(sk_ASN1_TYPE_new_null());
    if (!sequence) return nullptr;
    if (privatePart) {
        // A new BIGNUM is zero, which is the version readNumbers demands in front.
        BignumOwner zero(BN_new());
        if (!zero || !appendInteger(sequence.get(), zero.get())) return nullptr;
    }
    int const count = privatePart ? PrivateNumbers : PublicNumbers;
    for (int i = 0; i < count; ++i) {
        OSSL_PARAM const* param = OSSL_PARAM_locate_const(params.get(), rsaNumbers[i]);
        // Null makes OSSL_PARAM_get_BN allocate the number, which `owner` then wipes and frees in
        // each round.
        BIGNUM* value = nullptr;
        if (!param || OSSL_PARAM_get_BN(param, &value) != 1) return nullptr;
        BignumOwner owner(value);
        if (!appendInteger(sequence.get(), value)) return nullptr;
    }
    // Null makes i2d allocate the buffer, to be freed with OPENSSL_free. `length` is set only
    // here, so it means nothing after an earlier null return.
    unsigned char* der = nullptr;
    length = i2d_ASN1_SEQUENCE_ANY(sequence.get(), &der);
    return length > 0 ? der : nullptr;
}

evp_pkey_st* RsaDer::readPrivateKey(unsigned char const* der, long length) {
    return readQuietly(der, length, true, PrivateNumbers);
}

// Without a version the numbers start at element 0, and the same flag makes the import a public
// key.
evp_pkey_st* RsaDer::readPublicKey(unsigned char const* der, long length) {
    return readQuietly(der, length, false, PublicNumbers);
}
