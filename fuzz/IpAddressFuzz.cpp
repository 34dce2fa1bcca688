// Fuzz target: IP address text. A parsed address prints in a form that parses
// back to the same address and prints the same again; every text the C
// library's inet_pton takes is taken with the same bytes.
#include <arpa/inet.h>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "lib/IOException.h"
#include "net/IpAddress.h"

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 256) return 0;
    std::string input(reinterpret_cast<char const*>(data), size);
    StringDsc text(input.data(), static_cast<int>(input.size()));

    IpAddress address;
    bool parsed = allowing<ParseException>(FUZZ_HERE, [&] { address = IpAddress::parse(text); });

    // The C library's reading, for texts without NUL.
    if (input.find('\0') == std::string::npos) {
        in_addr v4;
        in6_addr v6;
        if (inet_pton(AF_INET, input.c_str(), &v4) == 1) {
            if (!parsed) fuzzFail("inet_pton takes an IPv4 text that parse refuses", FUZZ_HERE, input);
            FUZZ_CHECK(address.equals(IpAddress::fromInAddr(v4)));
        } else if (inet_pton(AF_INET6, input.c_str(), &v6) == 1) {
            if (!parsed) fuzzFail("inet_pton takes an IPv6 text that parse refuses", FUZZ_HERE, input);
            FUZZ_CHECK(address.equals(IpAddress::fromIn6Addr(v6)));
        }
    }
    if (!parsed) return 0;

    String printed = address.toString();
    FUZZ_CHECK_STRING(printed);
    IpAddress again;
    if (!allowing<ParseException>(FUZZ_HERE, [&] { again = IpAddress::parse(printed); }))
        fuzzFail("printed address does not parse", FUZZ_HERE, input + " -> " + str(printed));
    FUZZ_CHECK(again.equals(address));
    FUZZ_CHECK(again.compareTo(address) == 0 && again.hashCode() == address.hashCode());
    FUZZ_CHECK_EQ(str(printed), str(again.toString()));

    StringDsc network = address.toNetwork();
    FUZZ_CHECK(network.length == (address.isIpv4() ? 4 : 16));
    FUZZ_CHECK(IpAddress::fromNetwork(network).equals(address));
    FUZZ_CHECK_STRING(address.reverseDnsName());
    FUZZ_CHECK_STRING(address.lastPortion());
    FUZZ_CHECK(
        address.applyMask(IpAddress::parse(StringDsc("ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff"))).equals(address));
    return 0;
}
