// Test helpers of the cryptography tests: library set-up, scratch files, the openssl command.
#ifndef TVLO_TEST_CRYPTO_CRYPTOTESTSUPPORT_H
#define TVLO_TEST_CRYPTO_CRYPTOTESTSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"
#include "lang/Ptr.h"
#include "tool/ChildProcess.h"

// The Debian openssl command, used to read back what the library writes.
inline char const* opensslCommand() { return "/usr/bin/openssl"; }

// Skips the calling test, with the reason, when the openssl command is absent.
#define SKIP_WITHOUT_OPENSSL_COMMAND()                                                                                 \
    do {                                                                                                               \
        if (access(opensslCommand(), X_OK) != 0) GTEST_SKIP() << "no /usr/bin/openssl";                                \
    } while (0)

// A fresh directory under TMPDIR (or /tmp), removed with its files at the end.
class ScratchDir {
public:
    ScratchDir() {
        char const* tmp = getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/tvlo-crypto-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) _path = buffer.data();
    }
    ~ScratchDir() {
        for (std::string const& file : _files)
            unlink(file.c_str());
        if (!_path.empty()) rmdir(_path.c_str());
    }
    ScratchDir(ScratchDir const&) = delete;
    ScratchDir& operator=(ScratchDir const&) = delete;

    std::string const& path() const { return _path; }

    // Writes `content` to the file `name` in the directory; its full path.
    std::string write(std::string const& name, std::string const& content) {
        std::string file = _path + "/" + name;
        FILE* f = fopen(file.c_str(), "wb");
        EXPECT_NE(nullptr, f) << file;
        if (f) {
            fwrite(content.data(), 1, content.size(), f);
            fclose(f);
        }
        _files.push_back(file);
        return file;
    }

private:
    std::string _path;
    std::vector<std::string> _files;
};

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
