/* The smallest program that starts the crypto library as tvlokeytool does:
 * allocation hooks over malloc with a 16-byte header, ciphers and digests, no
 * configuration file, no clean-up at exit (the error texts and the random
 * generator are left to the first error and the first key); then the same
 * help text. The baseline of bench/crypto-startup.sh. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <openssl/crypto.h>

enum { headerSize = 16 };

static void* hookMalloc(size_t size, const char* file, int line) {
    (void)file;
    (void)line;
    char* base = malloc(size + headerSize);
    if (!base) return NULL;
    memset(base, 0, headerSize);
    return base + headerSize;
}

static void* hookRealloc(void* block, size_t size, const char* file, int line) {
    (void)file;
    (void)line;
    char* base = realloc(block ? (char*)block - headerSize : NULL, size + headerSize);
    return base ? base + headerSize : NULL;
}

static void hookFree(void* block, const char* file, int line) {
    (void)file;
    (void)line;
    if (block) free((char*)block - headerSize);
}

static const char help[] = "tvlokeytool - key tool of the Tarvello mail server\n"
                           "\n"
                           "Usage: tvlokeytool <command> [parameters]\n"
                           "    newcert [--subject=/field1=value1/field2=value2.../]\n"
                           "    newdk selector domain bits\n";

int main(void) {
    CRYPTO_set_mem_functions(hookMalloc, hookRealloc, hookFree);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS | OPENSSL_INIT_NO_LOAD_CONFIG |
                            OPENSSL_INIT_NO_ATEXIT,
                        NULL);
    fwrite(help, 1, sizeof help - 1, stdout);
    return 0;
}
