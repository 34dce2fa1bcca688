// OpenSSL: one-time library set-up, error texts, random bytes and teardown.
#include "crypto/OpenSSL.h"

#include <cstring>
#include <new>

#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>

#include "crypto/SslOwner.h"
#include "lang/AssertionError.h"
#include "lang/Exception.h"
#include "lang/MemoryHeap.h"
#include "lang/TerminationHandler.h"
#include "lang/Thread.h"
#include "util/LinkedList.h"

namespace {

// Set once initialize() has installed the allocation hooks; never cleared.
bool gInitialized = false;

// The Runnables of registerTestCleanup, in registration order; null until the
// first one and after testCleanup.
Ptr<LinkedList> gTestCleanupList;

// What the library is initialised with: no configuration file (the host's
// openssl.cnf could otherwise change which algorithms and key sizes are
// available), and no clean-up at exit, whose freeing of every table the end
// of the process does at once. The table of every cipher and digest is the
// library's to fill: it does so at the first lookup of an algorithm, by name
// or by a key context, so that a run pays for it where it first needs it
// rather than before its first step. The error texts are left to the first
// error (see getErrors).
uint64_t const InitOptions = OPENSSL_INIT_NO_LOAD_CONFIG | OPENSSL_INIT_NO_ATEXIT;

// The library's allocation hooks. They are called from C code and so must not
// throw: an exhausted heap gives null, which the library reports as its own
// allocation failure.
void* opensslMalloc(size_t size, char const*, int) {
    try {
        return MemoryHeap::allocate(size);
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

void* opensslRealloc(void* block, size_t size, char const*, int) {
    try {
        return MemoryHeap::reallocate(block, size);
    } catch (std::bad_alloc const&) {
        return nullptr;
    }
}

// Every block is cleared before it goes: the library frees some buffers that
// held key text (its Base64 decoder's context among them) without clearing
// them. A block that is not the heap's (a bad signature) cannot be reported
// through the library's C frames: it ends the process.
void opensslFree(void* block, char const*, int) noexcept {
    try {
        MemoryHeap::freeWiped(block);
    } catch (std::exception const& e) {
        die(e);
    }
}

// The calling thread's library state goes as the last step of every thread
// the library starts.
void registerThreadCleanup() { Thread::addExitHook(&OpenSSL::threadCleanup); }

String prefixed(StringDsc const& message) {
    String text("SSL error: ");
    text.append(message);
    return text;
}

} // namespace

SSLException::SSLException(StringDsc const& message) : IOException(prefixed(message), StatusNoStatusCode) {}

void OpenSSL::initialize() {
    if (gInitialized) return;
    registerThreadCleanup();
    gInitialized = true;
    // Takes effect only before the library's first allocation; the library
    // refuses it afterwards, as blocks from two allocators cannot be mixed.
    // A refusal (a program that used the library before initialize) leaves
    // the library on the C library's allocator for all its blocks, which is
    // consistent; only the heap's accounting misses them, so it is no error.
    static_cast<void>(CRYPTO_set_mem_functions(opensslMalloc, opensslRealloc, opensslFree));
    // A library that could not set itself up (its memory exhausted, mostly)
    // must not be used at all: its tables may be missing.
    // (A default library context that could not be made shows only in the
    // second call.)
    if (OPENSSL_init_crypto(InitOptions, nullptr) != 1 || OSSL_LIB_CTX_get0_global_default() == nullptr) {
        ERR_clear_error();
        throw RuntimeException("Error initializing OpenSSL");
    }
}

void OpenSSL::checkRandom() {
    // The first call seeds the generator, which takes milliseconds: a run
    // that makes no key never pays for it.
    if (RAND_status() != 1) throw RuntimeException("OpenSSL pseudo-random number generator not initialized");
}

String OpenSSL::getErrors() {
    String text;
    // The library loads its texts with a thread's first error; asked once
    // more here so that no report can show bare numbers.
    OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    {
        BioOwner bio(BIO_new(BIO_s_mem()));
        if (bio) {
            ERR_print_errors(bio.get());
            appendBioContents(text, bio.get());
        }
    }
    char* p = text.wpointer();
    int kept = 0;
    for (int i = 0; i < text.length; ++i) {
        char c = p[i];
        if (c == '\r') continue;
        p[kept++] = c == '\n' ? ';' : c;
    }
    if (kept != text.length) text.SetLength(kept);
    return text;
}

String OpenSSL::randomBytes(int count) {
    if (count < 0) {
        String message("Invalid number of random bytes (");
        message.append(count);
        message.append(')');
        throw IllegalArgumentException(message);
    }
    String bytes;
    if (count == 0) return bytes;
    bytes.NeedMore(static_cast<unsigned>(count));
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.wpointer()), count) != 1) throw RuntimeException(getErrors());
    bytes.SetLength(count);
    return bytes;
}

uint32_t OpenSSL::random() {
    unsigned char bytes[4];
    if (RAND_bytes(bytes, 4) != 1) throw RuntimeException(getErrors());
    uint32_t value;
    memcpy(&value, bytes, 4);
    return value;
}

void OpenSSL::threadCleanup() { OPENSSL_thread_stop(); }

String OpenSSL::getVersion() { return String(OpenSSL_version(OPENSSL_VERSION)); }

void OpenSSL::registerTestCleanup(Ptr<Runnable> cleanup) {
    TVLO_ASSERT(cleanup.get() != nullptr);
    if (!gTestCleanupList) gTestCleanupList = new LinkedList();
    gTestCleanupList->addLast(cleanup);
}

void OpenSSL::testCleanup() {
    if (gTestCleanupList) {
        while (gTestCleanupList->size() > 0) {
            Ptr<Runnable> cleanup(gTestCleanupList->removeFirst());
            cleanup->run();
        }
        gTestCleanupList = nullptr;
    }
    // The library releases its global tables only at process exit and cannot
    // be initialised again after that; what remains to reset is the calling
    // thread's state. Initialising again with the same options is harmless.
    OPENSSL_thread_stop();
    OPENSSL_init_crypto(InitOptions, nullptr);
}
