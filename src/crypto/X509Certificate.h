// X509Certificate: one certificate read from PEM or DER, with its key's DER and digest.
#ifndef TVLO_CRYPTO_X509CERTIFICATE_H
#define TVLO_CRYPTO_X509CERTIFICATE_H

#include "lang/Object.h"
#include "lang/Ptr.h"
#include "lang/String.h"

struct x509_st;

// Owns one library certificate object (X509), freed when the last Ptr goes.
// Immutable after construction, so any number of threads may read one.
// Reading never hands anything but the certificate's own block to the
// library: a private key in the same text is neither parsed nor copied.
class X509Certificate : public Object {
public:
    // Takes ownership of `certificate`.
    explicit X509Certificate(x509_st* certificate);
    ~X509Certificate() override;

    // The first "CERTIFICATE" block of `text`; text before, between and after
    // the blocks (another certificate, a key) is skipped. Throws
    // ParseException "no \"-----BEGIN CERTIFICATE-----\" line" or "no
    // \"-----END CERTIFICATE-----\" line after the BEGIN line", and SSLException "error reading certificate:
    // ..." for a block the library cannot decode.
    static Ptr<X509Certificate> readPem(StringDsc const& text);
    // The certificate in `der`, with nothing after it. Throws SSLException
    // "error reading certificate: ..." for anything else.
    static Ptr<X509Certificate> readDer(StringDsc const& der);

    // The certificate as DER bytes.
    String getDer() const;
    // The SubjectPublicKeyInfo as it stands in the certificate, DER bytes:
    // what a TLSA record of selector 1 covers.
    String getPublicKeyDer() const;
    // SHA-256 of getPublicKeyDer(), 32 bytes.
    String getPublicKeySha256() const;
    // The same in lower-case hex, 64 digits:
    // "9f86d081884c7d65...". The data of a "3 1 1" TLSA record.
    String getPublicKeySha256Hex() const;
    // The subject as one line, "CN=mail.example.com, O=Org".
    String getSubject() const;
    // Byte for byte the same certificate.
    bool sameAs(X509Certificate const& other) const;

private:
    x509_st* _certificate;
};

#endif
