// Tests of X509CertificateGenerator: the certificate's fields, the subject syntax, validity, failures.
#include "crypto/X509CertificateGenerator.h"

#include <ctime>
#include <memory>
#include <string>

#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include "CryptoTestSupport.h"
#include "TestSupport.h"

namespace {

struct X509Free {
    void operator()(X509* x) const { X509_free(x); }
};
using Certificate = std::unique_ptr<X509, X509Free>;

std::string const endCertificate = "-----END CERTIFICATE-----\n";

// The certificate block of a generated text and the rest after it.
struct Output {
    std::string certificatePem;
    std::string keyPem;
};

Output split(std::string const& text) {
    size_t end = text.find(endCertificate);
    if (end == std::string::npos) return {"", text};
    end += endCertificate.size();
    return {text.substr(0, end), text.substr(end)};
}

Certificate parse(std::string const& pem) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* x = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(bio);
    return Certificate(x);
}

// "/" + short name + "=" + the value's bytes for each entry: "/C=DE/CN=a/b".
std::string oneline(X509_NAME const* name) {
    std::string text;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        X509_NAME_ENTRY const* e = X509_NAME_get_entry(name, i);
        ASN1_STRING const* data = X509_NAME_ENTRY_get_data(e);
        text += "/";
        text += OBJ_nid2sn(OBJ_obj2nid(X509_NAME_ENTRY_get_object(e)));
        text += "=";
        text.append(reinterpret_cast<char const*>(ASN1_STRING_get0_data(data)),
                    static_cast<size_t>(ASN1_STRING_length(data)));
    }
    return text;
}

// The time as seconds since the epoch, or -1.
long long seconds(ASN1_TIME const* t) {
    struct tm tm = {};
    if (ASN1_TIME_to_tm(t, &tm) != 1) return -1;
    return static_cast<long long>(timegm(&tm));
}

// notAfter - notBefore in seconds.
long long validitySeconds(X509 const* x) {
    int days = 0, seconds = 0;
    if (!ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(x), X509_get0_notAfter(x))) return -1;
    return days * 86400LL + seconds;
}

// The entry at `index` of the certificate's subject: its string type and bytes.
std::pair<int, std::string> entry(X509 const* x, int index) {
    X509_NAME_ENTRY const* e = X509_NAME_get_entry(X509_get_subject_name(x), index);
    if (!e) return {-1, ""};
    ASN1_STRING const* data = X509_NAME_ENTRY_get_data(e);
    return {ASN1_STRING_type(data), std::string(reinterpret_cast<char const*>(ASN1_STRING_get0_data(data)),
                                                static_cast<size_t>(ASN1_STRING_length(data)))};
}

// Tests that build certificates with one shared small key through the
// Generator; the end-to-end tests go through generateCertificate.
class X509CertificateGeneratorTest : public SharedKeyTest<512> {
protected:
    // A certificate for `subject`, valid for `days`, signed by the shared key.
    static Certificate build(StringDsc const& subject, int days = 10) {
        X509CertificateGenerator::Generator generator(*gKey);
        generator.setSubjectAndIssuer(subject);
        generator.setSerialAndValidity(days);
        generator.setKeyAndSign();
        return parse(split(str(generator.getX509Certificate(""))).certificatePem);
    }
};

} // namespace

// The defaults: version 1, serial 1, SHA-256, a new 1024-bit key that follows
// unencrypted, subject and issuer the one common name, 10000 days from now.
TEST_F(X509CertificateGeneratorTest, DefaultCertificate) {
    X509CertificateGenerator generator;
    generator.setSubject("/CN=mail.example.com");
    time_t const before = time(nullptr);
    std::string const text = str(generator.generateCertificate());
    time_t const after = time(nullptr);

    Output out = split(text);
    ASSERT_EQ(0u, out.certificatePem.find("-----BEGIN CERTIFICATE-----\n")) << text;
    EXPECT_EQ(0u, out.keyPem.find("-----BEGIN PRIVATE KEY-----\n"));
    EXPECT_EQ("-----END PRIVATE KEY-----\n", out.keyPem.substr(out.keyPem.size() - 26));
    Certificate x = parse(out.certificatePem);
    ASSERT_TRUE(x);
    EXPECT_EQ(0, X509_get_version(x.get()));
    EXPECT_EQ(1, ASN1_INTEGER_get(X509_get0_serialNumber(x.get())));
    EXPECT_EQ(NID_sha256WithRSAEncryption, X509_get_signature_nid(x.get()));
    EXPECT_EQ("/CN=mail.example.com", oneline(X509_get_subject_name(x.get())));
    EXPECT_EQ(0, X509_NAME_cmp(X509_get_subject_name(x.get()), X509_get_issuer_name(x.get())));
    EXPECT_EQ(10000LL * 86400, validitySeconds(x.get()));
    EXPECT_LE(before, seconds(X509_get0_notBefore(x.get())));
    EXPECT_GE(after, seconds(X509_get0_notBefore(x.get())));

    Ptr<PrivateKey> key = PrivateKey::readPem(StringDsc(out.keyPem.data(), static_cast<int>(out.keyPem.size())), "");
    EXPECT_TRUE(key->isRsa());
    EXPECT_EQ(1024, key->getSize());
    EXPECT_EQ(1, X509_check_private_key(x.get(), static_cast<EVP_PKEY*>(key->getKey())));
    EXPECT_EQ(1, X509_verify(x.get(), static_cast<EVP_PKEY*>(key->getKey())));
}

// The openssl command accepts the certificate and finds the same facts.
TEST_F(X509CertificateGeneratorTest, OpensslCommandReadsTheCertificate) {
    SKIP_WITHOUT_OPENSSL_COMMAND();
    X509CertificateGenerator generator;
    generator.setSubject("/C=DE/O=Org/CN=host");
    Output out = split(str(generator.generateCertificate()));
    ScratchDir dir;
    std::string const certificate = dir.write("cert.pem", out.certificatePem);
    std::string const key = dir.write("key.pem", out.keyPem);

    ProgramResult r = openssl({"x509", "-in", certificate, "-noout", "-text"});
    EXPECT_EQ(0, r.exitStatus) << r.err;
    for (char const* fact :
         {"Version: 1 (0x0)", "Serial Number: 1 (0x1)", "Signature Algorithm: sha256WithRSAEncryption",
          "Issuer: C = DE, O = Org, CN = host", "Subject: C = DE, O = Org, CN = host", "Public-Key: (1024 bit)",
          "Exponent: 65537 (0x10001)"})
        EXPECT_NE(std::string::npos, r.out.find(fact)) << fact << "\n" << r.out;
    r = openssl({"verify", "-check_ss_sig", "-CAfile", certificate, certificate});
    EXPECT_EQ(0, r.exitStatus) << r.out << r.err;
    r = openssl({"x509", "-in", certificate, "-noout", "-pubkey"});
    ProgramResult fromKey = openssl({"pkey", "-in", key, "-pubout"});
    EXPECT_EQ(0, fromKey.exitStatus) << fromKey.err;
    EXPECT_EQ(fromKey.out, r.out);
}

// The subject texts the parser accepts and the names they give.
TEST_F(X509CertificateGeneratorTest, SubjectSyntaxAccepted) {
    struct Case {
        char const* subject;
        char const* name;
    } const cases[] = {
        {"/C=DE/O=Org/CN=host", "/C=DE/O=Org/CN=host"},
        {"/CN=a/cn=b", "/CN=b"},
        {"/CN=a\\/b", "/CN=a/b"},
        {"/CN=a\\=b\\\\c", "/CN=a=b\\c"},
        {"/CN=x/", "/CN=x"},
        {"/CN=", "/CN="},
        {"/commonName=long/organizationName=o", "/CN=long/O=o"},
        {"/2.5.4.3=dotted", "/CN=dotted"},
        {"/O=b/CN=c/O=a", "/O=a/CN=c"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.subject);
        Certificate x = build(c.subject);
        ASSERT_TRUE(x);
        EXPECT_EQ(c.name, oneline(X509_get_subject_name(x.get())));
        EXPECT_EQ(0, X509_NAME_cmp(X509_get_subject_name(x.get()), X509_get_issuer_name(x.get())));
    }
}

TEST_F(X509CertificateGeneratorTest, SubjectSyntaxErrors) {
    struct Case {
        char const* subject;
        char const* message;
    } const cases[] = {
        {"/CN=a=b", "Syntax error in certificate subject \"/CN=a=b\": '/' missing"},
        {"CN=x", "Syntax error in certificate subject \"CN=x\": '/' missing"},
        {"/CN", "Syntax error in certificate subject \"/CN\": '=' missing"},
        {"//CN=x", "Syntax error in certificate subject \"//CN=x\": '=' missing"},
        {"/CN=x//", "Syntax error in certificate subject \"/CN=x//\": '=' missing"},
        {"/", "Syntax error in certificate subject \"/\": empty subject"},
        {"/XX=1", "Syntax error in certificate subject \"/XX=1\": unknown type \"XX\""},
        {"/CN=a/Xx\\=y=1", "Syntax error in certificate subject \"/CN=a/Xx\\=y=1\": unknown type \"Xx=y\""},
        {"/CN=x\\", "dangling backslash"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_THROW_MSG(build(c.subject), ParseException, c.message);
        EXPECT_EQ("", str(OpenSSL::getErrors()));
    }
    EXPECT_THROW_MSG(build(""), IllegalStateException, "Certificate subject not set");
}

// A Generator made without a key makes its own 1024-bit one.
TEST_F(X509CertificateGeneratorTest, GeneratorMakesItsKey) {
    X509CertificateGenerator::Generator generator;
    EXPECT_THROW_MSG(generator.setSubjectAndIssuer("CN=x"), ParseException,
                     "Syntax error in certificate subject \"CN=x\": '/' missing");
    generator.setSubjectAndIssuer("/CN=x");
    generator.setSerialAndValidity(1);
    generator.setKeyAndSign();
    Certificate x = parse(split(str(generator.getX509Certificate(""))).certificatePem);
    ASSERT_TRUE(x);
    EXPECT_EQ(1024, EVP_PKEY_get_bits(X509_get0_pubkey(x.get())));
    EXPECT_EQ("/CN=x", oneline(X509_get_subject_name(x.get())));
}

// An entry the library cannot encode for its type fails the name, also
// beside entries it accepts, instead of leaving a name without it.
TEST_F(X509CertificateGeneratorTest, RefusedEntriesFail) {
    std::string const longName = "/O=Org/CN=" + std::string(65, 'h');
    for (std::string subject : {std::string("/C=DEU"), std::string("/C=D"), longName}) {
        SCOPED_TRACE(subject);
        EXPECT_THROW_MSG(build(subject.c_str()), SSLException,
                         "SSL error: Error generating certificate. Unable to add subject/issuer");
        EXPECT_EQ("", str(OpenSSL::getErrors()));
    }
    Certificate x = build(("/CN=" + std::string(64, 'h')).c_str());
    ASSERT_TRUE(x);
    EXPECT_EQ(64u, entry(x.get(), 0).second.size());
}

// Well-formed UTF-8 goes in as it is; other bytes as one character each.
TEST_F(X509CertificateGeneratorTest, NonAsciiValues) {
    struct Case {
        char const* value;
        char const* utf8;
    } const cases[] = {
        {"host", "host"},
        {"M\xC3\xBCller", "M\xC3\xBCller"},
        {"\xE2\x82\xAC \xF0\x9F\x94\x91", "\xE2\x82\xAC \xF0\x9F\x94\x91"},
        {"M\xFCller", "M\xC3\xBCller"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},             // overlong "/"
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"}, // surrogate
        {"\xC3", "\xC3\x83"},                         // cut short
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.value);
        Certificate x = build((std::string("/CN=") + c.value).c_str());
        ASSERT_TRUE(x);
        std::pair<int, std::string> e = entry(x.get(), 0);
        EXPECT_EQ(V_ASN1_UTF8STRING, e.first);
        EXPECT_EQ(c.utf8, e.second);
    }
    // A country stays a PrintableString.
    Certificate x = build("/C=DE");
    ASSERT_TRUE(x);
    EXPECT_EQ(V_ASN1_PRINTABLESTRING, entry(x.get(), 0).first);
}

// Not-after minus not-before is exactly the number of days.
TEST_F(X509CertificateGeneratorTest, Validity) {
    for (int days : {0, 1, 30, 30000}) {
        SCOPED_TRACE(days);
        Certificate x = build("/CN=v", days);
        ASSERT_TRUE(x);
        EXPECT_EQ(days * 86400LL, validitySeconds(x.get()));
    }
    // Beyond the last year a certificate can name.
    EXPECT_THROW_MSG(build("/CN=v", 4000000), SSLException,
                     "SSL error: Error generating certificate. Unable to set serial/validity");
    EXPECT_EQ("", str(OpenSSL::getErrors()));
}

// A refused count keeps the earlier one; a password encrypts the key.
TEST_F(X509CertificateGeneratorTest, ValidityAndPasswordSettings) {
    X509CertificateGenerator generator;
    generator.setSubject("/CN=x");
    generator.setCertificateValidity(30);
    EXPECT_THROW_MSG(generator.setCertificateValidity(-1), IllegalArgumentException,
                     "Invalid number of days (-1) for certificate validity");
    generator.setPrivateKeyPassword("pw");
    Output out = split(str(generator.generateCertificate()));
    Certificate x = parse(out.certificatePem);
    ASSERT_TRUE(x);
    EXPECT_EQ(30 * 86400LL, validitySeconds(x.get()));
    EXPECT_EQ(0u, out.keyPem.find("-----BEGIN ENCRYPTED PRIVATE KEY-----\n"));
    Ptr<PrivateKey> key = PrivateKey::readPem(StringDsc(out.keyPem.data(), static_cast<int>(out.keyPem.size())), "pw");
    EXPECT_EQ(1, X509_check_private_key(x.get(), static_cast<EVP_PKEY*>(key->getKey())));

    // No days at all is a validity too: not-after equals not-before.
    X509CertificateGenerator zero;
    zero.setSubject("/CN=x");
    zero.setCertificateValidity(0);
    Certificate z = parse(split(str(zero.generateCertificate())).certificatePem);
    ASSERT_TRUE(z);
    EXPECT_EQ(0, validitySeconds(z.get()));
}

// A failed generation leaves the generator as it was: it succeeds once the
// subject is mended.
TEST_F(X509CertificateGeneratorTest, FailureLeavesTheGeneratorUsable) {
    X509CertificateGenerator generator;
    EXPECT_THROW_MSG(generator.generateCertificate(), IllegalStateException, "Certificate subject not set");
    generator.setSubject("/XX=1");
    EXPECT_THROW_MSG(generator.generateCertificate(), ParseException,
                     "Syntax error in certificate subject \"/XX=1\": unknown type \"XX\"");
    generator.setSubject("/CN=ok");
    Certificate x = parse(split(str(generator.generateCertificate())).certificatePem);
    ASSERT_TRUE(x);
    EXPECT_EQ("/CN=ok", oneline(X509_get_subject_name(x.get())));
}

// setKeyBits sizes the new key; a size the library refuses fails the
// generation before the subject is looked at.
TEST_F(X509CertificateGeneratorTest, KeyBits) {
    X509CertificateGenerator generator;
    generator.setSubject("/CN=x");
    generator.setKeyBits(2048);
    Output out = split(str(generator.generateCertificate()));
    Ptr<PrivateKey> key = PrivateKey::readPem(StringDsc(out.keyPem.data(), static_cast<int>(out.keyPem.size())), "");
    EXPECT_EQ(2048, key->getSize());
    Certificate x = parse(out.certificatePem);
    ASSERT_TRUE(x);
    EXPECT_EQ(1, X509_check_private_key(x.get(), static_cast<EVP_PKEY*>(key->getKey())));

    generator.setKeyBits(100);
    generator.setSubject("/XX=1");
    try {
        generator.generateCertificate();
        ADD_FAILURE() << "no exception";
    } catch (SSLException const& e) {
        EXPECT_EQ(0u, std::string(e.what()).find("SSL error: error generating private key: ")) << e.what();
    }
}
