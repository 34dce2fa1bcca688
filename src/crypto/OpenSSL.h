// OpenSSL: set-up of the cryptographic library and its small services; SSLException.
#ifndef TVLO_CRYPTO_OPENSSL_H
#define TVLO_CRYPTO_OPENSSL_H

#include <cstdint>

#include "lang/Ptr.h"
#include "lang/String.h"
#include "lang/Thread.h"
#include "lib/IOException.h"

// Static operations only. initialize() prepares the library once per process,
// before any other thread exists and before anything else calls the library:
// its allocations go to MemoryHeap from then on, its error texts are loaded
// when first needed, and no system configuration file is read, so the library
// behaves the same on every host. The library locks its own shared tables and
// keeps one error queue per thread; getErrors and threadCleanup touch only
// the caller's queue.
// registerTestCleanup and testCleanup are for single-threaded test code.
class OpenSSL {
public:
    OpenSSL() = delete;

    // Does nothing after the first call. Leaves the random generator alone:
    // checkRandom seeds it where a key is made.
    static void initialize();
    // Seeds the random generator on the first call; throws RuntimeException
    // "OpenSSL pseudo-random number generator not initialized" when it cannot
    // be seeded. Called before every key generation.
    static void checkRandom();
    // Drains the calling thread's error queue into one line: each queued
    // error's line followed by ";", carriage returns removed. An empty queue
    // gives an empty text.
    static String getErrors();
    // `count` random bytes; 0 gives an empty text. Throws
    // IllegalArgumentException for a negative count and RuntimeException with
    // the getErrors() text when the generator fails.
    static String randomBytes(int count);
    // Four random bytes as one number in host byte order; fails as randomBytes.
    static uint32_t random();
    // Frees the calling thread's library state, its error queue included.
    static void threadCleanup();
    // The library's version text: "OpenSSL 3.0.13 30 Jan 2024".
    static String getVersion();
    // Adds `cleanup` (not null) to the end of the list testCleanup runs.
    static void registerTestCleanup(Ptr<Runnable> cleanup);
    // Runs the registered cleanups in registration order and forgets them,
    // then forgets the calling thread's library state and registers the
    // library's ciphers and digests anew; the library stays usable.
    static void testCleanup();
};

// A failed library call. The text reads "SSL error: " and the caller's
// message, which by convention ends in ": " and getErrors():
// "SSL error: error writing private key: ...". Its status is
// StatusNoStatusCode, so getMessage() shows no status part.
class SSLException : public IOException {
public:
    explicit SSLException(StringDsc const& message);
};

#endif
