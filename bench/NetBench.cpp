// Benchmarks of IpAddress parsing and printing beside inet_pton/inet_ntop, and
// of the domain-name check.
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "lang/String.h"
#include "net/EmailAddress.h"
#include "net/IpAddress.h"

namespace {

// `count` random addresses of one family in inet_ntop's text form; IPv6 ones
// get runs of zero groups now and then, so "::" appears as in real lists.
std::vector<std::string> makeAddressTexts(int family, int count) {
    // The fixed seed makes the texts depend on family and count alone, so both benchmarks of a
    // pair get the same input.
    std::mt19937 random(7);
    std::vector<std::string> texts;
    char buffer[INET6_ADDRSTRLEN];
    for (int i = 0; i < count; ++i) {
        // Sixteen bytes are drawn for either family; for AF_INET inet_ntop reads just the first
        // four.
        unsigned char bytes[16];
        for (unsigned char& b : bytes)
            b = static_cast<unsigned char>(random());
        // The family test comes first, so IPv4 draws no extra random number here.
        if (family == AF_INET6 && random() % 2 == 0) {
            // The run starts at byte 2 to 7 and is 4, 6 or 8 bytes long, so it ends at byte 14 at
            // the latest, inside the array. Start 4 with length 6 clears bytes 4 to 9, three whole
            // groups, which print as "::". Start 3 with length 4 clears bytes 3 to 6, where just
            // the group of bytes 4 and 5 is zero, and inet_ntop writes a lone zero group as "0".
            size_t start = 2 + random() % 6;
            memset(bytes + start, 0, 4 + random() % 3 * 2);
        }
        inet_ntop(family, bytes, buffer, sizeof buffer);
        texts.push_back(buffer);
    }
    return texts;
}

// The 16 bytes of the address, IPv4 in the mapped form.
std::string bytesByIpAddress(std::string const& text) {
    in6_addr ip = IpAddress::parse(StringDsc(text.data(), static_cast<int>(text.size()))).toIn6Addr();
    // The length is passed explicitly because an address may contain zero bytes, which would end a
    // C string early.
    return std::string(reinterpret_cast<char const*>(ip.s6_addr), 16);
}

// Text that inet_pton rejects gives an empty string, which can't equal the 16 bytes from
// bytesByIpAddress, so the comparison in runParse reports it.
std::string bytesByInetPton(int family, std::string const& text) {
    unsigned char bytes[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (inet_pton(family, text.c_str(), family == AF_INET ? bytes + 12 : bytes) != 1) return std::string();
    return std::string(reinterpret_cast<char const*>(bytes), 16);
}

// Parses every text; the sum of the last bytes keeps the work observable.
uint64_t parseByIpAddress(int, std::vector<std::string> const& texts) {
    uint64_t sum = 0;
    for (std::string const& text : texts) {
        in6_addr ip = IpAddress::parse(StringDsc(text.data(), static_cast<int>(text.size()))).toIn6Addr();
        // Byte 15 is the last one for IPv4 too, since toIn6Addr gives the mapped form.
        sum += ip.s6_addr[15];
    }
    return sum;
}

// inet_pton writes four bytes for IPv4, without the mapped prefix, so the last byte is at index 3
// there. It has the same value as byte 15 in parseByIpAddress, which makes the two sums
// comparable.
uint64_t parseByInetPton(int family, std::vector<std::string> const& texts) {
    uint64_t sum = 0;
    for (std::string const& text : texts) {
        unsigned char bytes[16];
        // runParse has already compared each text's bytes by then, so a text that inet_pton
        // rejects ends the benchmark before this loop sees it.
        if (inet_pton(family, text.c_str(), bytes) != 1) return 0;
        sum += bytes[family == AF_INET ? 3 : 15];
    }
    return sum;
}

// Checks the measured side against the reference once, then times it; false,
// with the benchmark skipped, when the two disagree.
template <class Items>
bool timeChecked(benchmark::State& state, uint64_t (*measured)(int, Items const&),
                 uint64_t (*reference)(int, Items const&), int family, Items const& items, char const* mismatch) {
    // Both calls before the loop stay out of the measured time. In the benchmarks of the inet
    // functions, measured and reference are the same function, so there the check compares it with
    // itself.
    uint64_t expected = reference(family, items);
    if (measured(family, items) != expected) {
        state.SkipWithError(mismatch);
        return false;
    }
    for (auto _ : state) {
        uint64_t sum = measured(family, items);
        benchmark::DoNotOptimize(sum);
    }
    return true;
}

template <uint64_t (*parseAll)(int, std::vector<std::string> const&), int family>
void runParse(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    std::vector<std::string> texts = makeAddressTexts(family, count);
    int64_t bytes = 0;
    for (std::string const& text : texts) {
        // All 16 bytes are compared here because the sums in timeChecked cover just the last byte
        // of an address and would miss an error in the others.
        if (bytesByIpAddress(text) != bytesByInetPton(family, text)) {
            state.SkipWithError(("the parsers disagree on " + text).c_str());
            return;
        }
        // Counts text characters alone, without terminators, for the bytes-per-second figure.
        bytes += static_cast<int64_t>(text.size());
    }
    if (!timeChecked(state, parseAll, parseByInetPton, family, texts, "wrong sum of the parsed addresses")) return;
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// Both printers make an owned String of each address and add up the lengths.
uint64_t printByIpAddress(int, std::vector<IpAddress> const& addresses) {
    uint64_t sum = 0;
    for (IpAddress const& a : addresses) {
        String text = a.toString();
        sum += static_cast<uint64_t>(text.length) + static_cast<unsigned char>(text.pointer[text.length - 1]);
    }
    return sum;
}

uint64_t printByInetNtop(int family, std::vector<IpAddress> const& addresses) {
    uint64_t sum = 0;
    char buffer[INET6_ADDRSTRLEN];
    for (IpAddress const& a : addresses) {
        in6_addr ip = a.toIn6Addr();
        // IPv4 addresses sit in the last four bytes of the mapped form, so printing starts at byte
        // 12.
        inet_ntop(family, family == AF_INET ? ip.s6_addr + 12 : ip.s6_addr, buffer, sizeof buffer);
        String text(buffer);
        sum += static_cast<uint64_t>(text.length) + static_cast<unsigned char>(text.pointer[text.length - 1]);
    }
    return sum;
}

template <uint64_t (*printAll)(int, std::vector<IpAddress> const&), int family> void runPrint(benchmark::State& state) {
    int count = static_cast<int>(state.range(0));
    // Only addresses both print alike: inet_ntop shortens the longest run of
    // zero groups (of two or more), IpAddress the leftmost.
    std::vector<IpAddress> addresses;
    // Twice the wanted number is drawn, 32 for a count of 16, to leave room for those the filter
    // drops. The filter doesn't depend on printAll, so both printers of a family time the same
    // list.
    for (std::string const& text : makeAddressTexts(family, 2 * count)) {
        IpAddress a(StringDsc(text.data(), static_cast<int>(text.size())));
        if (std::string(a.toString().pointer) == text) addresses.push_back(a);
        if (static_cast<int>(addresses.size()) == count) break;
    }
    // The list must hold exactly count addresses, because the item rate below is worked out from
    // count.
    if (static_cast<int>(addresses.size()) != count) {
        state.SkipWithError("too few addresses that print alike");
        return;
    }
    if (!timeChecked(state, printAll, printByInetNtop, family, addresses, "wrong sum of the printed lengths")) return;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

// One named function per instantiation, since BENCHMARK reports a benchmark under the name it is
// given.
void BM_ParseIpv4_By_IpAddress(benchmark::State& state) { runParse<parseByIpAddress, AF_INET>(state); }
void BM_ParseIpv4_By_InetPton(benchmark::State& state) { runParse<parseByInetPton, AF_INET>(state); }
void BM_ParseIpv6_By_IpAddress(benchmark::State& state) { runParse<parseByIpAddress, AF_INET6>(state); }
void BM_ParseIpv6_By_InetPton(benchmark::State& state) { runParse<parseByInetPton, AF_INET6>(state); }
void BM_PrintIpv4_By_IpAddress(benchmark::State& state) { runPrint<printByIpAddress, AF_INET>(state); }
void BM_PrintIpv4_By_InetNtop(benchmark::State& state) { runPrint<printByInetNtop, AF_INET>(state); }
void BM_PrintIpv6_By_IpAddress(benchmark::State& state) { runPrint<printByIpAddress, AF_INET6>(state); }
void BM_PrintIpv6_By_InetNtop(benchmark::State& state) { runPrint<printByInetNtop, AF_INET6>(state); }

// 65536 addresses are about 1 MB of IPv6 text.
BENCHMARK(BM_ParseIpv4_By_IpAddress)->RangeMultiplier(16)->Range(16, 65536);
// A multiplier of 16 gives the sizes 16, 256, 4096 and 65536.
BENCHMARK(BM_ParseIpv4_By_InetPton)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(BM_ParseIpv6_By_IpAddress)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(BM_ParseIpv6_By_InetPton)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(BM_PrintIpv4_By_IpAddress)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(BM_PrintIpv4_By_InetNtop)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(BM_PrintIpv6_By_IpAddress)->RangeMultiplier(16)->Range(16, 65536);
BENCHMARK(BM_PrintIpv6_By_InetNtop)->RangeMultiplier(16)->Range(16, 65536);

// Names as selectors, signing domains and host names look.
char const* const typicalDomains[] = {
    "example.com",
    "mail.example.com",
    "s1._domainkey.example.org",
    "smtp-out.eu-west-1.mail.example.net",
    "a.b",
    "mx01.mail.provider.co.uk",
    "news.letters.example-shop.de",
    "x_y.z",
    "[192.0.2.1]",
    "sub.domain.with.many.labels.example.com",
};

void BM_CheckValidDomain(benchmark::State& state) {
    int const count = static_cast<int>(sizeof typicalDomains / sizeof typicalDomains[0]);
    std::vector<StringDsc> domains;
    // The descriptors are built up front, so that the timed loop holds nothing but the checks.
    for (char const* d : typicalDomains)
        domains.push_back(StringDsc(d));
    for (StringDsc const& d : domains) {
        // A rejected name shows up as an exception. This untimed pass turns it into a skipped
        // benchmark; the timed loop has no handler, so the names in the table must all pass.
        try {
            EmailAddress::checkValidDomain(d);
        } catch (std::exception const& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    for (auto _ : state) {
        for (StringDsc const& d : domains)
            EmailAddress::checkValidDomain(d);
        // The checks leave no result to pass to DoNotOptimize; the clobber makes the compiler
        // treat memory as read and written here.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}

BENCHMARK(BM_CheckValidDomain);

} // namespace
