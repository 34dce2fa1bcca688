// PrivateKey: RSA key generation and the PEM forms of a key.
#include "crypto/PrivateKey.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <new>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "crypto/OpenSSL.h"
#include "crypto/SslOwner.h"
#include "lang/AssertionError.h"
#include "lang/Exception.h"

namespace {

using KeyOwner = SslOwner<EVP_PKEY, EVP_PKEY_free>;
using KeyContextOwner = SslOwner<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;

// The pass-phrase buffer takes the password and a closing NUL. writePem refuses anything longer
// than the same limit, so a password it encrypts with is never cut when readPem uses it later.
static_assert(PrivateKey::MaxPasswordLength == PEM_BUFSIZE - 1, "readPem's buffer holds the password and a NUL");

EVP_PKEY* evpKey(void* key) { return static_cast<EVP_PKEY*>(key); }

// The text is built before the throw, while the callers' owners still hold their library objects;
// unwinding frees those afterwards.
[[noreturn]] void throwSslError(char const* what) {
    String message(what);
    message.append(OpenSSL::getErrors());
    throw SSLException(message);
}

// Never returns null, so callers wrap the result in a BioOwner without testing it.
BIO* newMemoryBio() {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) throw std::bad_alloc();
    return bio;
}

// Hands the library the password, a StringDsc at `userdata`: at most size - 1
// bytes, then a NUL. An empty password gives 0, which the library takes as
// no password at all.
int pemPasswordCallback(char* buffer, int size, int, void* userdata) {
    StringDsc const& password = *static_cast<StringDsc const*>(userdata);
    // With size 1024, a password of 1500 bytes is cut to 1023 and its NUL lands at index 1023, the
    // last one. The returned length leaves the NUL out.
    int length = password.length < size - 1 ? password.length : size - 1;
    if (length < 0) length = 0;
    memcpy(buffer, password.pointer, static_cast<size_t>(length));
    buffer[length] = '\0';
    return length;
}

// A PrivateKey owning `made`, a key the library has just made; `made` is
// freed when the PrivateKey cannot be allocated.
Ptr<PrivateKey> adopt(EVP_PKEY* made) {
    KeyOwner key(made);
    Ptr<PrivateKey> result(new PrivateKey(key.get()));
    // Until here both objects hold the key. Without the release it would be freed on leaving this
    // function and again by ~PrivateKey.
    key.release();
    return result;
}

// Atomic because generations on other threads may read it while it is set.
std::atomic<int> gProgressFd{-1};

// The monotonic clock keeps a change of the system time from distorting the result. The nanosecond
// part may be negative: from 10.9 s to 12.1 s gives 2 - 0.8 = 1.2.
double secondsSince(timespec const& start) {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec - start.tv_sec) + static_cast<double>(now.tv_nsec - start.tv_nsec) / 1e9;
}

// write may take only part of the text, so the loop goes on with the rest; a call interrupted by a
// signal is repeated.
void writeAll(int fd, char const* text, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return; // progress is a courtesy: a failed write is dropped
        text += n;
        length -= static_cast<size_t>(n);
    }
}

// The progress of one generation, at the key context's application data.
struct Progress {
    int fd;
    timespec start;
    bool shown;
};

// Called by the library during EVP_PKEY_keygen. It returns 1 on every path, because 0 would abort
// the generation.
int progressCallback(EVP_PKEY_CTX* context) {
    auto* progress = static_cast<Progress*>(EVP_PKEY_CTX_get_app_data(context));
    if (!progress->shown) {
        // Events of the first second leave no mark and are not made up for later.
        if (secondsSince(progress->start) <= 1.0) return 1;
        progress->shown = true;
    }
    static char const marks[] = {'.', '+', '*'};
    int event = EVP_PKEY_CTX_get_keygen_info(context, 0);
    // Event 0 writes '.', 2 writes '*'; the range check keeps an event such as 3 from indexing
    // past the marks.
    if (event >= 0 && event < 3) writeAll(progress->fd, &marks[event], 1);
    return 1;
}

// Shows the progress of one generation on a terminal, from its start to the
// end of the scope.
class ProgressDisplay {
public:
    // The descriptor is read once, so a later setProgressOutput does not affect a running
    // generation. Without a terminal no callback is installed and `shown` stays false, which keeps
    // the destructor silent too.
    explicit ProgressDisplay(EVP_PKEY_CTX* context) : _progress{gProgressFd.load(), {}, false} {
        if (_progress.fd < 0 || !isatty(_progress.fd)) return;
        clock_gettime(CLOCK_MONOTONIC, &_progress.start);
        EVP_PKEY_CTX_set_app_data(context, &_progress);
        EVP_PKEY_CTX_set_cb(context, progressCallback);
    }
    ~ProgressDisplay() {
        if (_progress.shown) writeAll(_progress.fd, "\n", 1);
    }
    // The context holds the address of _progress, so the display must stay where it was built
    // until the generation is over.
    ProgressDisplay(ProgressDisplay const&) = delete;
    ProgressDisplay& operator=(ProgressDisplay const&) = delete;

private:
    Progress _progress;
};

} // namespace

void PrivateKey::setProgressOutput(int fd) { gProgressFd.store(fd); }

PrivateKey::PrivateKey(void* key) : _key(key) {}

PrivateKey::~PrivateKey() {
    if (_key) EVP_PKEY_free(evpKey(_key));
}

// Sets up a key generation context, gives it the size and exponent, runs it and hands the new key
// to adopt().
Ptr<PrivateKey> PrivateKey::newRsa(int bits) {
    KeyContextOwner context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (!context) throwSslError("error setting private key: ");
    unsigned int exponent = 65537;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_RSA_BITS, &bits),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* generated = nullptr;
    // The parameters apply to the operation that keygen_init starts, hence the order; && stops at
    // the first step that fails.
    bool made = EVP_PKEY_keygen_init(context.get()) > 0 && EVP_PKEY_CTX_set_params(context.get(), params) > 0;
    if (made) {
        // The inner scope ends the progress line before a failure is reported.
        ProgressDisplay progress(context.get());
        made = EVP_PKEY_keygen(context.get(), &generated) > 0;
    }
    if (!made) {
        // May still be null here, which EVP_PKEY_free accepts.
        EVP_PKEY_free(generated);
        throwSslError("error generating private key: ");
    }
    return adopt(generated);
}

Ptr<PrivateKey> PrivateKey::readPem(StringDsc const& pem, StringDsc const& password) {
    EVP_PKEY* read;
    {
        // The BIO reads straight from the caller's text without copying it, so it is confined to
        // this block.
        BioOwner bio(BIO_new_mem_buf(pem.pointer, pem.length));
        if (!bio) throw std::bad_alloc();
        // The library passes the address of `password` back to pemPasswordCallback, and asks for
        // it only when the key is encrypted. The callback just reads it, so casting away const
        // does no harm.
        read = PEM_read_bio_PrivateKey(bio.get(), nullptr, pemPasswordCallback,
                                       const_cast<void*>(static_cast<void const*>(&password)));
    }
    if (!read) throwSslError("error reading private key: ");
    return adopt(read);
}

String PrivateKey::writePem(CString const& password) const {
    if (password.length > MaxPasswordLength) {
        String message("Private key password too long (");
        message.append(password.length);
        message.append(" bytes, at most ");
        message.append(MaxPasswordLength);
        message.append(')');
        throw IllegalArgumentException(message);
    }
    BioOwner bio(newMemoryBio());
    EVP_CIPHER const* cipher = nullptr;
    unsigned char* passPhrase = nullptr;
    int passLength = 0;
    // Cipher and pass phrase are set together: no cipher means an unencrypted block, while a
    // cipher without a pass phrase would make the library ask for one on the terminal.
    if (password.length > 0) {
        cipher = EVP_des_ede3_cbc();
        passPhrase = reinterpret_cast<unsigned char*>(const_cast<char*>(password.pointer));
        passLength = password.length;
    }
    if (PEM_write_bio_PrivateKey(bio.get(), evpKey(_key), cipher, passPhrase, passLength, nullptr, nullptr) != 1)
        throwSslError("error writing private key: ");
    String pem;
    // Copies the text out before the BioOwner frees the BIO.
    long length = appendBioContents(pem, bio.get());
    TVLO_ASSERT(length > 0);
    return pem;
}

String PrivateKey::getPublicKeyPem() const {
    BioOwner bio(newMemoryBio());
    if (PEM_write_bio_PUBKEY(bio.get(), evpKey(_key)) != 1) throwSslError("error writing public key: ");
    String pem;
    appendBioContents(pem, bio.get());
    return pem;
}

// The library has two ids for plain RSA keys, and either may turn up. An RSA-PSS key has an id of
// its own and gives false.
bool PrivateKey::isRsa() const {
    int type = EVP_PKEY_get_id(evpKey(_key));
    return type == EVP_PKEY_RSA || type == EVP_PKEY_RSA2;
}

// The library gives the size in bytes, rounded up: a 1024-bit modulus gives 128 * 8 = 1024, a
// 1025-bit one 129 * 8 = 1032.
int PrivateKey::getSize() const { return EVP_PKEY_get_size(evpKey(_key)) * 8; }
