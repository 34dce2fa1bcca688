// The host's network identity: qualified name, resolver settings, interfaces.
#include "net/inet.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <memory>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "io/RegularFileText.h"
#include "lang/AssertionError.h"
#include "lib/IOException.h"
#include "net/IpAddress.h"
#include "util/HashSet.h"
#include "util/LinkedList.h"
#include "util/StringSet.h"

namespace {

// The list of getifaddrs, freed on every path.
class InterfaceList {
public:
    InterfaceList() : _first(nullptr) {
        if (getifaddrs(&_first) != 0) {
            // errno is saved first, since building the exception may change it.
            int err = errno;
            throw IOException("Error reading interface addresses (getifaddrs)", err);
        }
    }
    ~InterfaceList() { freeifaddrs(_first); }
    // A copy would free the same list twice.
    InterfaceList(InterfaceList const&) = delete;
    InterfaceList& operator=(InterfaceList const&) = delete;

    // The entries live only as long as this object, so callers keep it in scope for their whole
    // loop.
    ifaddrs const* first() const { return _first; }

private:
    ifaddrs* _first;
};

// The families that sa2Ip converts.
bool isIpFamily(sockaddr const* sa) { return sa->sa_family == AF_INET || sa->sa_family == AF_INET6; }

// An AF_INET or AF_INET6 address as IpAddress; callers filter the family
// first with isIpFamily.
IpAddress sa2Ip(sockaddr const* sa) {
    if (sa->sa_family == AF_INET) {
        sockaddr_in sin;
        // Copied into a structure of the right type, which avoids reading through a pointer of
        // another type or alignment.
        memcpy(&sin, sa, sizeof sin);
        return IpAddress::fromInAddr(sin.sin_addr);
    }
    TVLO_ASSERT(sa->sa_family == AF_INET6);
    sockaddr_in6 sin6;
    memcpy(&sin6, sa, sizeof sin6);
    return IpAddress::fromIn6Addr(sin6.sin6_addr);
}

// Adds the address unless it is an any-address or a multicast address.
void addInterfaceAddress(HashSet& set, IpAddress const& address) {
    if (address.isAny() || address.isMulticast()) return;
    set.add(Ptr<Object>(new IpAddressObject(address)));
}

class Socket {
public:
    Socket(int domain, int type) : _fd(socket(domain, type, 0)) {
        // A constructor that throws gets no destructor call, so close() never sees the negative
        // descriptor.
        if (_fd < 0) {
            int err = errno;
            throw IOException("Error creating socket", err);
        }
    }
    ~Socket() { close(_fd); }
    Socket(Socket const&) = delete;
    Socket& operator=(Socket const&) = delete;

    int fd() const { return _fd; }

private:
    int _fd;
};

void dropTrailingDot(String& s) {
    // Takes off one dot at most: "a.b.." becomes "a.b.".
    if (s.length > 0 && s.pointer[s.length - 1] == '.') s.SetLength(s.length - 1);
}

void readResolverLines(StringDsc const& text, String& domain, LinkedList& nameServers) {
    int pos = 0;
    while (pos < text.length) {
        StringDsc const line = RegularFileText::nextLine(text, pos);
        int at = 0;
        StringDsc keyword = RegularFileText::nextWord(line, at);
        if (keyword.equalsIgnoreCase("domain") || keyword.equalsIgnoreCase("search")) {
            StringDsc word = RegularFileText::nextWord(line, at);
            // The first word that is not empty wins, and later "domain" and "search" lines change
            // nothing: "search a.b c.d" gives "a.b".
            if (domain.length == 0) domain = word;
        } else if (keyword.equalsIgnoreCase("nameserver")) {
            // An address that does not parse throws from here and ends the reading; the domain and
            // the servers found before it stay in the outputs.
            IpAddress address(RegularFileText::nextWord(line, at));
            nameServers.addLast(Ptr<Object>(new IpAddressObject(address)));
        }
    }
}

int const IfconfBufferSize = 0x50000;
// The largest size halved nine times is exactly this one: 327680 / 512 = 640. The loop in
// enumIpAddressesWithIoctl thus makes ten attempts at most.
int const IfconfSmallestSize = 640;

} // namespace

String qualifyDomain(CString const& name, StringDsc const& defaultDomain) {
    String result(name);
    // The length test comes first because the test for "[" reads the first byte.
    if (name.length > 0 && memchr(name.pointer, '.', static_cast<size_t>(name.length)) == nullptr &&
        name.pointer[0] != '[' && defaultDomain.length > 0)
        result.append('.').append(defaultDomain);
    return result;
}

void getDnsConfig(String& hostName, String& domain, Ptr<LinkedList>& nameServers) {
    hostName = StringDsc();
    domain = StringDsc();
    nameServers = new LinkedList();
    char name[512];
    if (gethostname(name, sizeof name) != 0) {
        int err = errno;
        throw IOException("Error getting host name", err);
    }
    // A name cut to fit the buffer need not be terminated, so the last byte is always set.
    name[sizeof name - 1] = '\0';
    hostName = name;
    // The bare host name goes in and comes back qualified; the call replaces the other two
    // outputs.
    readDnsConfig("/etc/resolv.conf", hostName, domain, nameServers);
}

void readDnsConfig(CString const& resolverPath, String& hostName, String& domain, Ptr<LinkedList>& nameServers) {
    domain = StringDsc();
    nameServers = new LinkedList();
    // Opened and read as FileHandle would, with its texts, but anything other
    // than a regular file (a FIFO would block the open) is refused; every
    // line counts, however long the file.
    RegularFileText::Texts texts;
    texts.what = resolverPath;
    texts.readNamesFile = false;
    RegularFileText const file = RegularFileText::read(resolverPath, RegularFileText::WholeFile, texts);
    readResolverLines(file.text, domain, *nameServers);
    // The dots must go before qualifyDomain runs: "mail." would count as a name with a dot and
    // would never get the domain.
    dropTrailingDot(hostName);
    dropTrailingDot(domain);
    hostName = qualifyDomain(hostName, domain);
    // The other direction: without a configured domain, what follows the host name's first dot
    // serves as one. A host name without a dot leaves the domain empty.
    if (domain.length == 0) {
        int dot = hostName.indexOf(".");
        if (dot >= 0) domain = hostName.substring(dot + 1, hostName.length);
    }
}

Ptr<HashSet> enumIpAddresses() {
    char const* setting = getenv("TVLO_USE_GETIFADDRS");
    // A text that is no number makes strtol return 0 and so picks the ioctl way, just as "0" does.
    // With the variable unset, getifaddrs is used.
    if (setting == nullptr || static_cast<int32_t>(strtol(setting, nullptr, 10)) != 0)
        return enumIpAddressesWithGetifaddrs();
    return enumIpAddressesWithIoctl();
}

Ptr<HashSet> enumIpAddressesWithGetifaddrs() {
    Ptr<HashSet> set(new HashSet());
    InterfaceList list;
    for (ifaddrs const* entry = list.first(); entry != nullptr; entry = entry->ifa_next) {
        // An interface without an address has a null ifa_addr, which must be ruled out before its
        // family is read. Link-layer entries fall out here too, as sa2Ip asserts an IP family.
        if (entry->ifa_addr == nullptr || !isIpFamily(entry->ifa_addr)) continue;
        addInterfaceAddress(*set, sa2Ip(entry->ifa_addr));
    }
    return set;
}

Ptr<HashSet> enumIpAddressesWithIoctl() {
    Ptr<HashSet> set(new HashSet());
    // The socket is only a handle for the ioctl; nothing is sent through it.
    Socket sock(AF_INET, SOCK_DGRAM);
    // At 320 KiB the buffer belongs on the heap, not on a thread's stack.
    std::unique_ptr<char[]> buffer(new char[IfconfBufferSize]);
    ifconf conf;
    int length = IfconfBufferSize;
    for (;;) {
        // ifc_len goes both ways: the room on entry, the bytes filled in on return. It has to be
        // set again for each attempt.
        conf.ifc_len = length;
        conf.ifc_buf = buffer.get();
        int rc;
        do {
            rc = ioctl(sock.fd(), SIOCGIFCONF, &conf);
        } while (rc != 0 && errno == EINTR);
        // The C library cuts a list that does not fit instead of failing, so
        // a full buffer may have lost records: it counts as too short.
        if (rc == 0 && conf.ifc_len >= length) {
            // Made to look like a failed call, so that a full buffer and a real ENOMEM take the
            // same path below.
            rc = -1;
            errno = ENOMEM;
        }
        if (rc == 0) break;
        int const err = errno;
        // Only ENOMEM is worth another attempt with a smaller buffer. Any other error, or ENOMEM
        // at the smallest size, ends the loop with the exception.
        if (err != ENOMEM || length <= IfconfSmallestSize)
            throw IOException("Error getting IP address list (SIOCGIFCONF)", err);
        length /= 2;
    }
    int const recordSize = static_cast<int>(sizeof(ifreq));
    // Records have a fixed size here, and an incomplete one at the end would not be read.
    for (int offset = 0; offset + recordSize <= conf.ifc_len; offset += recordSize) {
        ifreq record;
        memcpy(&record, buffer.get() + offset, sizeof record);
        sockaddr const* sa = &record.ifr_addr;
        if (!isIpFamily(sa)) continue;
        if (sa->sa_family == AF_INET6) {
            // A sockaddr_in6 is longer than ifr_addr but its address still
            // ends inside the record's union.
            in6_addr ip;
            // Taken straight from the buffer, because sa2Ip would copy a whole sockaddr_in6 of 28
            // bytes out of the 16 of ifr_addr.
            memcpy(&ip, buffer.get() + offset + offsetof(ifreq, ifr_ifru) + offsetof(sockaddr_in6, sin6_addr),
                   sizeof ip);
            addInterfaceAddress(*set, IpAddress::fromIn6Addr(ip));
        } else {
            addInterfaceAddress(*set, sa2Ip(sa));
        }
    }
    return set;
}

Ptr<StringSet> enumMacAddresses() {
    Ptr<StringSet> set(new StringSet(0));
    InterfaceList list;
    for (ifaddrs const* entry = list.first(); entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs reports hardware addresses as entries of the family AF_PACKET; the IP entries
        // of the same interface are passed over.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) continue;
        sockaddr_ll link;
        memcpy(&link, entry->ifa_addr, sizeof link);
        // The loopback device has another hardware type and drops out here.
        if (link.sll_hatype != ARPHRD_ETHER || link.sll_halen == 0) continue;
        // sll_halen is a reported length and may exceed the array, so it is capped at the 8 bytes
        // that sll_addr holds.
        int length = link.sll_halen < sizeof link.sll_addr ? link.sll_halen : static_cast<int>(sizeof link.sll_addr);
        bool allZero = true;
        for (int i = 0; i < length; ++i)
            allZero = allZero && link.sll_addr[i] == 0;
        if (allZero) continue;
        String text;
        for (int i = 0; i < length; ++i)
            text.appendHexByte(link.sll_addr[i]);
        // Interfaces that share a hardware address, as a VLAN and its parent often do, give one
        // entry.
        set->add(text);
    }
    return set;
}
