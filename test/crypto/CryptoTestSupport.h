// Test helpers of the cryptography tests: library set-up, scratch files, certificates, the openssl command.
#ifndef TVLO_TEST_CRYPTO_CRYPTOTESTSUPPORT_H
#define TVLO_TEST_CRYPTO_CRYPTOTESTSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "crypto/X509CertificateGenerator.h"
#include "lang/Ptr.h"
#include "tool/ChildProcess.h"

// The Debian openssl command, used to read back what the library writes.
inline char const* opensslCommand() { return "/usr/bin/openssl"; }

// Skips the calling test, with the reason, when the openssl command is absent.
#define SKIP_WITHOUT_OPENSSL_COMMAND()                                                                                 \
    do {                                                                                                               \
        if (access(opensslCommand(), X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl";                                \
    } while (0)

// A fresh directory under TMPDIR (or /tmp), removed with everything in it at
// the end.
class ScratchDir {
public:
    ScratchDir() {
        char const* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvlo-crypto-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = mkdtemp(buffer.data());
        EXPECT_NE(nullptr, made) << pattern;
        if (made) _path = made;
    }
    ~ScratchDir() {
        std::error_code ignored;
        if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;

    std::string const& path() const { return _path; }

    // The full path of `name` in the directory.
    std::string path(std::string const& name) const { return _path + "/" + name; }

    // Writes `content` to the file `name` in the directory; its full path.
    std::string write(std::string const& name, std::string const& content) const {
        std::string file = path(name);
        FILE* f = fopen(file.c_str(), "wb");
        EXPECT_NE(nullptr, f) << file;
        if (f) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        return file;
    }

private:
    std::string _path;
};

// A new self-signed certificate for `subject` with a new RSA key of `bits`
// bits, then the key, as newcert prints them.
inline std::string makeCertificate(char const* subject, int bits = X509CertificateGenerator::DefaultKeyBits) {
    X509CertificateGenerator generator;
    generator.setSubject(subject);
    generator.setKeyBits(bits);
    return str(generator.generateCertificate());
}

// Runs the openssl command with `args`; stdout, stderr and the exit status.
inline ProgramResult openssl(std::vector<std::string> const& args) { return runProgram(opensslCommand(), args); }

// Initialises the library once before a suite's first test.
class CryptoTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { OpenSSL::initialize(); }
};

// One RSA key of `Bits` bits for all tests of a suite: made before the first
// test, dropped after the last.
template <int Bits> class SharedKeyTest : public CryptoTest {
protected:
    static void SetUpTestSuite() {
        CryptoTest::SetUpTestSuite();
        gKey = new Ptr<PrivateKey>(PrivateKey::newRsa(Bits));
    }
    static void TearDownTestSuite() {
        delete gKey;
        gKey = nullptr;
    }

    static Ptr<PrivateKey>* gKey;
};

template <int Bits> Ptr<PrivateKey>* SharedKeyTest<Bits>::gKey = nullptr;

#endif
