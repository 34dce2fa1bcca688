/* The least a process must do to give what the tool's commands give: the
 * floor that bench/command-cost.sh times each command beside.
 *   command-floor keygen BITS   generates an RSA key with EVP_PKEY_keygen
 *   command-floor cert NAME     a new 1024-bit key and a self-signed
 *                               certificate for the common name NAME, both
 *                               PEMs on standard output
 *   command-floor files NAME    two new files NAME.pem and NAME.dns (0600,
 *                               never overwritten) with 900 and 400 bytes
 *   command-floor synced NAME   the same, each file flushed to the disk with
 *                               fdatasync, then the directory with fsync
 * Plain library defaults (no allocation hooks, no set-up call of its own);
 * every result is checked and a failure exits with status 1. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

static void fail(const char* what) {
    fprintf(stderr, "command-floor: %s failed\n", what);
    exit(1);
}

static EVP_PKEY* newRsa(int bits) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(NULL, "RSA", NULL);
    unsigned int exponent = 65537;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_RSA_BITS, &bits),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = NULL;
    if (!context || EVP_PKEY_keygen_init(context) <= 0 || EVP_PKEY_CTX_set_params(context, params) <= 0 ||
        EVP_PKEY_keygen(context, &key) <= 0)
        fail("EVP_PKEY_keygen");
    EVP_PKEY_CTX_free(context);
    return key;
}

static void cert(const char* commonName) {
    EVP_PKEY* key = newRsa(1024);
    X509* x509 = X509_new();
    X509_NAME* name = X509_NAME_new();
    time_t now = time(NULL);
    if (!x509 || !name) fail("X509_new");
    if (X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_ASC, (const unsigned char*)commonName,
                                   (int)strlen(commonName), -1, 0) != 1 ||
        X509_set_subject_name(x509, name) != 1 || X509_set_issuer_name(x509, name) != 1)
        fail("X509_set_subject_name");
    if (X509_set_version(x509, X509_VERSION_1) != 1 || ASN1_INTEGER_set(X509_get_serialNumber(x509), 1) != 1 ||
        !X509_time_adj_ex(X509_getm_notBefore(x509), 0, 0, &now) ||
        !X509_time_adj_ex(X509_getm_notAfter(x509), 10000, 0, &now))
        fail("X509_time_adj_ex");
    if (X509_set_pubkey(x509, key) != 1 || X509_sign(x509, key, EVP_sha256()) <= 0) fail("X509_sign");
    if (PEM_write_X509(stdout, x509) != 1 || PEM_write_PrivateKey(stdout, key, NULL, NULL, 0, NULL, NULL) != 1 ||
        fflush(stdout) != 0)
        fail("PEM_write");
    X509_NAME_free(name);
    X509_free(x509);
    EVP_PKEY_free(key);
}

static void writeFile(const char* name, const char* suffix, size_t size, int sync) {
    char path[4096];
    char text[1024];
    if (snprintf(path, sizeof path, "%s%s", name, suffix) >= (int)sizeof path) fail("snprintf");
    memset(text, 'A', size);
    int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) fail("open");
    if (write(fd, text, size) != (ssize_t)size) fail("write");
    if (sync && fdatasync(fd) != 0) fail("fdatasync");
    if (close(fd) != 0) fail("close");
}

static void files(const char* name, int sync) {
    writeFile(name, ".pem", 900, sync);
    writeFile(name, ".dns", 400, sync);
    if (sync) {
        int fd = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0 || fsync(fd) != 0 || close(fd) != 0) fail("fsync of the directory");
    }
}

int main(int argc, char** argv) {
    if (argc == 3 && strcmp(argv[1], "keygen") == 0) {
        EVP_PKEY_free(newRsa(atoi(argv[2])));
    } else if (argc == 3 && strcmp(argv[1], "cert") == 0) {
        cert(argv[2]);
    } else if (argc == 3 && (strcmp(argv[1], "files") == 0 || strcmp(argv[1], "synced") == 0)) {
        files(argv[2], strcmp(argv[1], "synced") == 0);
    } else {
        fputs("usage: command-floor keygen BITS | cert NAME | files NAME | synced NAME\n", stderr);
        return 2;
    }
    return 0;
}
