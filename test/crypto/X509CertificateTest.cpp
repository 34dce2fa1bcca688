// Tests of X509Certificate: the PEM block search, the DER forms and the key digest against the openssl command.
#include "crypto/X509Certificate.h"

#include <string>

#include "CryptoTestSupport.h"
#include "TestSupport.h"

namespace {

// Each test gets PEM text from makeCertificate, a certificate block followed by its private key,
// and reshapes it with string operations before handing it to X509Certificate::readPem. One test
// checks the parsed result against files and digests that the openssl command makes from the same
// text. The others move, cut or damage the block to pin down which text is accepted and which
// exception each failure gives. The last one feeds the DER of a parsed certificate back through
// readDer. The fixture adds nothing to CryptoTest.
class X509CertificateTest : public CryptoTest {};

// Cuts the text just after the line feed of its first END line, so what remains of
// makeCertificate's output is the key. The text must contain that line, as the result of the
// search is used unchecked.
std::string certificateBlock(std::string const& text) {
    std::string const end = "-----END CERTIFICATE-----\n";
    return text.substr(0, text.find(end) + end.size());
}

// What the shell prints for `command`.
std::string shell(std::string const& command) {
    // A pipeline's exit status is that of its last command, so a failure in an earlier stage shows
    // up in the callers' comparisons rather than here.
    ProgramResult r = runProgram("/bin/sh", {"-c", command});
    EXPECT_EQ(0, r.exitStatus) << command << ": " << r.err;
    return r.out;
}

// The digest, the SubjectPublicKeyInfo and the DER agree with what the
// openssl command makes of the same PEM, for the key sizes newcert offers.
TEST_F(X509CertificateTest, MatchesOpensslPipeline) {
    SKIP_WITHOUT_OPENSSL_COMMAND();
    for (int bits : {1024, 2048, 4096}) {
        SCOPED_TRACE(bits);
        std::string const text = makeCertificate("/CN=mail.example.com", bits);
        ScratchDir dir;
        std::string const pem = dir.write("cert.pem", text);
        // Created empty only to get a path; the shell redirections below fill it.
        std::string const spki = dir.write("spki.der", "");
        std::string const der = dir.write("cert.der", "");
        std::string const pipeline = "openssl x509 -in " + pem + " -pubkey -noout | openssl pkey -pubin -outform DER";
        // sha256sum prints the digest and then a file name, and cut keeps the first field. The
        // line feed stays, which is why the comparison below adds one.
        std::string const expectedHex = shell(pipeline + " | sha256sum | cut -d' ' -f1");
        shell(pipeline + " > " + spki);
        shell("openssl x509 -in " + pem + " -outform DER > " + der);

        Ptr<X509Certificate> certificate = X509Certificate::readPem(String(text.c_str()));
        EXPECT_EQ(expectedHex, str(certificate->getPublicKeySha256Hex()) + "\n");
        EXPECT_EQ(shell("cat " + spki), str(certificate->getPublicKeyDer()));
        EXPECT_EQ(shell("cat " + der), str(certificate->getDer()));
        // The raw digest is 32 bytes, against 64 digits in the hex form.
        EXPECT_EQ(32, certificate->getPublicKeySha256().length);
    }
}

// Only the first certificate block counts; text around it, a private key
// before it included, is skipped.
TEST_F(X509CertificateTest, FirstCertificateBlockOfTheText) {
    std::string const first = makeCertificate("/CN=first");
    std::string const second = makeCertificate("/CN=second");
    // Whatever follows the certificate block is the key, so the cases can put the two in either
    // order.
    std::string const key = first.substr(certificateBlock(first).size());
    struct Case {
        char const* name;
        std::string text;
        char const* subject;
    };
    // Distinct subjects show which block was read: with the second certificate placed first,
    // CN=second must come back, so position in the text decides.
    Case const cases[] = {
        {"certificate then key", first, "CN=first"},
        {"key then certificate", key + certificateBlock(first), "CN=first"},
        {"two certificates", certificateBlock(second) + certificateBlock(first), "CN=second"},
        {"words around it", "issued today\n" + certificateBlock(first) + "end\n", "CN=first"},
        {"no final line feed", certificateBlock(first).substr(0, certificateBlock(first).size() - 1), "CN=first"},
        {"CRLF lines",
         [&] {
             std::string crlf;
             for (char c : certificateBlock(first))
                 crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return crlf;
         }(),
         "CN=first"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Ptr<X509Certificate> certificate = X509Certificate::readPem(String(c.text.c_str()));
        EXPECT_EQ(c.subject, str(certificate->getSubject()));
    }
}

TEST_F(X509CertificateTest, NoCertificate) {
    std::string const text = makeCertificate("/CN=a");
    std::string const block = certificateBlock(text);
    std::string const key = text.substr(block.size());
    std::string const noCertificate = "no \"-----BEGIN CERTIFICATE-----\" line";
    std::string const noEnd = "no \"-----END CERTIFICATE-----\" line after the BEGIN line";
    struct Case {
        char const* name;
        std::string text;
        std::string message;
    };
    // The last two cases are near misses. A single leading space is enough to hide the BEGIN line,
    // and the key's own END line must not pass for the missing certificate one.
    Case const cases[] = {
        {"empty", "", noCertificate},
        {"a key alone", key, noCertificate},
        {"begin line not at the start of a line", " " + block, noCertificate},
        {"no end line", block.substr(0, block.find("-----END")) + key, noEnd},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW_MSG(X509Certificate::readPem(String(c.text.c_str())), ParseException, c.message);
    }
}

// A block the library cannot decode fails with its reason, which shows
// nothing of a private key in the same text.
TEST_F(X509CertificateTest, UndecodableBlock) {
    std::string const text = makeCertificate("/CN=a");
    std::string broken = text;
    // Overwrites the first eight characters after the BEGIN line with a character outside the
    // base64 alphabet. Both marker lines survive, so the block is still found and the failure
    // comes from decoding, as SSLException instead of ParseException.
    broken.replace(broken.find('\n') + 1, 8, "!!!!!!!!");
    try {
        X509Certificate::readPem(String(broken.c_str()));
        FAIL() << "no exception";
    } catch (SSLException const& e) {
        std::string const what = e.what();
        EXPECT_EQ(0u, what.find("SSL error: error reading certificate: ")) << what;
        // Longer than the bare prefix means that some reason follows it.
        EXPECT_GT(what.size(), std::string("SSL error: error reading certificate: ").size()) << what;
        EXPECT_EQ(std::string::npos, what.find("PRIVATE")) << what;
    }
}

TEST_F(X509CertificateTest, DerRoundTripAndComparison) {
    Ptr<X509Certificate> a = X509Certificate::readPem(String(makeCertificate("/CN=a/O=Org").c_str()));
    // Same subject but a separately made certificate, so sameAs cannot pass by comparing names;
    // the key digests below differ too.
    Ptr<X509Certificate> b = X509Certificate::readPem(String(makeCertificate("/CN=a/O=Org").c_str()));
    String const der = a->getDer();
    Ptr<X509Certificate> again = X509Certificate::readDer(der);
    EXPECT_TRUE(again->sameAs(*a));
    EXPECT_FALSE(b->sameAs(*a));
    EXPECT_EQ("CN=a, O=Org", str(again->getSubject()));
    EXPECT_NE(str(a->getPublicKeySha256Hex()), str(b->getPublicKeySha256Hex()));

    // One extra zero byte after a complete certificate must be refused, not ignored.
    String longer(der);
    longer.append('\0');
    EXPECT_THROW_MSG(X509Certificate::readDer(longer), SSLException,
                     "SSL error: error reading certificate: bytes after the certificate");
    // One byte short, the data ends before the length declared in its DER header is reached.
    EXPECT_THROW(X509Certificate::readDer(StringDsc(der.pointer, der.length - 1)), SSLException);
    EXPECT_THROW(X509Certificate::readDer(StringDsc()), SSLException);
}

} // namespace
