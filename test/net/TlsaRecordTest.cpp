// Tests of TlsaRecord: the wire and text forms, the record of a certificate and owner names.
#include "net/TlsaRecord.h"

#include <string>

#include <openssl/evp.h>

#include "TestSupport.h"
#include "crypto/OpenSSL.h"
#include "crypto/X509Certificate.h"
#include "crypto/X509CertificateGenerator.h"
#include "lang/Exception.h"
#include "net/EmailAddress.h"

namespace {

// The wire form is one byte each for usage, selector and matching type, then the data. The text
// form prints the three fields in decimal and the data as lower-case hex, so 03 01 01 01 ab ff
// becomes "3 1 1 01abff".
TEST(TlsaRecordTest, FromRdataAndText) {
    struct Case {
        std::string rdata;
        char const* text;
    };
    // The explicit lengths matter because the bytes include zeros: without its 4, the second
    // record would end after the first byte. The last two cases pin the edges: empty data prints
    // as "-", and a field of 0xff reads as 255, not as a negative number.
    Case const cases[] = {
        {std::string("\x03\x01\x01\x01\xab\xff", 6), "3 1 1 01abff"},
        {std::string("\x02\x00\x02\x10", 4), "2 0 2 10"},
        {std::string("\x03\x01\x01", 3), "3 1 1 -"},
        {std::string("\xff\x00\x00\x00", 4), "255 0 0 00"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.text);
        TlsaRecord const record = TlsaRecord::fromRdata(StringDsc(c.rdata.data(), static_cast<int>(c.rdata.size())));
        EXPECT_EQ(c.text, str(record.toText()));
        // For the three-byte record substr(3) starts exactly at the end, which is allowed and
        // gives the empty string.
        EXPECT_EQ(c.rdata.substr(3), str(record.getData()));
    }
    // Two bytes are one too few, while the three-byte record above is accepted with empty data, so
    // both sides of the limit are covered.
    EXPECT_THROW_MSG(TlsaRecord::fromRdata(StringDsc("\x03\x01", 2)), ParseException,
                     "TLSA record of 2 bytes: shorter than its three fields");
    EXPECT_THROW_MSG(TlsaRecord::fromRdata(StringDsc()), ParseException,
                     "TLSA record of 0 bytes: shorter than its three fields");
}

TEST(TlsaRecordTest, Equality) {
    // Each unequal record below differs from this one in a single field, so a comparison that left
    // a field out would fail just the line for that field. In the last one "ab" is a prefix of
    // "abc", so the length has to count too.
    TlsaRecord const a(3, 1, 1, "ab");
    EXPECT_TRUE(a.equals(TlsaRecord(3, 1, 1, "ab")));
    EXPECT_FALSE(a.equals(TlsaRecord(2, 1, 1, "ab")));
    EXPECT_FALSE(a.equals(TlsaRecord(3, 0, 1, "ab")));
    EXPECT_FALSE(a.equals(TlsaRecord(3, 1, 2, "ab")));
    EXPECT_FALSE(a.equals(TlsaRecord(3, 1, 1, "abc")));
}

// The record of a certificate is "3 1 1" and the digest of its key.
TEST(TlsaRecordTest, ForCertificate) {
    OpenSSL::initialize();
    X509CertificateGenerator generator;
    generator.setSubject("/CN=mail.example.com");
    Ptr<X509Certificate> certificate = X509Certificate::readPem(generator.generateCertificate());
    TlsaRecord const record = TlsaRecord::forCertificate(*certificate);
    // The expected text uses the certificate's own key digest, so this checks the three fields and
    // which digest is chosen, not the hashing itself.
    EXPECT_EQ("3 1 1 " + str(certificate->getPublicKeySha256Hex()), str(record.toText()));
    EXPECT_EQ(str(certificate->getPublicKeySha256Hex()), str(record.getDataHex()));
}

TEST(TlsaRecordTest, UnusableReason) {
    // These have the lengths of a SHA-256 and a SHA-512 digest; their content plays no part. They
    // are passed on as C strings, so the filler must hold no zero byte.
    std::string const d32(32, 'x'), d64(64, 'x');
    struct Case {
        TlsaRecord record;
        char const* reason;
    };
    // An empty reason means the record is usable. Each other record has one fault only, so the
    // expected text does not depend on the order of the checks. With matching type 0 the three
    // bytes "der" pass and only empty data is refused.
    Case const cases[] = {
        {TlsaRecord(3, 1, 1, d32.c_str()), ""},
        {TlsaRecord(2, 0, 2, d64.c_str()), ""},
        {TlsaRecord(3, 0, 0, "der"), ""},
        {TlsaRecord(0, 1, 1, d32.c_str()), "usage 0 (PKIX-TA) is not used for SMTP"},
        {TlsaRecord(1, 1, 1, d32.c_str()), "usage 1 (PKIX-EE) is not used for SMTP"},
        {TlsaRecord(4, 1, 1, d32.c_str()), "unknown usage 4"},
        {TlsaRecord(3, 2, 1, d32.c_str()), "unknown selector 2"},
        {TlsaRecord(3, 1, 3, d32.c_str()), "unknown matching type 3"},
        {TlsaRecord(3, 1, 1, d64.c_str()), "a SHA-256 digest has 32 bytes, not 64"},
        {TlsaRecord(3, 1, 2, d32.c_str()), "a SHA-512 digest has 64 bytes, not 32"},
        {TlsaRecord(3, 1, 0, ""), "no data"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(str(c.record.toText()));
        EXPECT_EQ(c.reason, str(c.record.unusableReason()));
    }
}

// Every selector and matching type of a DANE-EE record against the
// certificate it was made from and against another one.
TEST(TlsaRecordTest, MatchesEndEntity) {
    OpenSSL::initialize();
    X509CertificateGenerator generator;
    generator.setSubject("/CN=mail.example.com");
    Ptr<X509Certificate> mine = X509Certificate::readPem(generator.generateCertificate());
    // Both certificates have the same subject, so the mismatches expected below rest on the second
    // call making a new key; with selector 1 nothing but the key is compared.
    Ptr<X509Certificate> other = X509Certificate::readPem(generator.generateCertificate());
    for (uint8_t selector : {uint8_t{0}, uint8_t{1}}) {
        // Selector 1 covers only the public key, selector 0 the whole certificate, both in DER.
        String const bytes = selector == 1 ? mine->getPublicKeyDer() : mine->getDer();
        for (uint8_t type : {uint8_t{0}, uint8_t{1}, uint8_t{2}}) {
            SCOPED_TRACE(std::to_string(selector) + " " + std::to_string(type));
            String data = bytes;
            // Matching type 0 keeps the bytes as they are. Types 1 and 2 hash them here with
            // EVP_Digest, apart from the class under test; the buffer has room for the 64 bytes of
            // SHA-512, and `length` becomes 32 or 64.
            if (type > 0) {
                unsigned char digest[64];
                unsigned int length = 0;
                EVP_Digest(bytes.pointer, static_cast<size_t>(bytes.length), digest, &length,
                           type == 1 ? EVP_sha256() : EVP_sha512(), nullptr);
                data = StringDsc(reinterpret_cast<char const*>(digest), static_cast<int>(length));
            }
            EXPECT_TRUE(TlsaRecord(3, selector, type, data).matchesEndEntity(*mine));
            EXPECT_FALSE(TlsaRecord(3, selector, type, data).matchesEndEntity(*other));
            // The same data as an issuer's record, or a PKIX one, names no
            // end entity.
            EXPECT_FALSE(TlsaRecord(2, selector, type, data).matchesEndEntity(*mine));
            EXPECT_FALSE(TlsaRecord(1, selector, type, data).matchesEndEntity(*mine));
        }
    }
}

TEST(TlsaRecordTest, OwnerName) {
    struct Case {
        int port;
        char const* host;
        char const* owner;
    };
    // The owner name ends in exactly one dot whether or not the host came with one, and the host's
    // letter case is kept. 65535 is the highest port allowed.
    Case const cases[] = {
        {25, "mail.example.com", "_25._tcp.mail.example.com."},
        {465, "mail.example.com.", "_465._tcp.mail.example.com."},
        {65535, "MX1.Example.COM", "_65535._tcp.MX1.Example.COM."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(c.owner, str(TlsaRecord::ownerName(c.port, c.host)));
    }
    // No label exceeds the 63 bytes DNS allows, and the host's 245 characters fit by themselves.
    // The prefix "_25._tcp." adds 9, and 254 is one more than the 253 a name may have without its
    // final dot.
    std::string const longHost = std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                                 std::string(60, 'd') + ".e";
    EXPECT_THROW_MSG(TlsaRecord::ownerName(25, "mail"), UnqualifiedDomainException,
                     "Error in \"mail\": domain not fully qualified");
    EXPECT_THROW_MSG(TlsaRecord::ownerName(25, "[192.0.2.1]"), EmailDomainException,
                     "Error in \"[192.0.2.1]\": an address is not a host name");
    EXPECT_THROW_MSG(TlsaRecord::ownerName(25, longHost.c_str()), EmailDomainException,
                     "Error in \"" + longHost + "\": too long for the name of its TLSA records");
    EXPECT_THROW(TlsaRecord::ownerName(25, "a..b"), EmailDomainException);
    // One final dot is accepted above; a second leaves an empty label, as the two dots in "a..b"
    // do.
    EXPECT_THROW(TlsaRecord::ownerName(25, "mail.example.com.."), EmailDomainException);
    EXPECT_THROW_MSG(TlsaRecord::ownerName(0, "a.b"), IllegalArgumentException,
                     "Invalid port (0): not between 1 and 65535");
}

} // namespace
