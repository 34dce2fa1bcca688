// Fuzz target: the resolver-file reader over a file holding the input. Only
// the ParseException of a bad name-server address escapes; the host name is
// qualified with the domain found, and every name server is an address.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "FuzzSupport.h"
#include "lang/Exception.h"
#include "net/IpAddress.h"
#include "net/inet.h"
#include "util/LinkedList.h"

namespace {

// One scratch file for the whole run, in a directory of its own.
std::string const& scratchFile() {
    static std::string const path = [] {
        char directory[] = "/tmp/tvlo-fuzz-resolver-XXXXXX";
        if (!mkdtemp(directory)) abort();
        return std::string(directory) + "/resolv.conf";
    }();
    return path;
}

size_t countNameServerLines(std::string const& text) {
    size_t count = 0;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.find_first_of("nN") != std::string::npos) ++count;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return count;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
    if (size > 16384) return 0;
    std::string const& path = scratchFile();
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    if (size && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
    std::string input(reinterpret_cast<char const*>(data), size);

    String hostName("host");
    String domain;
    Ptr<LinkedList> servers;
    if (!allowing<ParseException>(FUZZ_HERE, [&] { readDnsConfig(CString(path.c_str()), hostName, domain, servers); }))
        return 0;
    FUZZ_CHECK_STRING(hostName);
    FUZZ_CHECK_STRING(domain);
    if (domain.length == 0)
        FUZZ_CHECK_EQ("host", str(hostName));
    else
        FUZZ_CHECK_EQ("host." + str(domain), str(hostName));
    FUZZ_CHECK(servers);
    FUZZ_CHECK(static_cast<size_t>(servers->size()) <= countNameServerLines(input));
    for (int i = 0; i < servers->size(); ++i) {
        Ptr<IpAddressObject> server(servers->get(i));
        FUZZ_CHECK(server);
    }
    return 0;
}
