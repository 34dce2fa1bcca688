// Tests of the host network functions: qualifyDomain and the enumerations.
#include "net/inet.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <poll.h>
#include <sched.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

// No headers of the result and exception types: net/inet.h brings them.
#include "TestSupport.h"
#include "net/NetworkNamespace.h"
#include "util/CharSet.h"

namespace {

// Sets TVLO_USE_GETIFADDRS (or removes it for null) and restores the old
// setting when it goes.
class GetifaddrsSetting {
public:
    explicit GetifaddrsSetting(char const* value) {
        // The old value is copied before the variable changes, because setenv or unsetenv may
        // invalidate the pointer getenv returned.
        char const* old = getenv(name);
        _hadOld = old != nullptr;
        if (_hadOld) _old = old;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~GetifaddrsSetting() {
        if (_hadOld)
            setenv(name, _old.c_str(), 1);
        else
            unsetenv(name);
    }

private:
    static constexpr char const* name = "TVLO_USE_GETIFADDRS";
    // Tells a variable that was not set from one set to the empty string. `_old` is empty in both
    // cases, but the destructor must remove the variable only in the first.
    bool _hadOld;
    std::string _old;
};

// Tests compare whole sets through this text, so it has to list equal sets in the same order.
std::string text(Ptr<HashSet> const& set) { return str(IpAddress::setToString(set)); }

// Every element is an address that is neither an any-address nor multicast.
void expectNoAnyOrMulticast(Ptr<HashSet> const& set) {
    Ptr<Iterator<Ptr<Object>>> it = set->iterator();
    while (it->hasNext()) {
        Ptr<IpAddressObject> address(it->next());
        EXPECT_FALSE(address->isAny()) << str(address->toString());
        EXPECT_FALSE(address->isMulticast()) << str(address->toString());
    }
}

bool containsAddress(Ptr<HashSet> const& set, char const* address) {
    // The lookup uses a newly made object, so it finds an address by value and not by identity.
    return set->contains(Ptr<Object>(new IpAddressObject(IpAddress(address))));
}

// Loopback up; veth0 with two unicast addresses and a multicast one that must
// be left out; no link-local addresses, so the lists are exactly known.
char const KnownNetwork[] = "set -e; exec >/dev/null 2>&1; ip link set lo up;"
                            " ip link add veth0 type veth peer name veth1;"
                            " for i in veth0 veth1; do sysctl -qw net.ipv6.conf.$i.addr_gen_mode=1; done;"
                            " ip link set veth0 address 02:00:00:00:00:01; ip link set veth1 address 02:00:00:00:00:02;"
                            " ip addr add 198.51.100.7/24 dev veth0; ip addr add 224.0.0.5/32 dev veth0;"
                            " ip -6 addr add 2001:db8::7/64 dev veth0 nodad;"
                            " ip link set veth0 up; ip link set veth1 up";

} // namespace

// The default domain is added only to a non-empty name that has no dot and no opening bracket, and
// only if there is a default domain. "[mail" shows that the bracket alone is enough to leave a
// name as it is, and "mail." that a final dot counts as a dot.
TEST(inetTest, QualifyDomain) {
    struct {
        char const* name;
        char const* defaultDomain;
        char const* result;
    } const cases[] = {
        {"mail", "a.b", "mail.a.b"}, {"mail.x", "a.b", "mail.x"}, {"[192.0.2.1]", "a.b", "[192.0.2.1]"},
        {"[mail", "a.b", "[mail"},   {"mail", "", "mail"},        {"", "a.b", ""},
        {"mail.", "a.b", "mail."},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.result, str(qualifyDomain(c.name, c.defaultDomain)));
    }
}

// A resolver file of its own in a fresh directory, removed afterwards.
class ResolverFile {
public:
    // Null content makes the directory but no file, which gives a path that is sure to be missing.
    // mkdtemp writes the final name into `pattern`, so that must be a writable array.
    explicit ResolverFile(char const* content) {
        char pattern[] = "/tmp/inetTest.XXXXXX";
        char* dir = mkdtemp(pattern);
        EXPECT_NE(nullptr, dir);
        _dir = dir ? dir : "/nonexistent";
        _path = _dir + "/resolv.conf";
        // The temporary stream is closed at the end of this statement, so the content is in the
        // file before a test reads it.
        if (content) std::ofstream(_path, std::ios::binary) << content;
    }
    ~ResolverFile() {
        // The file has to go first, since rmdir removes only an empty directory. If no file was
        // written, remove simply fails and the result is ignored.
        remove(_path.c_str());
        rmdir(_dir.c_str());
    }
    CString path() const { return CString(_path.c_str(), static_cast<int>(_path.size())); }

private:
    std::string _dir;
    std::string _path;
};

// The name servers joined by single spaces.
std::string serversText(Ptr<LinkedList> const& list) {
    std::string out;
    for (int i = 0; i < list->size(); ++i) {
        Ptr<IpAddressObject> address(list->get(i));
        out += (i ? " " : "") + str(address->toString());
    }
    return out;
}

// The resolver file's lines and the host name give the three outputs.
TEST(inetTest, ReadDnsConfig) {
    struct {
        char const* name;
        char const* hostName;
        char const* file;
        // What `hostName` holds after the call. A final dot is dropped, then the domain is added
        // if no dot is left: "mail." with domain a.b gives "mail.a.b", while "mail.x.y" stays as
        // it is even when the file names another domain.
        char const* qualifiedHost;
        // The first domain or search line that has a value wins, and of a search list only the
        // first entry counts. Without such a line the domain is what follows the host name's first
        // dot, so "mail.x.y" gives "x.y" and "h" gives nothing.
        char const* domain;
        // The addresses in file order. Keywords match in any letter case, and lines starting with
        // # or ; are passed over.
        char const* servers;
    } const cases[] = {
        {"search list", "mail", "search a.b c.d\n", "mail.a.b", "a.b", ""},
        {"no domain lines", "mail.x.y", "nameserver 192.0.2.53\n", "mail.x.y", "x.y", "192.0.2.53"},
        {"trailing dots", "mail.", "domain a.b.\n", "mail.a.b", "a.b", ""},
        {"domain first", "h", "domain a.b\nsearch c.d\n", "h.a.b", "a.b", ""},
        {"search first", "h", "search c.d e.f\ndomain a.b\n", "h.c.d", "c.d", ""},
        {"keywords in any case", "h", "Domain a.b\nNAMESERVER ::1\nnameServer 10.0.0.1\n", "h.a.b", "a.b",
         "::1 10.0.0.1"},
        {"indent and tabs", "h", "  \tdomain\t \ta.b  # note\n\t nameserver  192.0.2.1\t\n", "h.a.b", "a.b",
         "192.0.2.1"},
        {"comments", "h", "# nameserver 192.0.2.9\n#domain x.y\n; search z.w\nnameserver 192.0.2.1\n", "h", "",
         "192.0.2.1"},
        {"two servers in order", "h.q.r", "nameserver 192.0.2.2\noptions ndots:2\n\nnameserver 2001:db8::53\n", "h.q.r",
         "q.r", "192.0.2.2 2001:db8::53"},
        {"CRLF lines, no final line end", "h", "domain a.b\r\nnameserver 192.0.2.1", "h.a.b", "a.b", "192.0.2.1"},
        {"empty file", "h", "", "h", "", ""},
        {"bare keyword then domain", "h", "domain\nsearch a.b\n", "h.a.b", "a.b", ""},
        {"host name already qualified", "mail.x.y", "domain a.b\n", "mail.x.y", "a.b", ""},
        {"domainname is no keyword", "h", "domainname a.b\n", "h", "", ""},
        {"both trailing dots", "mail.x.", "", "mail.x", "x", ""},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ResolverFile file(c.file);
        // `domain` starts with a leftover value, so the cases that expect an empty domain show
        // that the call overwrites it.
        String hostName(c.hostName), domain("old");
        Ptr<LinkedList> servers;
        readDnsConfig(file.path(), hostName, domain, servers);
        EXPECT_EQ(c.qualifiedHost, str(hostName));
        EXPECT_EQ(c.domain, str(domain));
        // A list must exist even when the file names no server. This is an ASSERT because
        // serversText uses the list without a null check.
        ASSERT_TRUE(servers);
        EXPECT_EQ(c.servers, serversText(servers));
    }
}

TEST(inetTest, ReadDnsConfigErrors) {
    {
        // The third line stops the reading, so the valid server on the fourth must not appear in
        // the list.
        ResolverFile file("domain a.b\nnameserver 192.0.2.1\nnameserver ns1.a.b\nnameserver 192.0.2.3\n");
        String hostName("h"), domain;
        Ptr<LinkedList> servers;
        EXPECT_THROW_MSG(readDnsConfig(file.path(), hostName, domain, servers), ParseException,
                         "Error parsing IP address \"ns1.a.b\": number missing");
        // What was read before stays; the host name is not qualified yet.
        EXPECT_EQ("a.b", str(domain));
        EXPECT_EQ("192.0.2.1", serversText(servers));
        EXPECT_EQ("h", str(hostName));
    }
    {
        // A bare nameserver keyword is an error, since its missing value is parsed as an empty
        // address, whereas a bare domain keyword is passed over in ReadDnsConfig.
        ResolverFile file("nameserver\n");
        String hostName("h"), domain;
        Ptr<LinkedList> servers;
        EXPECT_THROW_MSG(readDnsConfig(file.path(), hostName, domain, servers), ParseException,
                         "Error parsing IP address \"\": number missing");
    }
    {
        ResolverFile missing(nullptr);
        String hostName("h"), domain;
        Ptr<LinkedList> servers;
        EXPECT_THROW(readDnsConfig(missing.path(), hostName, domain, servers), FileNotFoundException);
        EXPECT_EQ("h", str(hostName));
    }
}

// The public form reads this host's name and its own resolver file.
TEST(inetTest, GetDnsConfigOnThisHost) {
    // Linux host names have at most 64 characters, so the name always fits here with its
    // terminating zero.
    char name[512];
    ASSERT_EQ(0, gethostname(name, sizeof name));
    String hostName("x"), domain("y");
    Ptr<LinkedList> servers;
    bool haveFile = access("/etc/resolv.conf", R_OK) == 0;
    if (!haveFile) {
        EXPECT_THROW(getDnsConfig(hostName, domain, servers), IOException);
        // The host name is fetched before the resolver file is opened, so "x" has been replaced
        // even though the call failed.
        EXPECT_EQ(name, str(hostName));
        return;
    }
    getDnsConfig(hostName, domain, servers);
    String expectedHost(name), expectedDomain;
    Ptr<LinkedList> expectedServers;
    // The expected values come from the same parser, started with the raw host name. This test
    // therefore checks which name and file getDnsConfig uses; the parsing itself is covered by
    // ReadDnsConfig.
    readDnsConfig("/etc/resolv.conf", expectedHost, expectedDomain, expectedServers);
    EXPECT_EQ(str(expectedHost), str(hostName));
    EXPECT_EQ(str(expectedDomain), str(domain));
    EXPECT_EQ(serversText(expectedServers), serversText(servers));
    std::string bare(name);
    // Qualifying drops a final dot, so it must go here too before the comparison. rfind with
    // position 0 only tests whether the result starts with `bare`.
    if (!bare.empty() && bare.back() == '.') bare.pop_back();
    EXPECT_EQ(0u, str(hostName).rfind(bare, 0)) << "qualified form of " << name;
}

// Both variants on this machine: loopback is there, any-addresses and
// multicast addresses are not, and SIOCGIFCONF lists nothing that getifaddrs
// does not.
TEST(inetTest, EnumIpAddressesOnThisHost) {
    Ptr<HashSet> viaGetifaddrs = enumIpAddressesWithGetifaddrs();
    Ptr<HashSet> viaIoctl = enumIpAddressesWithIoctl();
    for (Ptr<HashSet> const& set : {viaGetifaddrs, viaIoctl}) {
        SCOPED_TRACE(text(set));
        EXPECT_TRUE(containsAddress(set, "127.0.0.1"));
        expectNoAnyOrMulticast(set);
    }
    // Only this direction is checked, because getifaddrs also reports IPv6 addresses such as ::1,
    // which SIOCGIFCONF does not list.
    Ptr<Iterator<Ptr<Object>>> it = viaIoctl->iterator();
    while (it->hasNext()) {
        Ptr<Object> address = it->next();
        EXPECT_TRUE(viaGetifaddrs->contains(address)) << text(viaIoctl) << " vs " << text(viaGetifaddrs);
    }
}

// The setting picks the variant: unset or a non-zero number means getifaddrs.
TEST(inetTest, EnumIpAddressesFollowsSetting) {
    // On a host without IPv6 addresses both texts can be the same, and then the cases below cannot
    // tell the variants apart. EnumerationsInKnownNamespace has lists that differ.
    std::string const viaGetifaddrs = text(enumIpAddressesWithGetifaddrs());
    std::string const viaIoctl = text(enumIpAddressesWithIoctl());
    // The value counts by its leading number: "7abc" is 7, while "no" and the empty string have
    // none and count as zero. 4294967296 is 2 to the power of 32, whose low 32 bits are all zero,
    // and it is expected to count as zero as well.
    struct {
        char const* value;
        bool getifaddrs;
    } const cases[] = {
        {nullptr, true}, {"1", true},   {"-3", true},  {"7abc", true},        {"0", false},
        {"", false},     {"no", false}, {"00", false}, {"4294967296", false},
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        GetifaddrsSetting setting(c.value);
        EXPECT_EQ(c.getifaddrs ? viaGetifaddrs : viaIoctl, text(enumIpAddresses()));
    }
}

// Addresses are twelve upper-case hex digits without separators, and the all-zero address, as
// loopback has, is left out. A host with no other interface gives an empty set, which passes.
TEST(inetTest, EnumMacAddressesOnThisHost) {
    Ptr<StringSet> macs = enumMacAddresses();
    Ptr<Iterator<String>> it = macs->iterator();
    while (it->hasNext()) {
        String mac = it->next();
        EXPECT_EQ(12, mac.length) << str(mac);
        EXPECT_NE("000000000000", str(mac));
        CharSet("0123456789ABCDEF").checkContains(mac, "in MAC address");
    }
}

// In a namespace with known interfaces the lists are exactly what was set up.
TEST(inetTest, EnumerationsInKnownNamespace) {
    NamespaceRun run = inOwnNetworkNamespace(KnownNetwork, [] {
        std::string out;
        {
            // The inner blocks end one setting before the next begins, so each starts from the
            // original environment.
            GetifaddrsSetting setting("1");
            out += text(enumIpAddresses()) + "\n";
        }
        {
            GetifaddrsSetting setting("0");
            out += text(enumIpAddresses()) + "\n";
        }
        // Sorting makes the text independent of the order in which the interfaces are found.
        out += str(enumMacAddresses()->sortedCsv(",", CharSet("")));
        return out;
    });
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    EXPECT_EQ("::1, 127.0.0.1, 198.51.100.7, 2001:db8::7\n"
              "127.0.0.1, 198.51.100.7\n"
              "020000000001,020000000002",
              run.output);
}

// More addresses than the largest SIOCGIFCONF buffer holds: the list would be
// cut short, so the ioctl variant fails; getifaddrs still has them all.
TEST(inetTest, IoctlListTooLongForBuffer) {
    // The loops give 33 times 250, or 8250, addresses. They go through one batch file so that ip
    // is started once for them and not once per address.
    NamespaceRun run = inOwnNetworkNamespace(
        "set -e; exec >/dev/null 2>&1; ip link set lo up; ip link add veth0 type veth peer name veth1;"
        " f=$(mktemp); for a in $(seq 0 32); do for b in $(seq 1 250); do"
        " echo \"addr add 10.0.$a.$b/32 dev veth0\"; done; done > $f; ip -batch $f; rm -f $f",
        [] {
            std::string out = std::to_string(enumIpAddressesWithGetifaddrs()->size()) + "\n";
            // The exception is caught inside the lambda so that its message becomes part of the
            // output, next to the getifaddrs count. If nothing were thrown, the list would appear
            // there instead and the comparison would fail.
            try {
                out += text(enumIpAddressesWithIoctl());
            } catch (IOException const& e) {
                out += e.what();
            }
            return out;
        });
    if (!run.skipReason.empty()) GTEST_SKIP() << run.skipReason;
    // 8250 on veth0, 127.0.0.1 and ::1.
    EXPECT_EQ("8252\nError getting IP address list (SIOCGIFCONF), status = ENOMEM", run.output);
}
