// Helpers of the tests of checktlsa and its rules: certificates, TLSA wire forms, line lists.
#ifndef TVLO_TEST_TOOL_TLSATESTSUPPORT_H
#define TVLO_TEST_TOOL_TLSATESTSUPPORT_H

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "crypto/CryptoTestSupport.h"
#include "crypto/OpenSSL.h"
#include "crypto/X509Certificate.h"
#include "net/TlsaRecord.h"

// A new certificate for `subject`, with a key of the generator's default size.
inline Ptr<X509Certificate> newCertificate(char const* subject) {
    return X509Certificate::readPem(String(makeCertificate(subject).c_str()));
}

// The wire form of `record`.
inline String rdataOf(TlsaRecord const& record) {
    String bytes;
    bytes.append(static_cast<char>(record.getUsage()));
    bytes.append(static_cast<char>(record.getSelector()));
    bytes.append(static_cast<char>(record.getMatchingType()));
    bytes.append(record.getData());
    return bytes;
}

// Two certificates made once per suite: the one checked (mail.example.com)
// and another (old.example.com).
class TlsaCertificatesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        OpenSSL::initialize();
        gMine = new Ptr<X509Certificate>(newCertificate("/CN=mail.example.com"));
        gOther = new Ptr<X509Certificate>(newCertificate("/CN=old.example.com"));
    }
    static void TearDownTestSuite() {
        delete gMine;
        delete gOther;
    }
    static X509Certificate const& mine() { return **gMine; }
    static X509Certificate const& other() { return **gOther; }

    static inline Ptr<X509Certificate>* gMine = nullptr;
    static inline Ptr<X509Certificate>* gOther = nullptr;
};

inline char const kOwner[] = "_25._tcp.mail.example.com.";

#endif
