// X509CertificateGenerator: a self-signed certificate and its new key, as PEM text.
#ifndef TVLO_CRYPTO_X509CERTIFICATEGENERATOR_H
#define TVLO_CRYPTO_X509CERTIFICATEGENERATOR_H

#include <openssl/types.h>

#include "crypto/PrivateKey.h"
#include "lang/Ptr.h"
#include "lang/String.h"

// Makes a version-1 X.509 certificate, serial 1, signed with SHA-256 by a new
// RSA key (1024 bits unless set), whose subject and issuer are the name set as a text of
// the form /type=value/type=value. A plain value used by one thread at a
// time; a failed generation leaves it unchanged, ready for another attempt.
class X509CertificateGenerator {
public:
    static constexpr int DefaultKeyBits = 1024;

    // One generation: the key and the library's certificate object, both
    // released when the Generator is destroyed.
    class Generator;

    // No password, 10000 days, no subject, a 1024-bit key.
    X509CertificateGenerator();
    // Wipes the password.
    ~X509CertificateGenerator();

    // Stored as it is; generateCertificate parses it.
    void setSubject(StringDsc const& subject) { _subject = subject; }
    // Empty: the key is written unencrypted.
    // The old password is wiped first.
    void setPrivateKeyPassword(StringDsc const& password);
    // Throws IllegalArgumentException "Invalid number of days (-1) for
    // certificate validity" for a negative count and keeps the earlier one.
    void setCertificateValidity(int days);
    // The size of the new RSA key, DefaultKeyBits unless set. Not checked
    // here: sizes the library refuses fail generateCertificate with
    // "error generating private key: ...".
    void setKeyBits(int bits) { _keyBits = bits; }
    // Where the key generation shows that it is working (PrivateKey::newRsa);
    // -1, the default, shows nothing.
    void setProgressOutput(int fd) { _progressFd = fd; }

    // The certificate PEM followed by the key PEM ("PRIVATE KEY", or
    // "ENCRYPTED PRIVATE KEY" with a password). The key is made first, so a
    // bad subject is reported after it. Throws IllegalStateException
    // "Certificate subject not set", ParseException for the subject's syntax,
    // SSLException for the library's failures, and the RuntimeException of
    // OpenSSL::checkRandom when the random generator cannot be seeded. The
    // result holds the private key: wipe it when done (WipeOnExit).
    String generateCertificate() const;

private:
    String _privateKeyPassword;
    int _validity;
    String _subject;
    int _keyBits;
    int _progressFd = -1;
};

class X509CertificateGenerator::Generator {
public:
    // Makes a new 1024-bit RSA key and an empty certificate: the start of
    // every generation. Throws what PrivateKey::newRsa throws, and
    // std::bad_alloc when the library cannot make the certificate.
    Generator();
    // Keeps a reference to `key` and makes an empty certificate; throws
    // std::bad_alloc when the library cannot make one.
    explicit Generator(Ptr<PrivateKey> key);
    ~Generator();
    Generator(Generator const&) = delete;
    Generator& operator=(Generator const&) = delete;

    // Parses "/C=DE/O=Org/CN=host" into the name given as subject and issuer,
    // entries in the order of their types' first appearance (with fewer than
    // eight types). A backslash keeps the next character in the token
    // ("/CN=a\/b" -> CN a/b); a type named again in any case keeps its place
    // and takes the new value ("/CN=a/cn=b" -> CN b). Values that are
    // well-formed UTF-8 are taken as UTF-8, others byte by byte. Throws
    // IllegalStateException for an empty text, ParseException "Syntax error
    // in certificate subject \"...\": " + "'/' missing", "'=' missing",
    // "empty subject" or "unknown type \"XX\"", ParseException "dangling
    // backslash", and SSLException "Error generating certificate. Unable to
    // add subject/issuer" for a value the library cannot encode for its type
    // (a common name over 64 characters, a country not of two).
    void setSubjectAndIssuer(StringDsc const& subject);
    // Version 1, serial 1, valid from now for `days` days to the second.
    // Throws SSLException "Error generating certificate. Unable to set
    // serial/validity" when the library refuses (an end past the year 9999).
    void setSerialAndValidity(int days);
    // Throws SSLException "Error generating certificate. Unable to set key or
    // sign".
    void setKeyAndSign();
    // The "CERTIFICATE" block followed by the key's writePem(password).
    String getX509Certificate(CString const& password) const;

private:
    Ptr<PrivateKey> _key;
    X509* _certificate;
};

#endif
