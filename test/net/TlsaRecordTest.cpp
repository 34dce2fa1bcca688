// Tests of TlsaRecord: the wire and text forms, the record of a certificate and owner names.
#include "net/TlsaRecord.h"

#include <string>

#include "TestSupport.h"
#include "crypto/OpenSSL.h"
#include "crypto/X509Certificate.h"
#include "crypto/X509CertificateGenerator.h"
#include "lang/Exception.h"
#include "net/EmailAddress.h"

namespace {

TEST(TlsaRecordTest, FromRdataAndText) {
    struct Case {
        std::string rdata;
        char const* text;
    };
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
        EXPECT_EQ(c.rdata.substr(3), str(record.getData()));
    }
    EXPECT_THROW_MSG(TlsaRecord::fromRdata(StringDsc("\x03\x01", 2)), ParseException,
                     "TLSA record of 2 bytes: shorter than its three fields");
    EXPECT_THROW_MSG(TlsaRecord::fromRdata(StringDsc()), ParseException,
                     "TLSA record of 0 bytes: shorter than its three fields");
}

TEST(TlsaRecordTest, Equality) {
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
    EXPECT_EQ("3 1 1 " + str(certificate->getPublicKeySha256Hex()), str(record.toText()));
    EXPECT_EQ(str(certificate->getPublicKeySha256Hex()), str(record.getDataHex()));
}

TEST(TlsaRecordTest, OwnerName) {
    struct Case {
        int port;
        char const* host;
        char const* owner;
    };
    Case const cases[] = {
        {25, "mail.example.com", "_25._tcp.mail.example.com."},
        {465, "mail.example.com.", "_465._tcp.mail.example.com."},
        {65535, "MX1.Example.COM", "_65535._tcp.MX1.Example.COM."},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(c.owner, str(TlsaRecord::ownerName(c.port, c.host)));
    }
    std::string const longHost = std::string(60, 'a') + "." + std::string(60, 'b') + "." + std::string(60, 'c') + "." +
                                 std::string(60, 'd') + ".e";
    EXPECT_THROW_MSG(TlsaRecord::ownerName(25, "mail"), UnqualifiedDomainException,
                     "Error in \"mail\": domain not fully qualified");
    EXPECT_THROW_MSG(TlsaRecord::ownerName(25, "[192.0.2.1]"), EmailDomainException,
                     "Error in \"[192.0.2.1]\": an address is not a host name");
    EXPECT_THROW_MSG(TlsaRecord::ownerName(25, longHost.c_str()), EmailDomainException,
                     "Error in \"" + longHost + "\": too long for the name of its TLSA records");
    EXPECT_THROW(TlsaRecord::ownerName(25, "a..b"), EmailDomainException);
    EXPECT_THROW(TlsaRecord::ownerName(25, "mail.example.com.."), EmailDomainException);
    EXPECT_THROW_MSG(TlsaRecord::ownerName(0, "a.b"), IllegalArgumentException,
                     "Invalid port (0): not between 1 and 65535");
}

TEST(TlsaRecordTest, ParsePort) {
    EXPECT_EQ(25, TlsaRecord::parsePort("25"));
    EXPECT_EQ(65535, TlsaRecord::parsePort("65535"));
    EXPECT_THROW_MSG(TlsaRecord::parsePort("0"), ParseException, "Error in port \"0\": not between 1 and 65535");
    EXPECT_THROW_MSG(TlsaRecord::parsePort("65536"), ParseException,
                     "Error in port \"65536\": not between 1 and 65535");
    EXPECT_THROW(TlsaRecord::parsePort("x"), ParseException);
    EXPECT_THROW(TlsaRecord::parsePort(""), ParseException);
}

} // namespace
