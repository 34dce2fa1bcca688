// X509CertificateGenerator: subject parsing, certificate fields, signing and PEM output.
#include "crypto/X509CertificateGenerator.h"

#include <ctime>
#include <new>

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "crypto/OpenSSL.h"
#include "crypto/SslOwner.h"
#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/StringObject.h"
#include "util/CharSet.h"
#include "util/Iterator.h"
#include "util/StringMap.h"
#include "util/StringParser.h"

namespace {

using NameOwner = SslOwner<X509_NAME, X509_NAME_free>;

// Throws "Error generating certificate. " + `what`. The library's queued
// errors are not part of these texts; they are dropped so that a later
// getErrors() does not report them.
[[noreturn]] void generationFailed(char const* what) {
    ERR_clear_error();
    String message("Error generating certificate. ");
    message.append(what);
    throw SSLException(message);
}

[[noreturn]] void syntaxError(StringDsc const& subject, StringDsc const& detail) {
    String message("Syntax error in certificate subject \"");
    message.append(subject);
    message.append("\": ");
    message.append(detail);
    throw ParseException(message);
}

// A type or value at the cursor: the run up to the next "/" or "=" that no
// backslash escapes, or to the end, with each escaping backslash removed:
// "a\/b=c" -> "a/b", the cursor on "=". Throws ParseException "dangling
// backslash" for a backslash that ends the text.
String readToken(StringParser& cursor, StringDsc const& text) {
    static CharSet const stopChars("/=");
    String token;
    int pos = cursor.getPos();
    while (pos < text.length && !stopChars.contains(text.pointer[pos])) {
        if (text.pointer[pos] == '\\') {
            if (++pos == text.length) throw ParseException("dangling backslash");
        }
        token.append(text.pointer[pos++]);
    }
    cursor.setPos(pos);
    return token;
}

// Whether `text` is well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF.
bool isWellFormedUtf8(StringDsc const& text) {
    auto const* p = reinterpret_cast<unsigned char const*>(text.pointer);
    int const n = text.length;
    for (int i = 0; i < n;) {
        unsigned c = p[i];
        int more;
        unsigned min;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            min = 0x10000;
        } else {
            return false;
        }
        if (n - i <= more) return false;
        unsigned code = c & (0x3Fu >> more);
        for (int k = 1; k <= more; ++k) {
            unsigned next = p[i + k];
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += more + 1;
    }
    return true;
}

bool isAscii(StringDsc const& text) {
    for (int i = 0; i < text.length; ++i)
        if (static_cast<unsigned char>(text.pointer[i]) >= 0x80) return false;
    return true;
}

// Appends one entry, a new relative distinguished name, at the end of `name`.
// The library picks the string type its rules give the entry's type; an
// empty value, which those rules refuse, goes in as an empty UTF8String.
bool addEntry(X509_NAME* name, int nid, StringDsc const& value) {
    auto const* bytes = reinterpret_cast<unsigned char const*>(value.pointer);
    int type;
    if (value.length == 0)
        type = V_ASN1_UTF8STRING;
    else if (isAscii(value) || !isWellFormedUtf8(value))
        type = MBSTRING_ASC;
    else
        type = MBSTRING_UTF8;
    return X509_NAME_add_entry_by_NID(name, nid, type, bytes, value.length, -1, 0) == 1;
}

} // namespace

X509CertificateGenerator::X509CertificateGenerator() : _validity(10000), _keyBits(DefaultKeyBits) {}

X509CertificateGenerator::~X509CertificateGenerator() { _privateKeyPassword.wipe(); }

void X509CertificateGenerator::setPrivateKeyPassword(StringDsc const& password) {
    _privateKeyPassword.wipe();
    _privateKeyPassword = password;
}

void X509CertificateGenerator::setCertificateValidity(int days) {
    if (days < 0) {
        String message("Invalid number of days (");
        message.append(days);
        message.append(") for certificate validity");
        throw IllegalArgumentException(message);
    }
    _validity = days;
}

String X509CertificateGenerator::generateCertificate() const {
    Generator generator(PrivateKey::newRsa(_keyBits, _progressFd));
    generator.setSubjectAndIssuer(_subject);
    generator.setSerialAndValidity(_validity);
    generator.setKeyAndSign();
    return generator.getX509Certificate(_privateKeyPassword);
}

X509CertificateGenerator::Generator::Generator() : Generator(PrivateKey::newRsa(1024)) {}

X509CertificateGenerator::Generator::Generator(Ptr<PrivateKey> key) : _key(key), _certificate(X509_new()) {
    if (!_certificate) throw std::bad_alloc();
}

X509CertificateGenerator::Generator::~Generator() { X509_free(_certificate); }

void X509CertificateGenerator::Generator::setSubjectAndIssuer(StringDsc const& subject) {
    if (subject.length == 0) throw IllegalStateException("Certificate subject not set");
    Ptr<StringMap> entries(new StringMap(0));
    StringParser cursor(subject);
    if (!cursor.skipChar('/')) syntaxError(subject, "'/' missing");
    while (cursor.hasMore(1)) {
        String type = readToken(cursor, subject);
        if (!cursor.skipChar('=')) syntaxError(subject, "'=' missing");
        String value = readToken(cursor, subject);
        entries->put(type, StringObject::New(value));
        if (!cursor.hasMore(1)) break;
        if (!cursor.skipChar('/')) syntaxError(subject, "'/' missing");
    }
    if (entries->size() == 0) syntaxError(subject, "empty subject");

    NameOwner name(X509_NAME_new());
    if (!name) throw std::bad_alloc();
    Ptr<MapIterator<String>> types = entries->keys();
    while (types->hasNext()) {
        String type = types->next();
        Ptr<StringObject> value(types->getValue());
        int nid = OBJ_txt2nid(type.pointer);
        if (nid == NID_undef) {
            ERR_clear_error();
            String detail("unknown type \"");
            detail.append(type);
            detail.append('"');
            syntaxError(subject, detail);
        }
        // A refused entry fails the whole name rather than leave it out: a
        // certificate whose name lost its common name names nobody.
        if (!addEntry(name.get(), nid, *value)) generationFailed("Unable to add subject/issuer");
    }
    if (X509_set_subject_name(_certificate, name.get()) != 1 || X509_set_issuer_name(_certificate, name.get()) != 1)
        generationFailed("Unable to add subject/issuer");
}

void X509CertificateGenerator::Generator::setSerialAndValidity(int days) {
    // One reading of the clock for both ends, so they lie exactly `days`
    // days apart.
    time_t now = time(nullptr);
    if (X509_set_version(_certificate, X509_VERSION_1) != 1 ||
        ASN1_INTEGER_set(X509_get_serialNumber(_certificate), 1) != 1 ||
        !X509_time_adj_ex(X509_getm_notBefore(_certificate), 0, 0, &now) ||
        !X509_time_adj_ex(X509_getm_notAfter(_certificate), days, 0, &now))
        generationFailed("Unable to set serial/validity");
}

void X509CertificateGenerator::Generator::setKeyAndSign() {
    auto* key = static_cast<EVP_PKEY*>(_key->getKey());
    if (X509_set_pubkey(_certificate, key) != 1 || X509_sign(_certificate, key, EVP_sha256()) <= 0)
        generationFailed("Unable to set key or sign");
}

String X509CertificateGenerator::Generator::getX509Certificate(CString const& password) const {
    String pem;
    {
        BioOwner bio(BIO_new(BIO_s_mem()));
        if (!bio || PEM_write_bio_X509(bio.get(), _certificate) != 1) {
            String message("error writing certificate: ");
            message.append(OpenSSL::getErrors());
            throw SSLException(message);
        }
        long bytes = appendBioContents(pem, bio.get());
        TVLO_ASSERT(bytes > 0);
    }
    // The key text is wiped wherever it is freed: its own String here, the
    // result by the caller. Room for both is made before the key is copied,
    // so no grown-out-of block is left with key text in it.
    String key = _key->writePem(password);
    WipeOnExit wipeKey(key);
    pem.NeedMore(static_cast<unsigned>(key.length));
    pem.append(key);
    return pem;
}
