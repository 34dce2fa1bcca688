// Tests of the OpenSSL facade: set-up, allocation hooks, error texts, random bytes.
#include "crypto/OpenSSL.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "CryptoTestSupport.h"
#include "TestSupport.h"
#include "crypto/PrivateKey.h"
#include "crypto/X509CertificateGenerator.h"
#include "lang/MemoryHeap.h"
#include "lang/Thread.h"

namespace {

class OpenSSLTest : public CryptoTest {};

uint32_t signatureOf(void const* block) {
    uint32_t word;
    memcpy(&word, static_cast<char const*>(block) - 4, 4);
    return word;
}

void queueError(int reason, char const* text) { ERR_raise_data(ERR_LIB_USER, reason, "%s", text); }

// A configuration that leaves only the provider without algorithms: a
// process that reads it can neither seed its random generator nor make keys.
char const NullProviderConfig[] = "openssl_conf = openssl_init\n"
                                  "[openssl_init]\n"
                                  "providers = provider_sect\n"
                                  "[provider_sect]\n"
                                  "null = null_sect\n"
                                  "[null_sect]\n"
                                  "activate = 1\n";

// Appends its letter to a log when run.
class LoggingCleanup : public Runnable {
public:
    LoggingCleanup(std::string& log, char letter) : _log(log), _letter(letter) {}
    void run() override { _log += _letter; }

private:
    std::string& _log;
    char _letter;
};

} // namespace

// The library's allocations come from MemoryHeap: signed blocks, counted.
TEST_F(OpenSSLTest, AllocationHooksRouteIntoMemoryHeap) {
    MemoryHeap::enableUsageAccounting();
    long long const before = MemoryHeap::getMemoryUsage();
    void* block = OPENSSL_malloc(1000);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(MemoryHeap::Signature, signatureOf(block));
    EXPECT_EQ(before + 1000 + static_cast<long long>(MemoryHeap::HeaderSize), MemoryHeap::getMemoryUsage());
    block = OPENSSL_realloc(block, 5000);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(MemoryHeap::Signature, signatureOf(block));
    EXPECT_EQ(before + 5000 + static_cast<long long>(MemoryHeap::HeaderSize), MemoryHeap::getMemoryUsage());
    OPENSSL_free(block);
    EXPECT_EQ(before, MemoryHeap::getMemoryUsage());

    // The library's own objects come from there as well. The first key
    // object also makes tables the library keeps to the end of the process.
    EVP_PKEY_free(EVP_PKEY_new());
    long long const warm = MemoryHeap::getMemoryUsage();
    EVP_PKEY* key = EVP_PKEY_new();
    ASSERT_NE(nullptr, key);
    EXPECT_GT(MemoryHeap::getMemoryUsage(), warm);
    EVP_PKEY_free(key);
    EXPECT_EQ(warm, MemoryHeap::getMemoryUsage());
}

// The errors queued for the thread become one line: each ends in ";", no
// carriage return or line feed is left, and the queue is drained.
TEST_F(OpenSSLTest, GetErrorsJoinsLinesAndDrainsTheQueue) {
    EXPECT_EQ("", str(OpenSSL::getErrors()));
    queueError(100, "first\r\npart");
    queueError(101, "second");
    std::string const errors = str(OpenSSL::getErrors());
    SCOPED_TRACE(errors);
    EXPECT_EQ(std::string::npos, errors.find_first_of("\r\n"));
    // Each line ends in its data: the CR inside the first one is gone and its
    // LF became ";" like the line ends.
    size_t const first = errors.find(":first;part;");
    EXPECT_NE(std::string::npos, first);
    std::string const last = ":second;";
    ASSERT_GT(errors.size(), last.size());
    EXPECT_EQ(last, errors.substr(errors.size() - last.size()));
    EXPECT_LT(first, errors.size() - last.size());
    EXPECT_EQ("", str(OpenSSL::getErrors()));
}

// A library error reads as the library's words, not as numbers: the texts
// are there by the time the first error is reported.
TEST_F(OpenSSLTest, GetErrorsNamesTheLibraryAndTheReason) {
    ERR_raise(ERR_LIB_PEM, PEM_R_NO_START_LINE);
    std::string const errors = str(OpenSSL::getErrors());
    EXPECT_NE(std::string::npos, errors.find(":PEM routines:")) << errors;
    EXPECT_NE(std::string::npos, errors.find(":no start line:")) << errors;
}

TEST_F(OpenSSLTest, ThreadCleanupDropsTheQueuedErrors) {
    queueError(100, "pending");
    OpenSSL::threadCleanup();
    EXPECT_EQ("", str(OpenSSL::getErrors()));
}

TEST_F(OpenSSLTest, RandomBytes) {
    EXPECT_EQ(0, OpenSSL::randomBytes(0).length);
    String a = OpenSSL::randomBytes(32);
    String b = OpenSSL::randomBytes(32);
    EXPECT_EQ(32, a.length);
    EXPECT_EQ(32, b.length);
    EXPECT_NE(str(a), str(b));
    EXPECT_THROW_MSG(OpenSSL::randomBytes(-1), IllegalArgumentException, "Invalid number of random bytes (-1)");

    // Four draws of 32 bits that all agree would mean a stuck generator.
    uint32_t first = OpenSSL::random();
    bool differs = false;
    for (int i = 0; i < 3; ++i)
        differs = differs || OpenSSL::random() != first;
    EXPECT_TRUE(differs);
}

TEST_F(OpenSSLTest, VersionNamesTheLibrary) { EXPECT_TRUE(OpenSSL::getVersion().startsWith("OpenSSL 3.")); }

// A second initialize returns without doing anything.
TEST_F(OpenSSLTest, InitializeTwice) {
    OpenSSL::initialize();
    void* block = OPENSSL_malloc(8);
    EXPECT_EQ(MemoryHeap::Signature, signatureOf(block));
    OPENSSL_free(block);
}

// Every cipher and digest is there by its name, the legacy PEM encryption's
// included: the library registers them at the first lookup.
TEST_F(OpenSSLTest, CiphersAndDigestsByName) {
    for (char const* name : {"AES-128-CBC", "aes-256-cbc", "DES-EDE3-CBC", "ChaCha20-Poly1305"})
        EXPECT_NE(nullptr, EVP_get_cipherbyname(name)) << name;
    for (char const* name : {"SHA256", "sha1", "SHA512", "MD5"})
        EXPECT_NE(nullptr, EVP_get_digestbyname(name)) << name;
    Ptr<PrivateKey> key = PrivateKey::newRsa(1024);
    BIO* pem = BIO_new(BIO_s_mem());
    ASSERT_NE(nullptr, pem);
    char passphrase[] = "secret";
    ASSERT_EQ(1, PEM_write_bio_PrivateKey_traditional(pem, key->getKey(), EVP_aes_128_cbc(), nullptr, 0, nullptr,
                                                      passphrase));
    char* text = nullptr;
    long const length = BIO_get_mem_data(pem, &text);
    std::string const written(text, static_cast<size_t>(length));
    EXPECT_NE(std::string::npos, written.find("DEK-Info: AES-128-CBC,")) << written;
    EVP_PKEY* read = PEM_read_bio_PrivateKey(pem, nullptr, nullptr, passphrase);
    EXPECT_NE(nullptr, read);
    EVP_PKEY_free(read);
    BIO_free(pem);
}

TEST_F(OpenSSLTest, TestCleanupKeepsTheLibraryUsable) {
    queueError(100, "pending");
    OpenSSL::testCleanup();
    EXPECT_EQ("", str(OpenSSL::getErrors()));
    EXPECT_TRUE(PrivateKey::newRsa(512)->isRsa());
}

// Registered cleanups run in registration order, each once.
TEST_F(OpenSSLTest, TestCleanupRunsTheRegisteredCleanups) {
    std::string log;
    OpenSSL::registerTestCleanup(new LoggingCleanup(log, 'a'));
    OpenSSL::registerTestCleanup(new LoggingCleanup(log, 'b'));
    OpenSSL::registerTestCleanup(new LoggingCleanup(log, 'c'));
    OpenSSL::testCleanup();
    EXPECT_EQ("abc", log);
    OpenSSL::testCleanup();
    EXPECT_EQ("abc", log);
    OpenSSL::registerTestCleanup(new LoggingCleanup(log, 'd'));
    OpenSSL::testCleanup();
    EXPECT_EQ("abcd", log);
}

TEST(SSLExceptionTest, MessageHasThePrefixAndNoStatus) {
    SSLException e("error writing private key: x;");
    EXPECT_STREQ("SSL error: error writing private key: x;", e.what());
    EXPECT_EQ(StatusNoStatusCode, e.getStatus().getCode());
    IOException const& io = e;
    EXPECT_EQ("SSL error: error writing private key: x;", str(io.getMessage()));
}

// These run in a fresh process each (death-test style "threadsafe"), so the
// library is initialised there for the first time, with OPENSSL_CONF naming a
// configuration that would disable every algorithm.
class OpenSSLConfigDeathTest : public ::testing::Test {
protected:
    void SetUp() override {
        _config = _dir.write("null.cnf", NullProviderConfig);
        char const* old = getenv("OPENSSL_CONF");
        _hadOld = old != nullptr;
        if (old) _old = old;
        setenv("OPENSSL_CONF", _config.c_str(), 1);
    }
    void TearDown() override {
        if (_hadOld)
            setenv("OPENSSL_CONF", _old.c_str(), 1);
        else
            unsetenv("OPENSSL_CONF");
    }

    ScratchDir _dir;
    std::string _config;
    std::string _old;
    bool _hadOld = false;
};

// initialize never reads the configuration file: keys can be made.
TEST_F(OpenSSLConfigDeathTest, InitializeReadsNoConfigurationFile) {
    EXPECT_EXIT(
        {
            OpenSSL::initialize();
            std::exit(PrivateKey::newRsa(512)->getSize() == 512 ? 7 : 1);
        },
        ::testing::ExitedWithCode(7), "");
}

// The configuration does bite when read: the random generator then cannot be
// seeded. initialize leaves the generator alone; every key generation checks
// it first, a certificate's included, and reports it each time.
TEST_F(OpenSSLConfigDeathTest, UnseededGeneratorIsReportedWhereAKeyIsMade) {
    EXPECT_EXIT(
        {
            OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CONFIG, nullptr);
            OpenSSL::initialize();
            for (int attempt = 0; attempt < 2; ++attempt) {
                try {
                    PrivateKey::newRsa(512);
                    std::exit(1);
                } catch (RuntimeException const& e) {
                    fprintf(stderr, "key: %s\n", e.what());
                }
            }
            X509CertificateGenerator generator;
            generator.setSubject("/CN=x");
            try {
                generator.generateCertificate();
                std::exit(1);
            } catch (RuntimeException const& e) {
                fprintf(stderr, "certificate: %s\n", e.what());
            }
            std::exit(7);
        },
        ::testing::ExitedWithCode(7),
        "^key: OpenSSL pseudo-random number generator not initialized\n"
        "key: OpenSSL pseudo-random number generator not initialized\n"
        "certificate: OpenSSL pseudo-random number generator not initialized\n$");
}

namespace {

// What the library's heap usage was when the thread below ran its exit hooks,
// which come after the library's own hook.
std::atomic<Thread*> gMeasuredThread{nullptr};
long long gUsageAtExit = -1;

void measureUsageAtExit() {
    if (Thread::getCurrentThread() == gMeasuredThread.load()) gUsageAtExit = MemoryHeap::getMemoryUsage();
}

// Leaves an error in its own queue.
class ErrorQueuingThread : public Thread {
public:
    ErrorQueuingThread() : Thread(CString("queuer")) {}
    void run() override { queueError(102, "left behind"); }
};

} // namespace

// A thread the library starts frees its library state, its error queue
// included, as its last step: exit hooks added later find it gone.
TEST_F(OpenSSLTest, ThreadsFreeTheirLibraryStateAtTheirEnd) {
    Thread::ensureReadyForMultipleThreads();
    Thread::addExitHook(&measureUsageAtExit);
    MemoryHeap::enableUsageAccounting();
    Ptr<Thread> t(new ErrorQueuingThread);
    gMeasuredThread = t.get();
    long long const before = MemoryHeap::getMemoryUsage();
    t->start();
    t->join();
    gMeasuredThread = nullptr;
    EXPECT_EQ(before, gUsageAtExit);
}

// The free hook never lets an exception into the library's C frames: a block
// the heap did not hand out ends the process through die().
TEST(OpenSSLDeathTest, FreeOfAForeignBlockDies) {
    EXPECT_DEATH(
        {
            OpenSSL::initialize();
            alignas(16) static char foreign[64] = {};
            OPENSSL_free(foreign + 16);
        },
        "\\*\\*\\* Fatal exception:\n\\*\\*\\* `region->signature == 0xABCDDCAB' false");
}
