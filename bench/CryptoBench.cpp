// Benchmarks of PrivateKey beside the bare library calls that do the same work.
#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "crypto/OpenSSL.h"
#include "crypto/PrivateKey.h"

namespace {

// Key generation takes a random time (the search for primes), so each side
// reports the median over many single generations.
int const gRepetitions = 200;
// Pairs of the interleaved comparison.
int const gPairs = 2000;

char const gPrivateHeader[] = "-----BEGIN PRIVATE KEY-----\n";
char const gPublicHeader[] = "-----BEGIN PUBLIC KEY-----\n";

// A new 1024-bit key, its unencrypted PKCS#8 PEM and its public-key PEM.
void newRsaPemByPrivateKey(benchmark::State& state) {
    Ptr<PrivateKey> key = PrivateKey::newRsa(1024);
    String privatePem = key->writePem("");
    String publicPem = key->getPublicKeyPem();
    if (!privatePem.startsWith(gPrivateHeader) || !publicPem.startsWith(gPublicHeader))
        state.SkipWithError("wrong PEM");
}

// The contents of a memory BIO as a std::string.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long length = BIO_ctrl(bio, BIO_CTRL_INFO, 0, static_cast<void*>(&data));
    return length > 0 ? std::string(data, static_cast<size_t>(length)) : std::string();
}

// The same with the library's calls: key generation with the same
// parameters, the two PEM writes into memory BIOs, the texts copied out.
void newRsaPemByEvpPkey(benchmark::State& state) {
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    int bits = 1024;
    unsigned int exponent = 65537;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_int(OSSL_PKEY_PARAM_RSA_BITS, &bits),
        OSSL_PARAM_construct_uint(OSSL_PKEY_PARAM_RSA_E, &exponent),
        OSSL_PARAM_construct_end(),
    };
    EVP_PKEY* key = nullptr;
    bool ok = context && EVP_PKEY_keygen_init(context) > 0 && EVP_PKEY_CTX_set_params(context, params) > 0 &&
              EVP_PKEY_keygen(context, &key) > 0;
    EVP_PKEY_CTX_free(context);
    BIO* bio = ok ? BIO_new(BIO_s_mem()) : nullptr;
    ok = bio && PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::string privatePem = ok ? bioText(bio) : std::string();
    BIO_free_all(bio);
    bio = ok ? BIO_new(BIO_s_mem()) : nullptr;
    ok = bio && PEM_write_bio_PUBKEY(bio, key) == 1;
    std::string publicPem = ok ? bioText(bio) : std::string();
    BIO_free_all(bio);
    EVP_PKEY_free(key);
    if (!ok || privatePem.compare(0, sizeof gPrivateHeader - 1, gPrivateHeader) != 0 ||
        publicPem.compare(0, sizeof gPublicHeader - 1, gPublicHeader) != 0)
        state.SkipWithError("wrong PEM");
}

void BM_NewRsaPem_By_PrivateKey(benchmark::State& state) {
    OpenSSL::initialize();
    for (auto _ : state)
        newRsaPemByPrivateKey(state);
}

void BM_NewRsaPem_By_EvpPkey(benchmark::State& state) {
    OpenSSL::initialize();
    for (auto _ : state)
        newRsaPemByEvpPkey(state);
}

double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    size_t n = times.size();
    if (n == 0) return 0;
    return n % 2 ? times[n / 2] : (times[n / 2 - 1] + times[n / 2]) / 2;
}

// Both sides in turns, the first of each pair alternating, so that both meet
// the same machine load; the counters are each side's median in
// milliseconds and their ratio (PrivateKey / EvpPkey).
void BM_NewRsaPem_Interleaved(benchmark::State& state) {
    OpenSSL::initialize();
    using Clock = std::chrono::steady_clock;
    std::vector<double> facade, bare;
    auto timed = [&state](void (*side)(benchmark::State&), std::vector<double>& times) {
        Clock::time_point start = Clock::now();
        side(state);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    };
    bool facadeFirst = true;
    for (auto _ : state) {
        if (facadeFirst) {
            timed(newRsaPemByPrivateKey, facade);
            timed(newRsaPemByEvpPkey, bare);
        } else {
            timed(newRsaPemByEvpPkey, bare);
            timed(newRsaPemByPrivateKey, facade);
        }
        facadeFirst = !facadeFirst;
    }
    double facadeMedian = median(facade);
    double bareMedian = median(bare);
    state.counters["PrivateKey_ms"] = facadeMedian;
    state.counters["EvpPkey_ms"] = bareMedian;
    state.counters["ratio"] = bareMedian > 0 ? facadeMedian / bareMedian : 0;
}

BENCHMARK(BM_NewRsaPem_By_PrivateKey)
    ->Iterations(1)
    ->Repetitions(gRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewRsaPem_By_EvpPkey)
    ->Iterations(1)
    ->Repetitions(gRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewRsaPem_Interleaved)->Iterations(gPairs)->Unit(benchmark::kMillisecond);

} // namespace
