// X509Certificate: the PEM block search, DER forms and the key digest.
#include "crypto/X509Certificate.h"

#include <new>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "crypto/OpenSSL.h"
#include "crypto/SslOwner.h"
#include "lang/Exception.h"

namespace {

using X509Owner = SslOwner<X509, X509_free>;

// readPem finds the block by these two texts before the library sees any input. Both are arrays,
// so sizeof counts the closing NUL: sizeof EndLine is 26 for 25 characters.
char const BeginLine[] = "-----BEGIN CERTIFICATE-----";
char const EndLine[] = "-----END CERTIFICATE-----";

[[noreturn]] void readFailed() {
    String message("error reading certificate: ");
    message.append(OpenSSL::getErrors());
    throw SSLException(message);
}

// The index of `line` where it starts a line of `text` at or after `from`, or -1.
int findLine(StringDsc const& text, StringDsc const& line, int from) {
    for (int at = text.indexOf(line, from); at >= 0; at = text.indexOf(line, at + 1)) {
        // In "x-----BEGIN" the byte before the match is 'x', so the search goes on one byte
        // further. After "\r\n" that byte is still '\n', so both line endings work.
        if (at == 0 || text.pointer[at - 1] == '\n') return at;
    }
    return -1;
}

// The DER that `encode`, an i2d function of the library, writes for `object`.
template <class T> String derOf(T* object, int (*encode)(T*, unsigned char**)) {
    // With a null output an i2d function only returns the length. The second call writes through
    // `out` and moves it past the last byte, so `out` has to be a separate pointer.
    int const length = encode(object, nullptr);
    if (length <= 0) readFailed();
    String der;
    der.NeedMore(static_cast<unsigned>(length));
    auto* out = reinterpret_cast<unsigned char*>(der.wpointer());
    if (encode(object, &out) != length) readFailed();
    der.SetLength(length);
    return der;
}

// derOf needs a function taking exactly the pointer type of its object; this wrapper supplies it
// whatever const the library's own declaration carries.
int encodePublicKey(X509_PUBKEY* key, unsigned char** out) { return i2d_X509_PUBKEY(key, out); }

int encodeCertificate(X509* certificate, unsigned char** out) { return i2d_X509(certificate, out); }

} // namespace

X509Certificate::X509Certificate(x509_st* certificate) : _certificate(certificate) {}

X509Certificate::~X509Certificate() {
    if (_certificate) X509_free(_certificate);
}

Ptr<X509Certificate> X509Certificate::readPem(StringDsc const& text) {
    int const begin = findLine(text, BeginLine, 0);
    if (begin < 0) throw ParseException("no \"-----BEGIN CERTIFICATE-----\" line");
    // Searching from `begin` keeps an END line that stands before the BEGIN line from being paired
    // with it.
    int const end = findLine(text, EndLine, begin);
    if (end < 0) throw ParseException("no \"-----END CERTIFICATE-----\" line after the BEGIN line");
    StringDsc const block = text.substring(begin, end + static_cast<int>(sizeof EndLine - 1));
    BioOwner bio(BIO_new_mem_buf(block.pointer, block.length));
    if (!bio) throw std::bad_alloc();
    X509Owner certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!certificate) readFailed();
    // The owner lets go only once the new object exists: if `new` throws, the owner still frees
    // the certificate, and afterwards the destructor does.
    Ptr<X509Certificate> result(new X509Certificate(certificate.get()));
    certificate.release();
    return result;
}

Ptr<X509Certificate> X509Certificate::readDer(StringDsc const& der) {
    auto const* start = reinterpret_cast<unsigned char const*>(der.pointer);
    unsigned char const* next = start;
    X509Owner certificate(d2i_X509(nullptr, &next, der.length));
    if (!certificate) readFailed();
    // d2i_X509 leaves `next` just past what it decoded: a 900-byte certificate in 902 bytes of
    // input stops at 900 and is refused.
    if (next != start + der.length) {
        ERR_clear_error();
        throw SSLException("error reading certificate: bytes after the certificate");
    }
    Ptr<X509Certificate> result(new X509Certificate(certificate.get()));
    certificate.release();
    return result;
}

String X509Certificate::getDer() const { return derOf(_certificate, encodeCertificate); }

// The returned key structure belongs to the certificate, so it is not freed here.
String X509Certificate::getPublicKeyDer() const { return derOf(X509_get_X509_PUBKEY(_certificate), encodePublicKey); }

String X509Certificate::getPublicKeySha256() const {
    String const der = getPublicKeyDer();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(der.pointer, static_cast<size_t>(der.length), digest, &length, EVP_sha256(), nullptr) != 1) {
        String message("error hashing the public key: ");
        message.append(OpenSSL::getErrors());
        throw SSLException(message);
    }
    // The length is passed explicitly because a digest may contain zero bytes; for SHA-256 it is
    // 32.
    return String(StringDsc(reinterpret_cast<char const*>(digest), static_cast<int>(length)));
}

String X509Certificate::getPublicKeySha256Hex() const {
    String hex;
    hex.appendHexBytesLc(getPublicKeySha256());
    return hex;
}

String X509Certificate::getSubject() const {
    BioOwner bio(BIO_new(BIO_s_mem()));
    if (!bio) throw std::bad_alloc();
    // XN_FLAG_ONELINE includes the spaces around "="; clearing that bit gives "CN=host" instead of
    // "CN = host".
    unsigned long const flags = XN_FLAG_ONELINE & ~static_cast<unsigned long>(XN_FLAG_SPC_EQ);
    if (X509_NAME_print_ex(bio.get(), X509_get_subject_name(_certificate), 0, flags) < 0) readFailed();
    String subject;
    appendBioContents(subject, bio.get());
    return subject;
}

bool X509Certificate::sameAs(X509Certificate const& other) const {
    return X509_cmp(_certificate, other._certificate) == 0;
}
